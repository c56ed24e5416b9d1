/*
 * Feeds hand-made first bytes of files to programKind() and machine numbers to machineName(), and
 * compares the answers with a table. mzWith() and pe() build the headers in memory, so no file is
 * read and no program runs.
 */
#include "programkind.h"

#include <QTest>

namespace {

// A DOS header whose e_lfanew points just past it, then what follows there.
QByteArray mzWith(const QByteArray &atPe, quint32 peOffset = 0x40)
{
    // The offset is only written into the header, low byte first (0x10000 becomes 00 00 01 00); it
    // doesn't move atPe, which always starts at 0x40. A caller that gives another offset has to
    // pad atPe to match.
    QByteArray bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = char((peOffset >> (8 * i)) & 0xFF);
    return bytes + atPe;
}

QByteArray pe(quint16 machine)
{
    return QByteArray("PE\0\0", 4) + char(machine & 0xFF) + char(machine >> 8)
        + QByteArray(18, '\0');
}

} // namespace

class TestProgramKind : public QObject
{
    Q_OBJECT

private slots:
    void programKind_data();
    void programKind();
    void machineName_data();
    void machineName();
};

void TestProgramKind::programKind_data()
{
    using programkind::ProgramKind;
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("machine");

    QTest::newRow("empty") << QByteArray() << int(ProgramKind::Other) << 0;
    QTest::newRow("script") << QByteArray("#!/bin/sh\n") << int(ProgramKind::Other) << 0;
    // The literal is split because E is a hex digit and would be read as part of \x7F.
    QTest::newRow("ELF") << QByteArray("\x7F"
                                       "ELF\x02\x01\x01")
                         << int(ProgramKind::Other) << 0;
    // 2 + 62 bytes make a full 64-byte header, so only the letter case rules it out.
    QTest::newRow("mz in lower case")
        << QByteArray("mz").append(62, '\0') << int(ProgramKind::Other) << 0;
    QTest::newRow("MZ alone") << QByteArray("MZ") << int(ProgramKind::Dos) << 0;
    QTest::newRow("MZ, a few bytes") << QByteArray("MZ\x90\0\3\0", 6) << int(ProgramKind::Dos) << 0;
    QTest::newRow("DOS header, nothing at e_lfanew")
        << mzWith(QByteArray(32, 'x')) << int(ProgramKind::Dos) << 0;
    // The data is 64 + 24 = 88 bytes long, so offset 65536 must be checked against the size before
    // anything is read there.
    QTest::newRow("e_lfanew past the end")
        << mzWith(pe(0x8664), 0x10000) << int(ProgramKind::Dos) << 0;
    // The signature is whole, but just one of the machine's two bytes follows, which isn't enough
    // for a Windows program.
    QTest::newRow("PE signature cut short")
        << mzWith(QByteArray("PE\0\0\x64", 5)) << int(ProgramKind::Dos) << 0;
    QTest::newRow("PE\\0\\1 is no signature")
        << mzWith(QByteArray("PE\0\1\x64\x86", 6)) << int(ProgramKind::Dos) << 0;
    QTest::newRow("x86-64") << mzWith(pe(0x8664)) << int(ProgramKind::Windows) << 0x8664;
    QTest::newRow("i386") << mzWith(pe(0x014C)) << int(ProgramKind::Windows) << 0x014C;
    QTest::newRow("ARM64") << mzWith(pe(0xAA64)) << int(ProgramKind::Windows) << 0xAA64;
    // 0x40 + 0x80 of padding puts the PE header at 0xC0, as the offset says.
    QTest::newRow("PE header further on")
        << mzWith(QByteArray(0x80, '\0') + pe(0x014C), 0xC0) << int(ProgramKind::Windows) << 0x014C;
}

void TestProgramKind::programKind()
{
    QFETCH(QByteArray, head);
    QFETCH(int, kind);
    QFETCH(int, machine);

    // The size is passed along because the headers hold zero bytes, at which a plain C string
    // would end.
    const programkind::ProgramKind found
        = programkind::programKind(std::string_view(head.constData(), std::size_t(head.size())));
    QCOMPARE(int(found.kind), kind);
    QCOMPARE(int(found.machine), machine);
}

void TestProgramKind::machineName_data()
{
    QTest::addColumn<int>("machine");
    QTest::addColumn<QString>("name");

    QTest::newRow("x86-64") << 0x8664 << "x86-64";
    QTest::newRow("i386") << 0x014C << "32-bit x86";
    QTest::newRow("ARM64") << 0xAA64 << "ARM64";
    QTest::newRow("ARM Thumb-2") << 0x01C4 << "ARM";
    QTest::newRow("unknown") << 0x1234 << "machine 0x1234";
}

void TestProgramKind::machineName()
{
    QFETCH(int, machine);
    QFETCH(QString, name);

    QCOMPARE(QString::fromStdString(programkind::machineName(std::uint16_t(machine))), name);
}

QTEST_GUILESS_MAIN(TestProgramKind)
#include "tst_programkind.moc"
