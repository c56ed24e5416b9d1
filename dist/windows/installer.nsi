; The Windows installer, made on Linux by makensis (Debian's nsis) from the zip's folder. It
; installs the program for the current user or for all users, asks for the game server's folder
; (the one that holds NORV.EXE and the database) and starts the editor there from its Start-menu
; entry; without a folder the entry asks for one at each start.
;
; From the build (cmake/windows.cmake): VERSION (as in project()), STAGE (the zip's folder),
; FILES (the generated list of what is installed), ICON, OUTFILE.
;
; Command line, for an administrator's script (the options before /D, which comes last):
;   setup.exe /S [/CurrentUser | /AllUsers] [/SERVER=FOLDER] [/D=TARGET]
;   uninstall.exe /S
; /SERVER= with no folder makes an entry that asks; without /SERVER an update keeps the folder
; of the installation it replaces.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Tervale Script Editor"
!define COMPANY "The Tervale Script Editor developers"
!define PROGRAM "tervale-script-editor.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TervaleScriptEditor"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The start option of the Linux menu entry: a folder dialog before the launcher.
!define ASK_OPTION "--ask-directory"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ManifestDPIAware true

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${COMPANY}"

; Current user or all users: an administrator is asked, anyone else installs for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; An update goes where the installation it replaces is, in the same mode.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
; The uninstaller finds its mode from where it is (un.onInit).
!define MULTIUSER_NOUNINSTALL
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var GivenDir
Var ServerDir
Var ServerField
Var Previous
Var CreatedFolder

; Fails (error flag) when the installer was started from a script with a wrong /SERVER.
Function .onInit
  ; /D= sets $INSTDIR before this; MultiUser's start would put the default in its place.
  StrCpy $GivenDir $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $GivenDir != ""
    StrCpy $INSTDIR $GivenDir
  ${EndIf}

  ReadRegStr $ServerDir SHCTX "${UNINST_KEY}" "ServerFolder"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/SERVER=" $2
  ${IfNot} ${Errors}
    StrCpy $ServerDir $2
  ${EndIf}
  Call CheckServerDir
  ${If} ${Errors}
  ${AndIf} ${Silent}
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; $ServerDir made a full path without a trailing "\" (a drive's root keeps it); the error flag
; when it names no folder.
Function CheckServerDir
  ClearErrors
  ${If} $ServerDir == ""
    Return
  ${EndIf}
  ${If} ${FileExists} "$ServerDir\*.*"
    GetFullPathName $ServerDir $ServerDir
    StrCpy $3 $ServerDir 1 -1
    StrLen $4 $ServerDir
    ${If} $3 == "\"
    ${AndIf} $4 > 3
      StrCpy $ServerDir $ServerDir -1
    ${EndIf}
    ClearErrors
  ${Else}
    SetErrors
  ${EndIf}
FunctionEnd

Function ServerPage
  !insertmacro MUI_HEADER_TEXT "The game server's folder" \
      "Where the editor starts: the folder that holds NORV.EXE and the database."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "The Start-menu entry starts the editor in this folder: it compiles \
      there with NORV.EXE and NORV.INC and opens the database server.db there.$\r$\n$\r$\nLeave \
      it empty to choose the folder each time the editor starts."
  Pop $0
  ${NSD_CreateDirRequest} 0 48u 238u 13u "$ServerDir"
  Pop $ServerField
  ${NSD_CreateBrowseButton} 242u 47u 58u 15u "B&rowse..."
  Pop $0
  ${NSD_OnClick} $0 ServerPageBrowse
  nsDialogs::Show
FunctionEnd

Function ServerPageBrowse
  ${NSD_GetText} $ServerField $0
  nsDialogs::SelectFolderDialog "The game server's folder: the one that holds NORV.EXE" $0
  Pop $0
  ${If} $0 != error
    ${NSD_SetText} $ServerField $0
  ${EndIf}
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $ServerField $ServerDir
  Call CheckServerDir
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is no folder $\"$ServerDir$\"."
    Abort
  ${EndIf}
  ${If} $ServerDir != ""
  ${AndIfNot} ${FileExists} "$ServerDir\NORV.EXE"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "$\"$ServerDir$\" holds no NORV.EXE, so the editor cannot compile there yet.$\r$\n$\r$\n\
        Start the editor in this folder all the same?" IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  ; An earlier installation of this mode is removed first, with its own list of files, so that
  ; nothing of an older version stays behind.
  ReadRegStr $Previous SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $Previous != ""
  ${AndIf} ${FileExists} "$Previous\${UNINSTALLER}"
    ReadRegStr $CreatedFolder SHCTX "${UNINST_KEY}" "CreatedFolder"
    ExecWait '"$Previous\${UNINSTALLER}" /S _?=$Previous' $0
    ${If} $0 != 0
      DetailPrint "The earlier installation in $Previous could not be removed (status $0)."
      SetErrors
      Abort "Close the editor and try again."
    ${EndIf}
    ; Run in place, it could remove neither itself nor the folders it is in.
    Delete "$Previous\${UNINSTALLER}"
    RMDir "$Previous"
    ${If} $CreatedFolder != ""
      RMDir "$CreatedFolder"
    ${EndIf}
  ${EndIf}

  ; A folder above the target that this makes (the user's Programs folder, say) goes with it.
  ${GetParent} "$INSTDIR" $1
  StrCpy $CreatedFolder ""
  ${IfNot} ${FileExists} "$1\*.*"
    StrCpy $CreatedFolder $1
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro TervaleInstallFiles
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegStr SHCTX "${UNINST_KEY}" "ServerFolder" "$ServerDir"
  WriteRegStr SHCTX "${UNINST_KEY}" "CreatedFolder" "$CreatedFolder"
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0

  ; The entry's "Start in" is the server's folder, and -C names it too, so that a copy of the
  ; entry whose "Start in" is changed still opens that folder. A drive's root ends in "\", which
  ; before the closing quote is doubled (else it would quote the quote).
  ${If} $ServerDir != ""
    StrCpy $0 $ServerDir
    StrCpy $1 $0 1 -1
    ${If} $1 == "\"
      StrCpy $0 "$0\"
    ${EndIf}
    SetOutPath "$ServerDir"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" '-C "$0"' "$INSTDIR\${PROGRAM}" 0
  ${Else}
    SetOutPath "$INSTDIR"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "${ASK_OPTION}" "$INSTDIR\${PROGRAM}" 0
  ${EndIf}
SectionEnd

; All users when this is the installation that the machine's key names, else the current user.
Function un.onInit
  SetShellVarContext all
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != $INSTDIR
    SetShellVarContext current
  ${Else}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "Only an administrator can remove ${PRODUCT}: it is installed for all users." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; A program that is running cannot be deleted: then nothing is removed.
  ClearErrors
  Delete "$INSTDIR\${PROGRAM}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is running: close it and try again." /SD IDOK
    Abort
  ${EndIf}
  ; Only what the installer put there: the folder itself goes only when nothing else is left.
  Delete "${SHORTCUT}"
  !insertmacro TervaleRemoveFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "CreatedFolder"
  ${If} $0 != ""
    RMDir "$0"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
