#pragma once

#include <QByteArray>
#include <QString>

// Versions of a script whose source and compiled bytes belong together, so that a reader can
// tell a whole record (both of one version) from a half-written one.
namespace testpayload {

// "v<version>" on the first line, then lines that make sources of many sizes.
QString source(int version);
// Bytes of every value (NULs included), of a length that varies with the version.
QByteArray data(int version, int maxSize);
// The data as the record text carries it: one character per byte, ANSI code page.
QString dataText(const QByteArray &bytes);
// The version a source names, or -1.
int versionOf(const QString &source);
// name NUL source NUL data
QString recordText(const QString &name, int version, int maxSize);

} // namespace testpayload
