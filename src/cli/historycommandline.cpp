/*
 * Renames the version option after the word restore, up to a bare "--"; the search starts at 1,
 * past the program's name.
 */
#include "historycommandline.h"

QStringList WithRestoreVersion(const QStringList &arguments)
{
    const qsizetype restore = arguments.indexOf(QStringLiteral("restore"), 1);
    if (restore < 0)
        return arguments;
    QStringList out = arguments;
    const QString option = QStringLiteral("--") + QLatin1StringView(RestoreVersionOption);
    for (qsizetype i = restore + 1; i < out.size(); ++i) {
        if (out.at(i) == QLatin1String("--"))
            break;
        // For "--version=3", mid(9) leaves "=3", which gives "--restore-version=3".
        if (out.at(i) == QLatin1String("--version"))
            out[i] = option;
        else if (out.at(i).startsWith(QLatin1String("--version=")))
            out[i] = option + out.at(i).mid(9);
    }
    return out;
}
