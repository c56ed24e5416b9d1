/*
 * Checks how the wine module finds an installation, picks a loader for a program and builds the
 * environment for Wine. find() lays out a row's files in a work dir, points the search at them
 * through an environment variable and compares the paths found. loaderFor() feeds made-up
 * installations to the choice and compares both the loader and the text that explains a refusal.
 * environment() sets and unsets variables of the test process itself, so the order of those calls
 * around wine::environment() matters.
 */
#include "wine.h"

#include "workdir.h"

#include <QTest>

#include <algorithm>

namespace {

// The first bytes of an ELF program for x86 of `bits` (32 or 64) bits.
QByteArray elfHead(int bits)
{
    // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the E
    // of ELF would be read as part of the escape.
    QByteArray head("\x7F"
                    "ELF",
        4);
    // Class, byte order and the 12 zeros fill offsets 4 to 17, which puts the machine at offset
    // 18, where an ELF header has it.
    head += char(bits == 32 ? 1 : 2); // class
    head += char(1); // little-endian
    head += QByteArray(12, '\0');
    // The length 2 is given because the second byte is zero, and a QByteArray made from the bare
    // literal would stop before it.
    head += bits == 32 ? QByteArray("\x03\x00", 2) : QByteArray("\x3E\x00", 2); // machine
    // 20 bytes so far and 44 zeros make 64, the size of a 64-bit ELF header.
    return head + QByteArray(44, '\0');
}

// "DIR/NAME" as a script, "DIR/NAME:elf32" or "DIR/NAME:elf64" as an ELF program's head, each
// executable; "DIR/NAME:plain" not executable.
bool make(const QString &entry)
{
    // The entry is cut at its first colon, so the work dir's own path, which find() puts in front,
    // must not contain one.
    const QString path = entry.section(':', 0, 0);
    const QString kind = entry.section(':', 1);
    QDir().mkpath(QFileInfo(path).path());
    if (kind == "plain")
        return writeBytes(path, "#!/bin/sh\n");
    // No suffix means a script. Past this point whatever is not "elf32" gets a 64-bit head, so a
    // misspelt suffix does not fail here.
    if (kind.isEmpty())
        return writeScript(path, "exit 0");
    return writeBytes(path, elfHead(kind == "elf32" ? 32 : 64))
        && QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

// Turns a found path back into the form used in the rows.
QString relative(const std::string &path, const QString &dir)
{
    // An empty path means nothing was found. It stays empty, and QCOMPARE takes a null QString as
    // equal to the "" of a row.
    return path.empty() ? QString() : QDir(dir).relativeFilePath(QString::fromStdString(path));
}

} // namespace

// Qt Test runs find() and loaderFor() once per row of the matching _data() slot; environment() has
// no rows and runs once.
class TestWine : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void loaderFor_data();
    void loaderFor();
    void environment();
};

void TestWine::find_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("winePath"); // TERVALE_WINE_PATH, directories of the work dir
    QTest::addColumn<QString>("loader64");
    QTest::addColumn<QString>("loader32");
    QTest::addColumn<QString>("server");

    // With no files, the directories a and b are not made either, so the search also meets entries
    // that do not exist.
    QTest::newRow("nothing") << QStringList() << "a:b"
                             << ""
                             << ""
                             << "";
    // As Debian has it: a wrapper script on PATH, the loaders beside their servers elsewhere.
    QTest::newRow("Debian, 64-bit only") << QStringList { "bin/wine", "lib/wine64:elf64",
        "lib/wineserver64:elf64", "lib/wineserver" }
                                         << "bin:lib"
                                         << "lib/wine64"
                                         << ""
                                         << "lib/wineserver64";
    // bin/wine comes first on the path and has the right name, but it is a script, so lib/wine
    // with its 32-bit head is the expected loader.
    QTest::newRow("Debian, with the 32-bit part") << QStringList { "bin/wine", "lib/wine64:elf64",
        "lib/wine:elf32", "lib/wineserver64:elf64" }
                                                  << "bin:lib"
                                                  << "lib/wine64"
                                                  << "lib/wine"
                                                  << "lib/wineserver64";
    // As Wine's own packages have it: both loaders in one directory.
    QTest::newRow("one directory")
        << QStringList { "opt/wine:elf32", "opt/wine64:elf64", "opt/wineserver:elf64" } << "opt"
        << "opt/wine64"
        << "opt/wine"
        << "opt/wineserver";
    // The head decides, not the name: a file called wine with a 64-bit head is expected as the
    // 64-bit loader, and the 32-bit one stays empty.
    QTest::newRow("a 64-bit wine") << QStringList { "opt/wine:elf64" } << "opt"
                                   << "opt/wine"
                                   << ""
                                   << "";
    // Without a 64-bit loader a server is still expected, here the one named for 32 bits.
    QTest::newRow("32-bit only") << QStringList { "opt/wine:elf32", "opt/wineserver32:elf32" }
                                 << "opt"
                                 << ""
                                 << "opt/wine"
                                 << "opt/wineserver32";
    // The two loaders are looked for separately: a/wine64 hides b/wine64, yet the 32-bit loader
    // still comes from b.
    QTest::newRow("the first directory wins")
        << QStringList { "a/wine64:elf64", "b/wine64:elf64", "b/wine:elf32" } << "a:b"
        << "a/wine64"
        << "b/wine"
        << "";
    QTest::newRow("not executable") << QStringList { "opt/wine64:plain" } << "opt"
                                    << ""
                                    << ""
                                    << "";
}

void TestWine::find()
{
    QFETCH(QStringList, files);
    QFETCH(QString, winePath);
    QFETCH(QString, loader64);
    QFETCH(QString, loader32);
    QFETCH(QString, server);

    WorkDir dir;
    for (const QString &file : files)
        QVERIFY(make(dir.path() + "/" + file));
    // A row's "bin:lib" becomes the full paths of bin and lib in the work dir, joined by a colon
    // again.
    QStringList dirs;
    for (const QString &d : winePath.split(':'))
        dirs << dir.path() + "/" + d;
    qputenv("TERVALE_WINE_PATH", dirs.join(':').toUtf8());
    const wine::Installation found = wine::find();
    // Unset before the comparisons, because a failed QCOMPARE returns at once and would leave the
    // variable to later rows.
    qunsetenv("TERVALE_WINE_PATH");
    QCOMPARE(relative(found.loader64, dir.path()), loader64);
    QCOMPARE(relative(found.loader32, dir.path()), loader32);
    QCOMPARE(relative(found.server, dir.path()), server);
}

void TestWine::loaderFor_data()
{
    // Kind and machine travel as int, which Qt Test can store as it is; loaderFor() casts them
    // back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("machine");
    QTest::addColumn<QString>("loader64");
    QTest::addColumn<QString>("loader32");
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("missing");

    using programkind::ProgramKind;
    const int windows = ProgramKind::Windows;
    // The 32-bit packages need the i386 architecture added and the package lists read again first;
    // && stops the chain at the first step that fails.
    const QString addI386 = "sudo dpkg --add-architecture i386 && sudo apt-get update && ";
    QTest::newRow("x86-64") << windows << 0x8664 << "/w/wine64"
                            << "/w/wine"
                            << "/w/wine64"
                            << "";
    QTest::newRow("i386") << windows << 0x014C << "/w/wine64"
                          << "/w/wine"
                          << "/w/wine"
                          << "";
    QTest::newRow("x86-64, no Wine") << windows << 0x8664 << ""
                                     << ""
                                     << ""
                                     << "norv.exe is a 64-bit Windows program; Wine is missing: "
                                        "sudo apt-get install wine wine64";
    // One loader is present, so the text names just the missing part and installs wine64 alone,
    // unlike the row above.
    QTest::newRow("x86-64, Wine without its 64-bit part")
        << windows << 0x8664 << ""
        << "/w/wine"
        << ""
        << "norv.exe is a 64-bit Windows program; Wine's 64-bit support is missing: "
           "sudo apt-get install wine64";
    QTest::newRow("i386, no Wine") << windows << 0x014C << ""
                                   << ""
                                   << ""
                                   << "norv.exe is a 32-bit Windows program; Wine is missing: "
            + addI386 + "sudo apt-get install wine wine32:i386";
    QTest::newRow("i386, Wine without its 32-bit part")
        << windows << 0x014C << "/w/wine64"
        << ""
        << ""
        << "norv.exe is a 32-bit Windows program; Wine's 32-bit support is missing: " + addI386
            + "sudo apt-get install wine32:i386";
    // Both loaders are there and the program is still refused, so the text offers no command to
    // install something.
    QTest::newRow("ARM64") << windows << 0xAA64 << "/w/wine64"
                           << "/w/wine"
                           << ""
                           << "norv.exe is a Windows program for ARM64; Wine here runs only x86-64 "
                              "and 32-bit x86 programs";
    QTest::newRow("DOS") << int(ProgramKind::Dos) << 0 << "/w/wine64"
                         << "/w/wine"
                         << ""
                         << "norv.exe is a DOS program; only Windows programs (32- or 64-bit) run "
                            "here, through Wine";
}

void TestWine::loaderFor()
{
    QFETCH(int, kind);
    QFETCH(int, machine);
    QFETCH(QString, loader64);
    QFETCH(QString, loader32);
    QFETCH(QString, loader);
    QFETCH(QString, missing);

    // Just the loaders are filled in, so choice and text must not depend on the rest of the
    // installation.
    const wine::Installation installed { loader64.toStdString(), loader32.toStdString(), {} };
    std::string why;
    const std::string chosen
        = wine::loaderFor({ programkind::ProgramKind::Kind(kind), std::uint16_t(machine) },
            "norv.exe", installed, why);
    // Both results are compared: a row expects either a loader and no text, or a text and no
    // loader.
    QCOMPARE(QString::fromStdString(chosen), loader);
    QCOMPARE(QString::fromStdString(why), missing);
}

// Wine's messages off and no prompt, unless the operator set them; no display for its windows.
void TestWine::environment()
{
    // The display variables are set so that their absence from the result proves they were
    // removed, not that they were missing from the start.
    qputenv("DISPLAY", ":7");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qunsetenv("WINEDEBUG");
    qputenv("WINEDLLOVERRIDES", "mine=n");
    const std::vector<std::string> env = wine::environment();
    // Put back before the first check, since a failed one leaves the function.
    qunsetenv("WINEDLLOVERRIDES");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    QStringList wineVariables;
    for (const std::string &variable : env) {
        const QString v = QString::fromStdString(variable);
        QVERIFY2(!v.startsWith("DISPLAY=") && !v.startsWith("WAYLAND_DISPLAY="), qPrintable(v));
        // Further variables starting with WINE would also land in this list and fail the
        // comparison below, should the test be run with some set and environment() pass them on.
        if (v.startsWith("WINE"))
            wineVariables << v;
    }
    wineVariables.sort();
    // The parentheses around the list keep the macro from taking its comma as one between
    // arguments.
    QCOMPARE(wineVariables, (QStringList { "WINEDEBUG=-all", "WINEDLLOVERRIDES=mine=n" }));
    QVERIFY(
        std::find(env.begin(), env.end(), "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
        == env.end());
    qunsetenv("WINEDLLOVERRIDES");
    // A second call, now without the operator's overrides, must bring the default that was absent
    // above.
    const std::vector<std::string> defaults = wine::environment();
    QVERIFY(std::find(defaults.begin(), defaults.end(),
                "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
        != defaults.end());
}

QTEST_GUILESS_MAIN(TestWine)
#include "tst_wine.moc"
