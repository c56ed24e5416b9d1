// A second process beside the tool, for the tests of a live game server and of crashes:
//   scripttable-peer storeloop <database> <records> <first-version> <max-size>
//     stores versions of records R0.. through ScriptTable until killed, telling each step
//     ("begin <record> <version>", "done <record> <version>") before and after it.
//   scripttable-peer batchloop <database> <records> <max-size>
//     stores versions 0, 1, ... of all records R0.. in one batch each, until killed, telling
//     "done <version>" after each commit.
//   scripttable-peer serve <database> <busy-ms>
//     opens the script table ("opened", or "error <text>" and the end), then answers each
//     line of its standard input "store <record> <version> <max-size>", "begin" (a batch),
//     "commit" and "sleep <ms>" with "ok" or "error <text>", until the input closes.
//   scripttable-peer gameserver sqlite <file> <max-size>
//   scripttable-peer gameserver postgresql <url> <max-size>
//     plays the game server until its standard input closes: reads every record T* and checks
//     that its source and data are of one version, and writes its own records G0..G2.
//     Ends with "reads <n> rows <n> bad <n> writes <n> failed <n>".
#include "scripttable.h"
#include "testpayload.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) { // unbuffered, so a kill loses nothing already said
        const ssize_t n = ::write(1, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

bool stdinClosed()
{
    pollfd p { 0, POLLIN, 0 };
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return ::read(0, &c, 1) <= 0;
}

int storeLoop(const QStringList &args)
{
    const QString database = args.value(0);
    const int records = args.value(1).toInt();
    int version = args.value(2).toInt();
    const int maxSize = args.value(3).toInt();
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error);
    if (!table) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    for (;; ++version) {
        const int record = version % records;
        const QString text
            = testpayload::recordText(QStringLiteral("R%1").arg(record), version, maxSize);
        say(QStringLiteral("begin %1 %2").arg(record).arg(version));
        if (!table->StoreScript(text)) {
            say(QStringLiteral("error ") + table->lastError());
            return 1;
        }
        say(QStringLiteral("done %1 %2").arg(record).arg(version));
    }
}

int batchLoop(const QStringList &args)
{
    const int records = args.value(1).toInt();
    const int maxSize = args.value(2).toInt();
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(args.value(0), &error);
    if (!table) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    for (int version = 0;; ++version) {
        bool ok = table->BeginBatch();
        for (int r = 0; ok && r < records; ++r)
            ok = table->StoreScript(
                testpayload::recordText(QStringLiteral("R%1").arg(r), version, maxSize));
        if (!ok || !table->CommitBatch()) {
            say(QStringLiteral("error ") + table->lastError());
            return 1;
        }
        say(QStringLiteral("done %1").arg(version));
    }
}

int serve(const QStringList &args)
{
    ScriptTimeouts timeouts;
    timeouts.busyMs = args.value(1).toInt();
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(args.value(0), &error, {}, timeouts);
    if (!table) {
        say(QStringLiteral("error ") + error);
        return 1;
    }
    say(QStringLiteral("opened"));
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (line == QLatin1String("begin") || line == QLatin1String("commit")) {
            const bool done
                = line == QLatin1String("begin") ? table->BeginBatch() : table->CommitBatch();
            say(done ? QStringLiteral("ok") : QStringLiteral("error ") + table->lastError());
            continue;
        }
        if (words.size() == 2 && words.at(0) == QLatin1String("sleep")) {
            QThread::msleep(words.at(1).toULong());
            say(QStringLiteral("ok"));
            continue;
        }
        if (words.size() != 4 || words.at(0) != QLatin1String("store")) {
            say(QStringLiteral("error unknown request: ") + line);
            continue;
        }
        const QString text
            = testpayload::recordText(words.at(1), words.at(2).toInt(), words.at(3).toInt());
        say(table->StoreScript(text) ? QStringLiteral("ok")
                                     : QStringLiteral("error ") + table->lastError());
    }
    return 0;
}

int gameServer(const QStringList &args)
{
    const QString kind = args.value(0);
    const int maxSize = args.value(2).toInt();
    const bool sqlite = kind == QLatin1String("sqlite");
    QSqlDatabase db
        = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"));
    if (sqlite) {
        db.setDatabaseName(args.value(1));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        const QUrl url(args.value(1));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
    }
    if (!db.open()) {
        say(QStringLiteral("error ") + db.lastError().text());
        return 1;
    }
    QSqlQuery read(db), write(db), control(db);
    read.setForwardOnly(true);
    read.prepare(QStringLiteral("SELECT Name, Source, Data FROM Scripts"));
    write.prepare(QStringLiteral("UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?"));
    long reads = 0, rows = 0, bad = 0, writes = 0, failed = 0;
    for (int i = 0;; ++i) {
        if (!read.exec()) {
            std::fprintf(stderr, "read: %s\n", qPrintable(read.lastError().text()));
            ++failed;
        }
        while (read.next()) {
            if (!read.value(0).toString().startsWith(QLatin1Char('T')))
                continue;
            ++rows;
            const QString source = read.value(1).toString();
            const int version = testpayload::versionOf(source);
            if (version < 0 || source != testpayload::source(version)
                || read.value(2).toByteArray() != testpayload::data(version, maxSize)) {
                ++bad;
                std::fprintf(stderr, "half record %s: source of version %d\n",
                    qPrintable(read.value(0).toString()), version);
            }
        }
        read.finish();
        ++reads;

        const bool begun
            = sqlite ? control.exec(QStringLiteral("BEGIN IMMEDIATE")) : db.transaction();
        write.bindValue(0, testpayload::source(i));
        write.bindValue(1, testpayload::data(i, 4096));
        write.bindValue(2, QStringLiteral("G%1").arg(i % 3));
        const bool ok = begun && write.exec()
            && (sqlite ? control.exec(QStringLiteral("COMMIT")) : db.commit());
        if (ok) {
            ++writes;
        } else {
            ++failed;
            std::fprintf(stderr, "write: %s\n",
                qPrintable(write.lastError().text() + control.lastError().text()));
            if (sqlite)
                control.exec(QStringLiteral("ROLLBACK"));
            else
                db.rollback();
        }
        if (i == 0)
            say(QStringLiteral("ready"));
        if (stdinClosed())
            break;
    }
    say(QStringLiteral("reads %1 rows %2 bad %3 writes %4 failed %5")
            .arg(reads)
            .arg(rows)
            .arg(bad)
            .arg(writes)
            .arg(failed));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("storeloop"))
        return storeLoop(args);
    if (mode == QLatin1String("batchloop"))
        return batchLoop(args);
    if (mode == QLatin1String("serve"))
        return serve(args);
    if (mode == QLatin1String("gameserver"))
        return gameServer(args);
    std::fprintf(stderr, "usage: scripttable-peer storeloop|serve|gameserver ...\n");
    return 2;
}
