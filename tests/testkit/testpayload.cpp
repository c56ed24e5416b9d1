/*
 * Builds script records whose source and bytes both follow from one version number, so equal
 * arguments give equal records. recordText joins the name, the source and the data text with NULs,
 * and versionOf reads the number back from the first line of a source.
 */
#include "testpayload.h"

#include "codepage.h"

#include <QRandomGenerator>

namespace testpayload {

QString source(int version)
{
    QString text = QStringLiteral("v%1\r\n").arg(version);
    const int lines = version % 40;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("  PRINT \"line %1 of version %2\"\r\n").arg(i).arg(version);
    return text + QStringLiteral("END SUB");
}

QByteArray data(int version, int maxSize)
{
    QRandomGenerator generator(quint32(version) * 2654435761u + 1);
    // The upper limit of bounded is excluded, so a maxSize of 10 gives 5 to 10 bytes; 0 and 1 are
    // used as they are.
    const int size = maxSize <= 1 ? maxSize : int(generator.bounded(maxSize / 2, maxSize + 1));
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QString dataText(const QByteArray &bytes)
{
    const std::u16string chars
        = codepage::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf16(chars.data(), qsizetype(chars.size()));
}

int versionOf(const QString &source)
{
    if (!source.startsWith(QLatin1Char('v')))
        return -1;
    bool ok = false;
    const int version = source.mid(1, source.indexOf(QLatin1Char('\r')) - 1).toInt(&ok);
    return ok ? version : -1;
}

QString recordText(const QString &name, int version, int maxSize)
{
    const QChar nul(0);
    return name + nul + source(version) + nul + dataText(data(version, maxSize));
}

} // namespace testpayload
