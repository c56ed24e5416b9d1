# The Windows build's own rules (the `windows` preset: cross-built with mingw-w64, tests run
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR): the editor as a GUI program, the path
# prefix the tests name build files with, and the zip that is shipped.

# A window program: no console of its own opens beside the launcher.
set_target_properties(tervale-script-editor PROPERTIES WIN32_EXECUTABLE ON)

# The program's icon and version resource, built by windres (the RC language, enabled beside
# CXX). The icon is the desktop icon's SVG in the sizes Explorer and the taskbar use (librsvg2-bin,
# icoutils), made when the SVG is newer; the version is project()'s.
set(tervale_svg "${PROJECT_SOURCE_DIR}/dist/org.tervale.scripteditor.svg")
set(TERVALE_ICO "${CMAKE_BINARY_DIR}/windows/tervale-script-editor.ico")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tervale_svg}")
if(NOT EXISTS "${TERVALE_ICO}" OR "${tervale_svg}" IS_NEWER_THAN "${TERVALE_ICO}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/windows")
  find_program(TERVALE_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(TERVALE_ICOTOOL icotool REQUIRED)
  set(pngs "")
  foreach(size 16 24 32 48 64 256)
    set(png "${CMAKE_BINARY_DIR}/windows/icon-${size}.png")
    execute_process(COMMAND "${TERVALE_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}"
                            "${tervale_svg}" COMMAND_ERROR_IS_FATAL ANY)
    # The 256-pixel image stays PNG-compressed in the .ico, as Windows reads it.
    if(size EQUAL 256)
      list(APPEND pngs -r)
    endif()
    list(APPEND pngs "${png}")
  endforeach()
  execute_process(COMMAND "${TERVALE_ICOTOOL}" -c -o "${TERVALE_ICO}" ${pngs}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(tervale_rc "${CMAKE_BINARY_DIR}/windows/tervale-script-editor.rc")
configure_file("${PROJECT_SOURCE_DIR}/dist/windows/tervale-script-editor.rc.in" "${tervale_rc}"
               @ONLY)
target_sources(tervale-script-editor PRIVATE "${tervale_rc}")
set_source_files_properties("${tervale_rc}" TARGET_DIRECTORY tervale-script-editor
                            PROPERTIES OBJECT_DEPENDS "${TERVALE_ICO}")

# The stand-in compiler is copied into a working directory as NORV.EXE and started there by
# the command interpreter, where no DLL of this build is found: it carries its C++ runtime.
target_link_options(norv PRIVATE -static)

# A test program names files of the build tree by the paths CMake knows. Built here and run
# under Wine they are Unix paths, which a Windows program reaches on drive Z: (Wine maps it to
# /); a test whose working directory lies on drive C: would take "/..." as a path on C:.
if(CMAKE_HOST_UNIX)
  set(TERVALE_TEST_PATH_PREFIX "Z:")
else()
  set(TERVALE_TEST_PATH_PREFIX "")
endif()

# Qt's offscreen platform draws, on Windows, with the fonts of one folder (QT_QPA_FONTDIR; by
# default Qt's own lib/fonts, which this Qt has not): the GUI tests get the system's fonts,
# under Wine the host's Liberation fonts (fonts-liberation: the metric twins of Arial and
# Courier New).
if(CMAKE_HOST_UNIX)
  find_path(TERVALE_TEST_FONTDIR LiberationMono-Regular.ttf
            PATHS /usr/share/fonts/truetype/liberation NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TERVALE_TEST_FONTDIR)
    message(WARNING "No Liberation fonts (fonts-liberation): the GUI tests will find no font")
  endif()
  set(TERVALE_TEST_FONTDIR_FOR_TESTS "${TERVALE_TEST_PATH_PREFIX}${TERVALE_TEST_FONTDIR}")
else()
  file(TO_CMAKE_PATH "$ENV{WINDIR}/Fonts" TERVALE_TEST_FONTDIR_FOR_TESTS)
endif()

# The zip: the program with the DLLs and plug-ins it loads beside it, as Qt looks for them
# (platforms/ and sqldrivers/ next to the .exe; without sqldrivers/ every open says "Driver not
# loaded"), and the documentation. The stand-in compiler is not part of the product.
set(tervale_zip_name "tervale-script-editor-${PROJECT_VERSION}-windows-x86_64")
set(tervale_zip_root "${CMAKE_BINARY_DIR}/zip/${tervale_zip_name}")
set(tervale_zip "${CMAKE_BINARY_DIR}/${tervale_zip_name}.zip")

# The GCC runtime the program and Qt's DLLs are linked with, from the compiler that built them.
set(tervale_gcc_runtime "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND tervale_gcc_runtime "${path}")
endforeach()

set(tervale_qt_dlls Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Sql)
set(tervale_qt_plugins
  platforms Qt6::QWindowsIntegrationPlugin
  platforms Qt6::QOffscreenIntegrationPlugin
  sqldrivers Qt6::QSQLiteDriverPlugin
  sqldrivers Qt6::QODBCDriverPlugin
  styles Qt6::QWindowsVistaStylePlugin)

set(copy_plugins "")
set(plugin_files "")
set(staged "") # every program and DLL in the zip, stripped of its symbols there
set(entries "") # every file of the zip, as FOLDER|NAME (FOLDER empty at the top), for the installer
list(LENGTH tervale_qt_plugins count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET tervale_qt_plugins ${i} folder)
  list(GET tervale_qt_plugins ${j} plugin)
  if(NOT TARGET ${plugin})
    message(FATAL_ERROR "The Qt for Windows in CMAKE_PREFIX_PATH has no ${plugin}")
  endif()
  list(APPEND copy_plugins
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${plugin}>" "${tervale_zip_root}/${folder}/")
  list(APPEND plugin_files "$<TARGET_FILE:${plugin}>")
  list(APPEND staged "${tervale_zip_root}/${folder}/$<TARGET_FILE_NAME:${plugin}>")
  list(APPEND entries "${folder}|$<TARGET_FILE_NAME:${plugin}>")
endforeach()
set(qt_dll_files "")
foreach(dll IN LISTS tervale_qt_dlls)
  list(APPEND qt_dll_files "$<TARGET_FILE:${dll}>")
  list(APPEND staged "${tervale_zip_root}/$<TARGET_FILE_NAME:${dll}>")
  list(APPEND entries "|$<TARGET_FILE_NAME:${dll}>")
endforeach()
foreach(dll IN LISTS tervale_gcc_runtime)
  get_filename_component(dll_name "${dll}" NAME)
  list(APPEND staged "${tervale_zip_root}/${dll_name}")
  list(APPEND entries "|${dll_name}")
endforeach()
list(APPEND staged "${tervale_zip_root}/$<TARGET_FILE_NAME:tervale-script-editor>")
list(APPEND entries "|$<TARGET_FILE_NAME:tervale-script-editor>" "|README.md" "docs|database.md"
     "docs|scripts-as-files.md")

add_custom_command(OUTPUT "${tervale_zip}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${tervale_zip_root}" "${tervale_zip}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${tervale_zip_root}/platforms"
          "${tervale_zip_root}/sqldrivers" "${tervale_zip_root}/styles" "${tervale_zip_root}/docs"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:tervale-script-editor>" ${qt_dll_files}
          ${tervale_gcc_runtime} "${PROJECT_SOURCE_DIR}/README.md" "${tervale_zip_root}/"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/docs/database.md"
          "${PROJECT_SOURCE_DIR}/docs/scripts-as-files.md" "${tervale_zip_root}/docs/"
  ${copy_plugins}
  COMMAND ${CMAKE_STRIP} --strip-unneeded ${staged}
  COMMAND ${CMAKE_COMMAND} -E chdir "${CMAKE_BINARY_DIR}/zip"
          ${CMAKE_COMMAND} -E tar cf "${tervale_zip}" --format=zip "${tervale_zip_name}"
  DEPENDS tervale-script-editor "${PROJECT_SOURCE_DIR}/README.md"
          "${PROJECT_SOURCE_DIR}/docs/database.md" "${PROJECT_SOURCE_DIR}/docs/scripts-as-files.md"
          ${qt_dll_files} ${plugin_files}
  COMMENT "Packing ${tervale_zip_name}.zip"
  VERBATIM)
add_custom_target(windows-zip DEPENDS "${tervale_zip}")

# The installer (dist/windows/installer.nsi), made by makensis from the zip's folder: it installs
# the zip's files, each named in a list made here, by which the uninstaller removes exactly them.
set(tervale_installer "${CMAKE_BINARY_DIR}/${tervale_zip_name}-setup.exe")
set(tervale_installer_files "${CMAKE_BINARY_DIR}/windows/installer-files.nsh")
set(install_lines "")
set(remove_lines "")
set(folders "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 name)
  if(folder STREQUAL "")
    set(target_folder "$INSTDIR")
    set(source "${tervale_zip_root}/${name}")
  else()
    set(target_folder "$INSTDIR\\${folder}")
    set(source "${tervale_zip_root}/${folder}/${name}")
    list(APPEND folders "${folder}")
  endif()
  string(APPEND install_lines "  SetOutPath \"${target_folder}\"\n  File \"${source}\"\n")
  string(APPEND remove_lines "  Delete \"${target_folder}\\${name}\"\n")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  string(APPEND remove_lines "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(GENERATE OUTPUT "${tervale_installer_files}" CONTENT
"; Made by cmake/windows.cmake: the files of the zip, installed and removed one by one.
!macro TervaleInstallFiles
${install_lines}!macroend
!macro TervaleRemoveFiles
${remove_lines}!macroend
")

find_program(TERVALE_MAKENSIS makensis)
if(TERVALE_MAKENSIS)
  add_custom_command(OUTPUT "${tervale_installer}"
    COMMAND "${TERVALE_MAKENSIS}" -V2 "-DVERSION=${PROJECT_VERSION}" "-DSTAGE=${tervale_zip_root}"
            "-DFILES=${tervale_installer_files}" "-DICON=${TERVALE_ICO}"
            "-DOUTFILE=${tervale_installer}" "${PROJECT_SOURCE_DIR}/dist/windows/installer.nsi"
    DEPENDS "${tervale_zip}" "${tervale_installer_files}" "${TERVALE_ICO}"
            "${PROJECT_SOURCE_DIR}/dist/windows/installer.nsi"
    COMMENT "Making ${tervale_zip_name}-setup.exe"
    VERBATIM)
  add_custom_target(windows-installer DEPENDS "${tervale_installer}")
else()
  message(STATUS "No makensis (Debian's nsis): the windows-installer target is left out")
endif()
