/*
 * Checks that old versions of script records come back exactly as kept, newest first and limited
 * in number, and that a history which cannot be written is reported. Most tests use ScriptHistory
 * alone in a temporary folder: keep writes a version, versions reads it back, and the database is
 * only a name. The last test goes through ScriptTable on a database engine, where the history's
 * folder is found through XDG_DATA_HOME, and checks that a failed history write leaves the record
 * untouched.
 */
#include "scripthistory.h"
#include "scripttable.h"
#include "testengine.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Holds each value from 0 to 255 once, so a zero byte, a line end or a byte above 127 that is cut
// or converted on the way shows up in a comparison.
QByteArray everyByte()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

} // namespace

class TestScriptHistory : public QObject
{
    Q_OBJECT

private slots:
    void keptExactly_data();
    void keptExactly();
    void newestFirstAndBounded();
    void unwritableIsTold_data();
    void unwritableIsTold();
    void anotherDatabasesFileIsRefused();
    void unwritableHistoryStopsTheStore_data();
    void unwritableHistoryStopsTheStore();
};

void TestScriptHistory::keptExactly_data()
{
    // An optional without a value is a Null source, which has to stay distinct from an empty one.
    QTest::addColumn<std::optional<QString>>("source");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("every byte, a Null source") << std::optional<QString>() << everyByte();
    QTest::newRow("an empty source, empty data")
        << std::optional<QString>(QString("")) << QByteArray("");
    // Mixes CR LF, a lone LF and a lone CR, and ends with a character that takes two UTF-16 units.
    // The data gives its length, 2, because the literal would otherwise end at its first zero
    // byte.
    QTest::newRow("line ends, tabs, letters beyond Latin-1") << std::optional<QString>(
        QString::fromUtf16(u"SUB Main()\r\n\tA\nB\rC \u20AC\uFFFE\U0001F600\r\n"))
                                                             << QByteArray("\0\0", 2);
    // Half of a surrogate pair has no valid UTF-8 form, so a plain conversion to UTF-8 and back
    // would replace it.
    QTest::newRow("a lone surrogate, as a UTF-16 database keeps it")
        << std::optional<QString>(QString(QChar(0xD800))) << QByteArray("x");
}

void TestScriptHistory::keptExactly()
{
    QFETCH(std::optional<QString>, source);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    {
        // This object is gone before the second one is made, so what is read below must come from
        // the disk.
        ScriptHistory history(QStringLiteral("/srv/server.db"), dir.path());
        QString error;
        QVERIFY2(
            history.keep(QStringLiteral("JOIN GAME"), source, data, ScriptChange::Clear, &error),
            qPrintable(error));
    }
    // Read by another process's history of the same database.
    ScriptHistory history(QStringLiteral("/srv/server.db"), dir.path());
    QString error;
    const auto versions = history.versions(QStringLiteral("JOIN GAME"), &error);
    QVERIFY2(versions, qPrintable(error));
    QCOMPARE(versions->size(), size_t(1));
    const KeptVersion &v = versions->front();
    QCOMPARE(v.number, 1);
    QCOMPARE(v.name, QStringLiteral("JOIN GAME"));
    QCOMPARE(v.source.has_value(), source.has_value());
    if (source) {
        QCOMPARE(*v.source, *source);
        // A null and an empty QString compare equal, so the comparison above cannot tell them
        // apart.
        QVERIFY(!v.source->isNull());
    }
    QCOMPARE(v.data, data);
    QCOMPARE(v.how, QStringLiteral("Clear"));
    QVERIFY(!v.user.isEmpty());
    // secsTo compares instants, so a time kept in the wrong zone would be off by far more than the
    // minute allowed for a slow run.
    QVERIFY(qAbs(v.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // The history is the user's own.
    QCOMPARE(QFile::permissions(QFileInfo(history.path()).path()) & 0x0077, QFile::Permissions());
}

void TestScriptHistory::newestFirstAndBounded()
{
    QTemporaryDir dir;
    // The last argument limits the versions kept for each name, not for the whole history.
    ScriptHistory history(QStringLiteral("server.db"), dir.path(), 3);
    QString error;
    const ScriptChange hows[] = { ScriptChange::Ok, ScriptChange::Import, ScriptChange::Recompile,
        ScriptChange::Clear, ScriptChange::Restore };
    // With i from 0 to 4, the limit of 3 drops i = 0 and 1 for each name and leaves 2, 3 and 4.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(history.keep(
            QStringLiteral("A"), QString::number(i), QByteArray(1, char(i)), hows[i], &error));
        QVERIFY(history.keep(
            QStringLiteral("B"), QString::number(10 + i), QByteArray(), hows[i], &error));
    }
    // Names differ by case: this neither counts as a version of "A" nor pushes one out.
    QVERIFY(history.keep(
        QStringLiteral("a"), QStringLiteral("lower"), QByteArray(), ScriptChange::Ok, &error));
    const auto a = history.versions(QStringLiteral("A"), &error);
    QVERIFY2(a, qPrintable(error));
    QCOMPARE(a->size(), size_t(3));
    QStringList seen;
    for (const KeptVersion &v : *a)
        seen << QStringLiteral("%1 %2 %3").arg(v.number).arg(*v.source, v.how);
    // Numbers count back from the newest: i = 4 is number 1 with hows[4], restore, and i = 2 is
    // number 3 with hows[2], recompile.
    QCOMPARE(seen, QStringList({ "1 4 restore", "2 3 Clear", "3 2 recompile" }));
    // Without a name, the versions of every record come back, by name and then by number, with "A"
    // and "B" before "a".
    const auto all = history.versions(std::nullopt, &error);
    QVERIFY(all);
    seen.clear();
    for (const KeptVersion &v : *all)
        seen << QStringLiteral("%1 %2").arg(v.name).arg(v.number);
    QCOMPARE(seen, QStringList({ "A 1", "A 2", "A 3", "B 1", "B 2", "B 3", "a 1" }));
    // A name never kept gives an empty list, not a failure.
    QVERIFY(history.versions(QStringLiteral("C"), &error)->empty());
}

// A history that cannot be written is told, naming its file; reading a missing one makes
// nothing.
void TestScriptHistory::unwritableIsTold_data()
{
    QTest::addColumn<bool>("fileInTheFolderPlace");
    QTest::newRow("a file where its folder goes") << true;
    QTest::newRow("a folder where the file goes") << false;
}

void TestScriptHistory::unwritableIsTold()
{
    QFETCH(bool, fileInTheFolderPlace);
    QTemporaryDir dir;
    ScriptHistory history(QStringLiteral("server.db"), dir.path() + "/history");
    QString error;
    QVERIFY(history.versions(std::nullopt, &error)->empty());
    QVERIFY(!QFileInfo::exists(dir.path() + "/history"));
    // Either obstacle stops the write even for root, whom permission bits would not stop.
    if (fileInTheFolderPlace)
        QVERIFY(QFile(dir.path() + "/history").open(QIODevice::WriteOnly));
    else
        QVERIFY(QDir().mkpath(history.path()));
    QVERIFY(
        !history.keep(QStringLiteral("A"), QString("a"), QByteArray(), ScriptChange::Ok, &error));
    QVERIFY2(error.startsWith(QStringLiteral("The history of the script database \"server.db\" (")),
        qPrintable(error));
    QVERIFY(error.contains(history.path()));
}

// The path depends on the database's name, so the copy puts one history where the other is looked
// for. The message quotes "one.db", which can only come from the copied content.
void TestScriptHistory::anotherDatabasesFileIsRefused()
{
    QTemporaryDir dir;
    QString error;
    QString onePath;
    {
        ScriptHistory one(QStringLiteral("one.db"), dir.path());
        QVERIFY(
            one.keep(QStringLiteral("A"), QString("a"), QByteArray(), ScriptChange::Ok, &error));
        onePath = one.path();
    }
    ScriptHistory two(QStringLiteral("two.db"), dir.path());
    QVERIFY(QFile::copy(onePath, two.path()));
    QVERIFY(!two.keep(QStringLiteral("A"), QString("b"), QByteArray(), ScriptChange::Ok, &error));
    QVERIFY2(error.contains(QStringLiteral("it is the history of another database, \"one.db\"")),
        qPrintable(error));
}

void TestScriptHistory::unwritableHistoryStopsTheStore_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// A store that would replace or delete a record it cannot keep stops with the history's
// message, and the record stays as it was; a new script, which replaces nothing, is stored.
void TestScriptHistory::unwritableHistoryStopsTheStore()
{
    QFETCH(QString, engine);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(db.prepare(dir.path()), &error);
    QVERIFY2(table, qPrintable(error));
    QVERIFY(table->StoreText(QStringLiteral("A"), QString("one"), everyByte(), {})
        == StoreOutcome::Stored);
    // Where the history's folder goes, a file.
    QVERIFY(QDir().mkpath(dir.path() + "/data/" + QCoreApplication::applicationName()));
    // Opening for writing fails on an existing folder, so this also shows that the first store of
    // "A", which replaced nothing, made no history.
    QVERIFY(QFile(ScriptHistory::directory()).open(QIODevice::WriteOnly));
    // The second source is an optional holding a null string, not an optional without a value.
    for (const std::optional<QString> &source :
        { std::optional<QString>(QString("two")), std::optional<QString>(QString()) }) {
        QCOMPARE(table->StoreText(QStringLiteral("A"), source, QByteArray(), { ScriptChange::Ok }),
            StoreOutcome::Failed);
        QVERIFY2(
            table->lastError().startsWith(QStringLiteral("The history of the script database")),
            qPrintable(table->lastError()));
        // Both source and data must be the first ones, and the second round needs "A" still there
        // to have something to lose.
        const std::optional<StoredScript> a = table->ReadScript(QStringLiteral("A"));
        QVERIFY(a && a->found);
        QCOMPARE(*a->source, QByteArray("one"));
        QCOMPARE(a->data, everyByte());
    }
    QCOMPARE(table->StoreText(QStringLiteral("B"), QString("new"), QByteArray(), {}),
        StoreOutcome::Stored);
    qunsetenv("XDG_DATA_HOME");
}

// This main creates the QCoreApplication whose applicationName is part of the history's path
// above.
QTEST_GUILESS_MAIN(TestScriptHistory)
#include "tst_scripthistory.moc"
