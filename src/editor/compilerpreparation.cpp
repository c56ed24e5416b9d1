/*
 * Passes the descriptor and milliseconds on unchanged, adding only the wording and the caption.
 */
#include "compilerpreparation.h"

#include "busybox.h"
#include "captions.h"

void ShowCompilerPreparation(int descriptor, int milliseconds)
{
    ShowBusyUntilReadable(QStringLiteral("Preparing Wine for the first compile\u2026"),
        QString(ServerTitle), descriptor, milliseconds);
}
