// The script table's pure parts, each a table of cases: the database address, the SQLite
// header, the schema per engine and the failure wording.
#include "databaseaddress.h"
#include "databasefile.h"
#include "failuretext.h"
#include "scriptschema.h"
#include "scriptsql.h"
#include "storedtext.h"

#include <QDir>
#include <QTest>

// Checks functions that turn values into values, so no test here opens a database itself. Where a
// slot has a partner ending in _data, Qt Test runs that partner first to fill a table, then runs
// the slot once per row, and QFETCH takes each column by name and type. Slots without a partner
// run once. The class has no fields, so rows and slots share no state and may run alone or in any
// order. Engine and Dialect are declared as metatypes because they travel as table columns.
Q_DECLARE_METATYPE(Engine)
Q_DECLARE_METATYPE(Dialect)

class tst_ScriptParts : public QObject
{
    Q_OBJECT

private slots:
    // The expected address is one string of eight fields joined by bars, so a row can only use
    // values without a bar in them. Port 5432 stands in the file and ODBC rows too: it is the
    // field's value when the address gives none.
    void databaseAddress_data()
    {
        // The name and type given to addColumn must match the QFETCH in the test slot, or the row
        // fails at run time and not when compiling.
        QTest::addColumn<QString>("database");
        // "engine|label|file|host|port|user|dbName|odbc", or "refused"
        QTest::addColumn<QString>("expected");
        // A relative path is expected as an absolute one, so the expected text depends on where
        // the test is started and has to be built at run time.
        const QString cwd = QDir::currentPath();
        // Started in /tmp/t, "server.db" must give
        // "sqlite|/tmp/t/server.db|/tmp/t/server.db||5432|||": label and file are both the
        // absolute path.
        QTest::newRow("relative file") << QStringLiteral(
            "server.db") << QStringLiteral("sqlite|%1/server.db|%1/server.db||5432|||").arg(cwd);
        QTest::newRow("absolute file") << QStringLiteral(
            "/srv/game/x.db") << QStringLiteral("sqlite|/srv/game/x.db|/srv/game/x.db||5432|||");
        // A colon alone does not make a scheme; without "//" after it the value stays a file path.
        QTest::newRow("file with a colon") << QStringLiteral(
            "/srv/a:b.db") << QStringLiteral("sqlite|/srv/a:b.db|/srv/a:b.db||5432|||");
        // A PostgreSQL address leaves the file field empty and fills host, port, user and database
        // name, while the label keeps the whole URL.
        QTest::newRow("postgresql URL")
            << QStringLiteral("postgresql://game@db.example:6543/tervale")
            << QStringLiteral("postgresql|postgresql://game@db.example:6543/tervale||db.example|"
                              "6543|game|tervale|");
        QTest::newRow("postgres:// and the default port")
            << QStringLiteral("postgres://db.example/tervale")
            << QStringLiteral(
                   "postgresql|postgres://db.example/tervale||db.example|5432||tervale|");
        // The scheme is matched without regard to case, and the label shows it in lower case.
        QTest::newRow("scheme in capitals") << QStringLiteral(
            "POSTGRESQL://h/d") << QStringLiteral("postgresql|postgresql://h/d||h|5432||d|");
        // What follows "odbc:" goes into the last field as it stands, while the label keeps the
        // prefix.
        QTest::newRow("ODBC DSN") << QStringLiteral("odbc:TervaleGame")
                                  << QStringLiteral("odbc|odbc:TervaleGame|||5432|||TervaleGame");
        // Braces, semicolons, equals signs and backslashes must come through unchanged, since the
        // driver manager parses this text itself.
        QTest::newRow("ODBC connection string")
            << QStringLiteral("odbc:DRIVER={SQLite3};Database=C:\\Game\\server.db")
            << QStringLiteral("odbc|odbc:DRIVER={SQLite3};Database=C:\\Game\\server.db|||5432|||"
                              "DRIVER={SQLite3};Database=C:\\Game\\server.db");
        // A password makes the whole address refused; it is not dropped silently. The test slot
        // also checks that the message does not repeat it.
        QTest::newRow("password in the URL")
            << QStringLiteral("postgresql://u:pw@h/d") << QStringLiteral("refused");
        QTest::newRow("password with a colon in it")
            << QStringLiteral("postgresql://u:p:w@h/d") << QStringLiteral("refused");
        // A query part is refused and not ignored, so an option such as sslmode cannot be given in
        // the belief that it has an effect.
        QTest::newRow("query part")
            << QStringLiteral("postgresql://h/d?sslmode=disable") << QStringLiteral("refused");
        QTest::newRow("two path parts")
            << QStringLiteral("postgresql://h/d/e") << QStringLiteral("refused");
        // Three slashes leave the host empty, and no default host is put in its place.
        QTest::newRow("no host") << QStringLiteral("postgresql:///d") << QStringLiteral("refused");
        // The key is written in small letters with a blank on each side, so the search for a
        // password key must ignore both case and blanks.
        QTest::newRow("PWD in the ODBC string")
            << QStringLiteral("odbc:DSN=x; pwd =y") << QStringLiteral("refused");
        QTest::newRow("Password in the ODBC string")
            << QStringLiteral("odbc:DSN=x;Password=y") << QStringLiteral("refused");
        // The prefix alone names no data source, and blanks count as nothing.
        QTest::newRow("only blanks after odbc:")
            << QStringLiteral("odbc:  ") << QStringLiteral("refused");
        // "C:" before "//" looks like a scheme, but a single letter is taken for a drive. The
        // expected value treats the path as relative, so the current directory goes in front and
        // the double slash becomes one. Both %1 marks are filled by the one arg call.
        QTest::newRow("a drive letter is a path, not a kind")
            << QStringLiteral("C://Game/server.db")
            << QStringLiteral("sqlite|%1/C:/Game/server.db|%1/C:/Game/server.db||5432|||").arg(cwd);
    }

    // Refused as such before anything is opened or created, with no secret of the value
    // repeated.
    void databaseAddressRefused_data()
    {
        // These rows compare the whole message, unlike the "refused" rows of databaseAddress_data,
        // which only need some message free of the secret.
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        // Only the scheme is put in for %1, with dots for what followed it, so a user name,
        // password or host in the value never reaches the message.
        const QString unknown
            = QStringLiteral("The database address \"%1\" is an unknown kind of database address: "
                             "the kinds known are a SQLite file path, "
                             "postgresql://user@host:port/dbname (also postgres://) and odbc: "
                             "followed by an ODBC connection string or DSN.");
        // An empty value has nothing to quote, so it gets its own wording instead of the one with
        // %1.
        const QString empty
            = QStringLiteral("The database address is empty: give a SQLite file path, a "
                             "postgresql://user@host:port/dbname address, or odbc: followed by "
                             "an ODBC connection string or DSN.");
        QTest::newRow("mysql://") << QStringLiteral("mysql://x") << unknown.arg("mysql://...");
        QTest::newRow("sqlserver://")
            << QStringLiteral("sqlserver://sa:secret@db/game") << unknown.arg("sqlserver://...");
        // Digits, plus, dot and minus are allowed in a scheme after its first letter, and its
        // capitals are kept. Nothing follows the slashes here, so no dots are added.
        QTest::newRow("any word://")
            << QStringLiteral("Word+2.x-y://") << unknown.arg("Word+2.x-y://");
        // A file URL is refused as well, although it names a file: a SQLite database is given as a
        // plain path.
        QTest::newRow("file://") << QStringLiteral("file:///srv/server.db")
                                 << unknown.arg("file://...");
        // A null string and one of blanks and tabs must give the same message.
        QTest::newRow("empty") << QString() << empty;
        QTest::newRow("blanks") << QStringLiteral(" \t ") << empty;
    }

    void databaseAddressRefused()
    {
        QFETCH(QString, database);
        QFETCH(QString, message);
        QString error;
        // A refusal is an optional without a value; the message is only meaningful after that, so
        // this is checked first.
        QVERIFY(!parseDatabaseAddress(database, &error));
        QCOMPARE(error, message);
    }

    // Serves the accepted and the refused rows alike: the result of the parse decides which branch
    // runs, and the comparison at the end of each branch catches a row that went the wrong way.
    void databaseAddress()
    {
        QFETCH(QString, database);
        QFETCH(QString, expected);
        QString error;
        const std::optional<DatabaseAddress> a = parseDatabaseAddress(database, &error);
        if (!a) {
            QVERIFY(!error.isEmpty());
            // The two fragments come from the rows themselves: "pw" from u:pw@h, "=y" from "pwd
            // =y" and "Password=y". The search minds case, so the message may not contain the key
            // "pwd" in small letters either.
            QVERIFY2(!error.contains(QLatin1String("pw")) && !error.contains(QLatin1String("=y")),
                qPrintable(error)); // no secret is repeated
            // Fails when an address that should parse was refused, because expected then holds the
            // eight fields.
            QCOMPARE(QStringLiteral("refused"), expected);
            return;
        }
        // Indexed by the number of the enumerator, so the order must follow Engine's own: a new or
        // moved engine needs the same change here, or the index names the wrong one or runs past
        // the end.
        const char *engines[] = { "sqlite", "postgresql", "odbc" };
        // The order of the fields here is the format of the expected column; changing one means
        // changing each accepted row.
        const QString got = QStringList { QLatin1String(engines[int(a->engine)]), a->label, a->file,
            a->host, QString::number(a->port), a->user, a->dbName, a->odbc }
                                .join(QLatin1Char('|'));
        // An address that should have been refused ends here too, and fails because the joined
        // text has bars and "refused" has none.
        QCOMPARE(got, expected);
    }

    // The header is 16 bytes: 15 characters and a NUL. Lengths are passed where a NUL belongs to
    // the data, since QByteArray would otherwise stop at the first one.
    void sqliteHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isSqlite");
        QTest::newRow("header") << QByteArray("SQLite format 3\0", 16) << true;
        // 16 bytes of header and two more make 18: bytes after the header must not matter.
        QTest::newRow("header and a page") << QByteArray("SQLite format 3\0\x10\0", 18) << true;
        // Long enough at 16 bytes, but the last is an x, so a check of the 15 visible characters
        // alone would wrongly accept it.
        QTest::newRow("no NUL") << QByteArray("SQLite format 3x") << false;
        // Only 15 bytes arrive, as the literal's own closing NUL is not counted. The length has to
        // be checked before the sixteenth byte is looked at.
        QTest::newRow("short") << QByteArray("SQLite format 3") << false;
        QTest::newRow("other version") << QByteArray("SQLite format 2\0", 16) << false;
        QTest::newRow("text") << QByteArray("Name,Source,Data\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sqliteHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isSqlite);
        QCOMPARE(isSqliteHeader(bytes), isSqlite);
    }

    // For the two native engines the three texts are empty and the engine alone decides. Through
    // ODBC the engine says nothing about the SQL spoken, so the database's name, the driver's file
    // name and the connection string are the clues.
    void dialect_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("dbmsName");
        QTest::addColumn<QString>("driverName");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<Dialect>("dialect");
        // Qt Test stores a plain literal as a QString, which is why these cells need no
        // QStringLiteral to fit their QString columns.
        QTest::newRow("SQLite file") << Engine::SQLite << ""
                                     << ""
                                     << "" << Dialect::SQLite;
        QTest::newRow("PostgreSQL URL") << Engine::PostgreSQL << ""
                                        << ""
                                        << "" << Dialect::PostgreSQL;
        QTest::newRow("ODBC: SQLite's driver") << Engine::ODBC << "SQLite"
                                               << "libsqlite3odbc.so"
                                               << "DSN=x" << Dialect::SQLite;
        // The name comes in capitals here and the connection string is a bare DSN, so the match
        // may not depend on case.
        QTest::newRow("ODBC: Access by the engine's name") << Engine::ODBC << "ACCESS"
                                                           << "ACEODBC.DLL"
                                                           << "DSN=Tervale" << Dialect::Access;
        // The database's name is empty, so the driver's file name has to be enough.
        QTest::newRow("ODBC: Access by the old driver") << Engine::ODBC << ""
                                                        << "odbcjt32.dll"
                                                        << "DSN=Tervale" << Dialect::Access;
        // Both names are empty; only the DRIVER part of the connection string is left to tell the
        // dialect.
        QTest::newRow("ODBC: Access by the connection string")
            << Engine::ODBC << ""
            << ""
            << "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\Server\\server.mdb"
            << Dialect::Access;
        QTest::newRow("ODBC: SQL Server") << Engine::ODBC << "Microsoft SQL Server"
                                          << "msodbcsql18.dll"
                                          << "" << Dialect::SqlServer;
        QTest::newRow("ODBC: MySQL") << Engine::ODBC << "MySQL"
                                     << "myodbc8w.dll"
                                     << "" << Dialect::MySql;
        // MariaDB shares MySQL's dialect, so both get the same schema and statements.
        QTest::newRow("ODBC: MariaDB") << Engine::ODBC << "MariaDB"
                                       << ""
                                       << "" << Dialect::MySql;
        // PostgreSQL reached through ODBC gets the same dialect as through its native URL.
        QTest::newRow("ODBC: PostgreSQL") << Engine::ODBC << "PostgreSQL"
                                          << "psqlodbc35w.dll"
                                          << "" << Dialect::PostgreSQL;
        // An engine that none of the clues match falls back to SQLite's dialect and is not
        // refused.
        QTest::newRow("ODBC: an engine not known") << Engine::ODBC << "Firebird"
                                                   << "OdbcFb.dll"
                                                   << "DSN=fb" << Dialect::SQLite;
    }

    void dialect()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, dbmsName);
        QFETCH(QString, driverName);
        QFETCH(QString, connection);
        QFETCH(Dialect, dialect);
        QCOMPARE(dialectOf(engine, dbmsName, driverName, connection), dialect);
    }

    // Only the CREATE TABLE text differs between dialects, so it alone is in the table; the index
    // statement is the same for all five and stands in the test slot.
    void schemaPerDialect_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("table");
        QTest::newRow("SQLite") << Dialect::SQLite
                                << QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, "
                                                  "Source TEXT, Data BLOB)");
        QTest::newRow("PostgreSQL") << Dialect::PostgreSQL
                                    << QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, "
                                                      "Source TEXT, Data BYTEA)");
        // A column of type NVARCHAR(MAX) cannot be the key of an index, so Name gets a fixed
        // limit: 450 characters of two bytes each are 900 bytes.
        QTest::newRow("SQL Server") << Dialect::SqlServer
                                    << QStringLiteral("CREATE TABLE Scripts (Name NVARCHAR(450) "
                                                      "NOT NULL, Source NVARCHAR(MAX), Data "
                                                      "VARBINARY(MAX))");
        // BINARY gives Name a binary collation, so the unique index tells "Main" from "main". The
        // limited length lets the whole column be indexed, which a LONGTEXT column does not allow.
        QTest::newRow("MySQL") << Dialect::MySql
                               << QStringLiteral("CREATE TABLE Scripts (Name VARCHAR(255) BINARY "
                                                 "NOT NULL, Source LONGTEXT, Data LONGBLOB)");
        QTest::newRow("Access") << Dialect::Access
                                << QStringLiteral("CREATE TABLE Scripts (Name TEXT(255) NOT NULL, "
                                                  "Source LONGTEXT, Data LONGBINARY)");
    }

    void schemaPerDialect()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, table);
        // Comparing whole lists fixes the count and the order too: the table has to exist before
        // its index. The index is unique, so the database itself refuses a second script of the
        // same name.
        QCOMPARE(createStatements(dialect),
            QStringList(
                { table, QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") }));
    }

    void scriptTable_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("found");
        // The name is returned as the database spells it and not as the program does, so the rest
        // of the list must not disturb it.
        QTest::newRow("as created")
            << QStringList { "Other", "Scripts" } << QStringLiteral("Scripts");
        // PostgreSQL folds unquoted names to lower case, so the search ignores case.
        QTest::newRow("folded") << QStringList { "scripts" } << QStringLiteral("scripts");
        // One name is longer and one shorter than the wanted one: only a full match counts, and no
        // match gives an empty string.
        QTest::newRow("none") << QStringList { "Scripts2", "Script" } << QString();
    }

    void scriptTable()
    {
        QFETCH(QStringList, tables);
        QFETCH(QString, found);
        QCOMPARE(findScriptTable(tables), found);
    }

    // The engine column picks the function under test, and the kind travels as an int so that its
    // enum needs no metatype declaration.
    void columnKinds_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("kind");
        // SQLite's rules of affinity, in their order
        QTest::newRow("SQLite INTEGER") << "sqlite"
                                        << "INTEGER" << int(ColumnType::Numeric);
        // CHARINT contains both CHAR and INT. SQLite asks for INT first, so the column is numeric;
        // testing for CHAR first would make it text.
        QTest::newRow("SQLite POINT INT, not text") << "sqlite"
                                                    << "CHARINT" << int(ColumnType::Numeric);
        QTest::newRow("SQLite VARCHAR(255)") << "sqlite"
                                             << "VARCHAR(255)" << int(ColumnType::Text);
        // Type names are matched without regard to case.
        QTest::newRow("SQLite CLOB") << "sqlite"
                                     << "clob" << int(ColumnType::Text);
        QTest::newRow("SQLite TEXT") << "sqlite"
                                     << "TEXT" << int(ColumnType::Text);
        QTest::newRow("SQLite BLOB") << "sqlite"
                                     << "BLOB" << int(ColumnType::Binary);
        // SQLite gives a column without a type the same affinity as BLOB, yet it has a kind of its
        // own here: tableColumns_data accepts an untyped Name but refuses one declared BLOB.
        QTest::newRow("SQLite no type") << "sqlite"
                                        << "" << int(ColumnType::Untyped);
        QTest::newRow("SQLite REAL") << "sqlite"
                                     << "DOUBLE" << int(ColumnType::Numeric);
        // None of the names that SQLite's rules look for is in DECIMAL, so the last rule, numeric,
        // applies.
        QTest::newRow("SQLite NUMERIC") << "sqlite"
                                        << "DECIMAL(10,2)" << int(ColumnType::Numeric);
        QTest::newRow("PostgreSQL text") << "postgresql"
                                         << "text" << int(ColumnType::Text);
        // This name begins with "character", the name of the padded type in the next row, so a
        // test by prefix would mix the two up.
        QTest::newRow("PostgreSQL varchar") << "postgresql"
                                            << "character varying" << int(ColumnType::Text);
        // PostgreSQL fills this type with blanks to its full length, so a stored name would not
        // come back as it was; hence a kind apart from Text.
        QTest::newRow("PostgreSQL char") << "postgresql"
                                         << "character" << int(ColumnType::FixedText);
        QTest::newRow("PostgreSQL bytea") << "postgresql"
                                          << "bytea" << int(ColumnType::Binary);
        QTest::newRow("PostgreSQL integer") << "postgresql"
                                            << "integer" << int(ColumnType::Numeric);
        QTest::newRow("PostgreSQL json") << "postgresql"
                                         << "json" << int(ColumnType::Other);
    }

    void columnKinds()
    {
        QFETCH(QString, engine);
        QFETCH(QString, type);
        QFETCH(int, kind);
        // Anything but "sqlite" goes to the PostgreSQL function, so a mistyped engine in a row
        // would be tested there.
        QCOMPARE(
            int(engine == QLatin1String("sqlite") ? sqliteKind(type) : postgresqlKind(type)), kind);
    }

    // Each row gives the two things known of an ODBC column: the Qt type its values arrive as and
    // the SQL type number of the ODBC standard.
    void odbcColumnKinds_data()
    {
        QTest::addColumn<int>("metaType");
        QTest::addColumn<int>("sqlType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("WLONGVARCHAR")
            << int(QMetaType::QString) << -10 << int(ColumnType::Text) << "WLONGVARCHAR";
        QTest::newRow("VARCHAR") << int(QMetaType::QString) << 12 << int(ColumnType::Text)
                                 << "VARCHAR";
        // CHAR arrives as a QString just like VARCHAR; only the number, 1 against 12, shows that
        // its values are padded.
        QTest::newRow("CHAR pads")
            << int(QMetaType::QString) << 1 << int(ColumnType::FixedText) << "CHAR";
        QTest::newRow("LONGVARBINARY")
            << int(QMetaType::QByteArray) << -4 << int(ColumnType::Binary) << "LONGVARBINARY";
        QTest::newRow("INTEGER") << int(QMetaType::Int) << 4 << int(ColumnType::Numeric)
                                 << "INTEGER";
        // A number without a name of its own is shown as the number, so a message can still say
        // what was found.
        QTest::newRow("a date") << int(QMetaType::QDate) << 91 << int(ColumnType::Other)
                                << "SQL type 91";
    }

    void odbcColumnKinds()
    {
        QFETCH(int, metaType);
        QFETCH(int, sqlType);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(int(odbcKind(QMetaType::Type(metaType), sqlType)), kind);
        QCOMPARE(odbcTypeName(sqlType), name);
    }

    // A column is written name:type:kind, where the kind is the enumerator's number: in these rows
    // 0 is text, 1 padded text, 2 binary, 3 numeric and 4 untyped. Reordering the enum would
    // silently change what the rows mean. A type with a comma or colon in it, such as
    // DECIMAL(10,2), cannot be written this way.
    void tableColumns_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("columns"); // name:type:kind, ...
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("dataIsText");
        const Dialect sqlite = Dialect::SQLite, pg = Dialect::PostgreSQL, access = Dialect::Access;
        QTest::newRow("as the tool makes it")
            << sqlite << "Name:TEXT:0,Source:TEXT:0,Data:BLOB:2" << QString() << false;
        // Names match without regard to case, the order is free, and a column the program does not
        // know is no problem.
        QTest::newRow("folded, other order, more")
            << sqlite << "data:BLOB:2,extra:INT:3,NAME:TEXT:0,source:TEXT:0" << QString() << false;
        QTest::newRow("untyped SQLite columns")
            << sqlite << "Name::4,Source::4,Data::4" << QString() << false;
        QTest::newRow("one missing")
            << sqlite << "Name:TEXT:0,Source:TEXT:0"
            << QStringLiteral("its table Scripts has no Data column") << false;
        // Missing columns are listed in the order Source, Data with a plural "columns"; the
        // unknown Body is not mentioned.
        QTest::newRow("two missing") << sqlite << "Name:TEXT:0,Body:TEXT:0"
                                     << QStringLiteral("its table Scripts has no Source, Data "
                                                       "columns")
                                     << false;
        // Name has to be text in SQLite too, although the next row accepts a BLOB column for
        // Source.
        QTest::newRow("SQLite: Name as bytes")
            << sqlite << "Name:BLOB:2,Source:TEXT:0,Data:BLOB:2"
            << QStringLiteral("its column Name is of type BLOB, which cannot hold the script's "
                              "name; it needs a text type (TEXT)")
            << false;
        // BLOB affinity converts nothing on storing, so a text put into such a column stays a
        // text.
        QTest::newRow("SQLite: Source of BLOB affinity keeps text")
            << sqlite << "Name:TEXT:0,Source:BLOB:2,Data:BLOB:2" << QString() << false;
        QTest::newRow("SQLite: Data as TEXT, read back")
            << sqlite << "Name:TEXT:0,Source:TEXT:0,Data:TEXT:0" << QString() << true;
        // SQLite does not enforce declared types, so even INT is accepted for Data, with the flag
        // set. The same kind of column is refused for Access further down.
        QTest::newRow("SQLite: Data as a number, read back")
            << sqlite << "Name:TEXT:0,Source:TEXT:0,Data:INT:3" << QString() << true;
        // PostgreSQL enforces its types, so what passes in SQLite is a problem here. The type in
        // brackets is the one the dialect's own CREATE TABLE uses.
        QTest::newRow("PostgreSQL: Data as text")
            << pg << "name:text:0,source:text:0,data:text:0"
            << QStringLiteral("its column Data is of type text, which cannot hold the compiled "
                              "bytes; it needs a binary type (BYTEA)")
            << true;
        // Kind 1 is refused for Name: padding would change the name that the statements look for.
        QTest::newRow("PostgreSQL: Name padded")
            << pg << "name:character:1,source:text:0,data:bytea:2"
            << QStringLiteral("its column Name is of type character, which cannot hold the "
                              "script's name; it needs a text type (TEXT)")
            << false;
        QTest::newRow("PostgreSQL: Source as bytes")
            << pg << "name:text:0,source:bytea:2,data:bytea:2"
            << QStringLiteral("its column Source is of type bytea, which cannot hold the "
                              "script's source; it needs a text type (TEXT)")
            << false;
        // Access may keep the compiled bytes in a long text column; the flag then says that Data
        // holds text.
        QTest::newRow("Access: Data as long text, read back")
            << access << "Name:VARCHAR:0,Source:WLONGVARCHAR:0,Data:WLONGVARCHAR:0" << QString()
            << true;
        QTest::newRow("Access: Data as a number")
            << access << "Name:VARCHAR:0,Source:WLONGVARCHAR:0,Data:INTEGER:3"
            << QStringLiteral("its column Data is of type INTEGER, which cannot hold the "
                              "compiled bytes; it needs a binary type (LONGBINARY)")
            << true;
    }

    void tableColumns()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QString, columns);
        QFETCH(QString, problem);
        QFETCH(bool, dataIsText);
        // Rebuilds the column list from the notation: "Name::4" gives the name Name, an empty type
        // and the kind 4.
        QList<ColumnType> list;
        for (const QString &c : columns.split(QLatin1Char(',')))
            list.append({ c.section(QLatin1Char(':'), 0, 0), c.section(QLatin1Char(':'), 1, 1),
                ColumnType::Kind(c.section(QLatin1Char(':'), 2, 2).toInt()) });
        QCOMPARE(tableProblem(dialect, list), problem);
        // The flag is compared only where the table is usable or the problem is about Data itself;
        // in the other rows its value is not looked at. The leading :: is needed because the
        // fetched variable hides the function of the same name.
        if (problem.isEmpty() || problem.contains(QLatin1String("Data is")))
            QCOMPARE(::dataIsText(dialect, list), dataIsText);
    }

    // Each row lists six statements in the order in which the test slot builds them. Key and
    // source read are passed as ints because only Dialect is declared as a metatype.
    void statements_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("sourceRead");
        // the seeks (name and source; name only), the update and delete by key, by Name
        QTest::addColumn<QStringList>("expected");
        using K = ScriptSql::RowKey;
        using S = ScriptSql::SourceRead;
        // The keyed statements ask for the rowid and the Name together, so a record that has been
        // given another name since it was sought is not touched. Their values are bound in the
        // order Source, Data, rowid, Name.
        QTest::newRow("SQLite, by rowid, source as bytes")
            << Dialect::SQLite << int(K::RowId) << int(S::Bytes)
            << QStringList { "SELECT CAST(Source AS BLOB) FROM Scripts WHERE Name = ?",
                   "SELECT rowid, Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE rowid = ? AND Name = ?",
                   "DELETE FROM Scripts WHERE rowid = ? AND Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?" };
        // The source comes back as hexadecimal digits. hex() gives an empty string for NULL as
        // well as for an empty text, so typeof() is read beside it to tell the two apart.
        QTest::newRow("SQLite through ODBC, source in hexadecimal")
            << Dialect::SQLite << int(K::RowId) << int(S::Hex)
            << QStringList { "SELECT typeof(Source), hex(Source) FROM Scripts WHERE Name = ?",
                   "SELECT rowid, Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE rowid = ? AND Name = ?",
                   "DELETE FROM Scripts WHERE rowid = ? AND Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?" };
        // Such a table has no rowid to read, so the keyed statements are the same as those by
        // Name.
        QTest::newRow("SQLite WITHOUT ROWID")
            << Dialect::SQLite << int(K::None) << int(S::Bytes)
            << QStringList { "SELECT CAST(Source AS BLOB) FROM Scripts WHERE Name = ?",
                   "SELECT Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?" };
        // ctid is the place of a row version, and an update gives the row a new one, so a ctid
        // read earlier finds nothing after another program's update. It is read as text and cast
        // back to tid when bound.
        QTest::newRow("PostgreSQL, by ctid")
            << Dialect::PostgreSQL << int(K::Ctid) << int(S::Text)
            << QStringList { "SELECT Source FROM Scripts WHERE Name = ?",
                   "SELECT CAST(ctid AS TEXT), Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE ctid = CAST(? AS tid) AND "
                   "Name = ?",
                   "DELETE FROM Scripts WHERE ctid = CAST(? AS tid) AND Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?" };
        // Without a key several records could match a name if the table has no unique index; TOP
        // (1) keeps the change to one of them.
        QTest::newRow("SQL Server, one record")
            << Dialect::SqlServer << int(K::None) << int(S::Text)
            << QStringList { "SELECT Source FROM Scripts WHERE Name = ?",
                   "SELECT Name FROM Scripts WHERE Name = ?",
                   "UPDATE TOP (1) Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE TOP (1) FROM Scripts WHERE Name = ?",
                   "UPDATE TOP (1) Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE TOP (1) FROM Scripts WHERE Name = ?" };
        // The same limit as in SQL Server, but MySQL writes it at the end, after the condition.
        QTest::newRow("MySQL, one record")
            << Dialect::MySql << int(K::None) << int(S::Text)
            << QStringList { "SELECT Source FROM Scripts WHERE Name = ?",
                   "SELECT Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ? LIMIT 1",
                   "DELETE FROM Scripts WHERE Name = ? LIMIT 1",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ? LIMIT 1",
                   "DELETE FROM Scripts WHERE Name = ? LIMIT 1" };
        // Nothing in these statements limits the number of records, so they read like the ones by
        // Name in SQLite.
        QTest::newRow("Access, the count checked")
            << Dialect::Access << int(K::None) << int(S::Text)
            << QStringList { "SELECT Source FROM Scripts WHERE Name = ?",
                   "SELECT Name FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?",
                   "UPDATE Scripts SET Source = ?, Data = ? WHERE Name = ?",
                   "DELETE FROM Scripts WHERE Name = ?" };
    }

    // Builds one ScriptSql per row and checks it twice over: its statements against the written
    // ones, then the column positions it reports against the columns its own SELECT texts name.
    void statements()
    {
        QFETCH(Dialect, dialect);
        QFETCH(int, key);
        QFETCH(int, sourceRead);
        QFETCH(QStringList, expected);
        using Reads = ScriptSql::Reads;
        const ScriptSql sql(dialect, ScriptSql::RowKey(key), ScriptSql::SourceRead(sourceRead));
        const QStringList set { QStringLiteral("Source = ?"), QStringLiteral("Data = ?") };
        // The condition is borrowed from the keyed update, the third entry, by taking what follows
        // " WHERE" and dropping " LIMIT 1", which a read does not have. For MySQL this leaves
        // "SELECT Data FROM Scripts WHERE Name = ?". SQL Server's TOP (1) stands before the WHERE
        // and is cut off with the rest.
        QCOMPARE(sql.readData(false, true),
            QStringLiteral("SELECT %1 FROM Scripts")
                    .arg(sql.readsDataAsHex() ? "hex(Data)" : "Data")
                + expected.at(2)
                      .section(QLatin1String(" WHERE"), 1)
                      .prepend(QLatin1String(" WHERE"))
                      .replace(QLatin1String(" LIMIT 1"), QString()));
        // The order of this list is the order of the expected column: two seeks, update and delete
        // by key, then both by Name.
        QCOMPARE(
            QStringList({ sql.seek(Reads::Source), sql.seek(Reads::NameOnly), sql.update(set, true),
                sql.remove(true), sql.update(set, false), sql.remove(false) }),
            expected);
        // The columns each seek gives, as the recordset reads them.
        for (Reads reads : { Reads::Source, Reads::NameOnly, Reads::Everything }) {
            // Gives the position of each value in the seek's result, or a negative number for one
            // that the seek does not read.
            const ScriptSql::SeekColumns c = sql.seekColumns(reads);
            // Takes the text before " FROM ", drops the 7 characters of "SELECT " and splits the
            // rest: "SELECT rowid, Name FROM ..." gives "rowid" and "Name". This works as long as
            // no column expression has a comma and a blank inside it.
            const QStringList columns = sql.seek(reads)
                                            .section(QLatin1String(" FROM "), 0, 0)
                                            .mid(7)
                                            .split(QLatin1String(", "));
            // A position past the end gives an empty string instead of an assertion, so a wrong
            // one shows up as a failed comparison with the row's name.
            auto at = [&columns](int i) { return i < 0 ? QString() : columns.value(i); };
            // Only the seek for names reads Name; the others must report it as absent.
            QCOMPARE(at(c.name), reads == Reads::NameOnly ? QStringLiteral("Name") : QString());
            QCOMPARE(c.key >= 0, sql.seekReadsKey(reads));
            // "id" is found in both key expressions, rowid and CAST(ctid AS TEXT).
            if (c.key >= 0)
                QVERIFY(at(c.key).contains(QLatin1String("id")));
            QCOMPARE(c.source >= 0, reads != Reads::NameOnly);
            // Contains and not equals, because Source may be wrapped as CAST(Source AS BLOB) or
            // hex(Source).
            if (c.source >= 0)
                QVERIFY(at(c.source).contains(QLatin1String("Source")));
            if (c.sourceType >= 0)
                QCOMPARE(at(c.sourceType), QStringLiteral("typeof(Source)"));
            // Through ODBC SQLite's bytes in a TEXT column would be read as a text.
            const QString data
                = sql.readsDataAsHex() ? QStringLiteral("hex(Data)") : QStringLiteral("Data");
            QCOMPARE(at(c.data), reads == Reads::Everything ? data : QString());
            // Counts the positions reported: the SELECT may not have a column that none of them
            // accounts for. For SQLite's seek of names, key and name make 2.
            QCOMPARE(columns.size(),
                (c.name >= 0) + (c.key >= 0) + (c.source >= 0) + (c.sourceType >= 0)
                    + (c.data >= 0));
        }
        // The scan reads what a seek of everything reads, with the name.
        {
            QStringList columns = sql.scan()
                                      .section(QLatin1String(" FROM "), 0, 0)
                                      .mid(7)
                                      .split(QLatin1String(", "));
            // Position and text must agree before the column is removed, or the next step would
            // take out the wrong one.
            QCOMPARE(columns.value(sql.scanColumns().name), QStringLiteral("Name"));
            columns.removeAt(sql.scanColumns().name);
            // What is left after removing Name must match the full seek in content and order, so
            // both can be read by the same rules.
            QCOMPARE(QStringLiteral("SELECT %1 FROM Scripts WHERE Name = ?")
                         .arg(columns.join(QLatin1String(", "))),
                sql.seek(Reads::Everything));
        }
    }

    // Offsets count bytes and point at the first byte of the bad sequence, not at the byte where
    // decoding gave up.
    void storedText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("badOffset"); // -1: decodes exactly
        const int utf8 = int(TextEncoding::Utf8);
        QTest::newRow("ASCII") << QByteArray("SUB Main\r\n") << utf8 << "SUB Main\r\n" << -1;
        QTest::newRow("two and three bytes") << QByteArray("\xc3\xa9\xe2\x82\xac") << utf8
                                             << QString::fromUtf16(u"\u00e9\u20ac") << -1;
        // One character of four bytes becomes two UTF-16 units in the QString.
        QTest::newRow("four bytes")
            << QByteArray("\xf0\x9f\x8e\xae") << utf8 << QString::fromUtf16(u"\U0001F3AE") << -1;
        // U+FFFE and U+FFFF are non-characters, but their UTF-8 form is valid, so they must decode
        // and not be reported as damage.
        QTest::newRow("non-characters") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf") << utf8
                                        << (QString(QChar(0xFFFE)) + QChar(0xFFFF)) << -1;
        QTest::newRow("empty") << QByteArray("") << utf8 << "" << -1;
        QTest::newRow("0xFF") << QByteArray("ab\xff") << utf8 << QString() << 2;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << utf8 << QString() << 1;
        // C0 AF would spell a slash in two bytes; UTF-8 allows only the shortest form, so the
        // sequence is bad from its first byte, offset 1.
        QTest::newRow("overlong") << QByteArray("x\xc0\xaf") << utf8 << QString() << 1;
        QTest::newRow("overlong of three") << QByteArray("\xe0\x80\xaf") << utf8 << QString() << 0;
        // ED A0 BD would be U+D83D, half of a surrogate pair, which UTF-8 may not encode.
        QTest::newRow("surrogate") << QByteArray("ok\xed\xa0\xbd") << utf8 << QString() << 2;
        // F4 90 80 80 would be U+110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << utf8 << QString() << 0;
        // The sequence begun at offset 2 lacks its third byte, so its start is reported and not
        // the end of the data at 4.
        QTest::newRow("cut at the end") << QByteArray("ab\xe2\x82") << utf8 << QString() << 2;
        // A QString can hold half a pair, and so can the UTF-16 bytes, so nothing is lost by
        // accepting it here, unlike in UTF-8.
        QTest::newRow("UTF-16LE, a lone surrogate kept")
            << QByteArray("a\0\x3d\xd8", 4) << int(TextEncoding::Utf16LE)
            << QString::fromUtf16(u"a") + QChar(0xD83D) << -1;
        QTest::newRow("UTF-16BE") << QByteArray("\0a\0b", 4) << int(TextEncoding::Utf16BE) << "ab"
                                  << -1;
        // The first two bytes make one unit; the single byte left over, at offset 2, is the bad
        // one.
        QTest::newRow("UTF-16, an odd byte")
            << QByteArray("a\0b", 3) << int(TextEncoding::Utf16LE) << QString() << 2;
    }

    void storedText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QString, text);
        QFETCH(int, badOffset);
        // No row expects -7, so a refusal that forgets to set the offset is noticed.
        qsizetype bad = -7;
        const std::optional<QString> got = decodeExactly(bytes, TextEncoding(encoding), &bad);
        QCOMPARE(got.has_value(), badOffset < 0);
        if (got)
            QCOMPARE(*got, text);
        else
            QCOMPARE(bad, qsizetype(badOffset));
        // For UTF-8 the separate check must agree with the decoder, with -1 for bytes that are all
        // valid.
        if (encoding == int(TextEncoding::Utf8))
            QCOMPARE(firstInvalidUtf8(bytes), qsizetype(badOffset));
    }

    // Each byte as one character of the code page and back, for all 256 values: the five
    // bytes Windows-1252 has no character for stand for themselves as C1 controls.
    void bytesAsCharactersBothWays()
    {
        QByteArray all;
        // The counter is an int because a char could not reach 256 and the loop would never end.
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = bytesAsCharacters(all);
        QCOMPARE(text.size(), 256);
        // The characters for bytes 0x80 to 0x9F, in order. Outside this range the character has
        // the byte's own number: 0x80 becomes high[0], U+20AC, while 0xE9 stays U+00E9.
        const char16_t high[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019,
            0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D,
            0x017E, 0x0178 };
        for (int b = 0; b < 256; ++b) {
            const char16_t expected = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b);
            QCOMPARE(text.at(b).unicode(), expected);
        }
        // Repeats the check for the bytes without a character, by number and not through the
        // table, so a slip in the table cannot hide a wrong mapping.
        for (int b : { 0x81, 0x8D, 0x8F, 0x90, 0x9D })
            QCOMPARE(text.at(b).unicode(), char16_t(b));
        qsizetype bad = -1;
        const std::optional<QByteArray> back = charactersAsBytes(text, &bad);
        QVERIFY(back);
        QCOMPARE(*back, all);
        // A question mark that really is in the text must pass: it may not be mistaken for the
        // mark many converters put in place of a character they cannot express.
        QCOMPARE(charactersAsBytes(QStringLiteral("ab?"), &bad), std::optional(QByteArray("ab?")));
        // U+4E2D has no byte in the code page, so the whole conversion gives no value, and the
        // offset names the character, here the third.
        QVERIFY(!charactersAsBytes(QStringLiteral("ab") + QChar(0x4E2D), &bad));
        QCOMPARE(bad, qsizetype(2));
    }

    // The code page's bytes straight to UTF-8 and a source's UTF-8 to a text, with their
    // counts: the same characters as the bytes' own, a leading U+FEFF kept.
    void sourceAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ASCII, CR LF") << QByteArray("SUB Main\r\n\tSay \"Hi\"\r\nEND SUB");
        // Read in the code page, EF BB BF are three ordinary characters and not a byte order mark,
        // so they must come through as such.
        QTest::newRow("accents, euro, EF BB BF") << QByteArray("\xEF\xBB\xBF caf\xE9 \x80 \x81");
        QTest::newRow("every byte") << all;
        // Puts 0 to 19 ASCII characters before each other byte, so that a conversion working in
        // blocks meets it at many places within a block. Even runs end in 0x80, three bytes in
        // UTF-8, and odd ones in 0xE9, two bytes.
        QByteArray runs;
        for (int n = 0; n < 20; ++n)
            runs += QByteArray(n, 'x') + (n % 2 ? "\xE9" : "\x80");
        QTest::newRow("ASCII runs of every length between") << runs;
    }

    void sourceAsUtf8()
    {
        QFETCH(QByteArray, bytes);
        const QString text = bytesAsCharacters(bytes);
        // The direct way must give the same UTF-8 as the way through a QString, which the next
        // line takes as the measure.
        const QByteArray utf8 = ansiAsUtf8(bytes);
        QCOMPARE(utf8, text.toUtf8());
        // The length counts UTF-16 units, as QString does, so a character outside the basic plane
        // counts twice.
        QCOMPARE(utf16Length(utf8), text.size());
        QCOMPARE(textOfUtf8(utf8), text);
        QCOMPARE(utf8Exactly(text), std::optional(utf8));
        // U+FEFF, x and a character of two units: 4 units in all, from 3 + 1 + 4 = 8 bytes. A
        // decoder that drops a leading byte order mark would return 3.
        const QString leading = QChar(0xFEFF) + QStringLiteral("x\U0001F600");
        QCOMPARE(textOfUtf8(leading.toUtf8()), leading);
        QCOMPARE(utf16Length(leading.toUtf8()), leading.size());
        // Half a pair has no UTF-8 form, so there is no result at all instead of one with a
        // replacement character.
        QCOMPARE(utf8Exactly(QStringLiteral("x") + QChar(0xD800)), std::nullopt);
    }

    // The code is the database's own, kept as a string because PostgreSQL's have letters in them.
    // Where the code does not settle the wording, the database's text is expected, tidied.
    void failureReason_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("databaseText");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("reason");
        const int statement = QSqlError::StatementError;
        QTest::newRow("SQLite busy")
            << Engine::SQLite << "5"
            << "database is locked" << statement << "the database is locked by another program";
        // 517 is 2 * 256 + 5: SQLite keeps the primary code in the low byte, so this is still code
        // 5, busy.
        QTest::newRow("SQLite busy, extended code")
            << Engine::SQLite << "517"
            << "database is locked" << statement << "the database is locked by another program";
        QTest::newRow("SQLite read-only") << Engine::SQLite << "8"
                                          << "attempt to write a readonly "
                                             "database"
                                          << statement << "the database or its folder is read-only";
        QTest::newRow("SQLite full")
            << Engine::SQLite << "13"
            << "database or disk is full" << statement << "the disk is full";
        QTest::newRow("SQLite damaged")
            << Engine::SQLite << "11"
            << "malformed" << statement << "the file is not a database or is damaged";
        // 2067 is 8 * 256 + 19, a unique constraint. The code does not say which one, so the
        // column in the text has to be looked at.
        QTest::newRow("SQLite: the name stored at the same moment")
            << Engine::SQLite << "2067"
            << "UNIQUE constraint failed: Scripts.Name" << statement
            << "another program stored a script of the same name at the same moment; try again";
        // The same code as above, but for another column: blaming the name would mislead, so the
        // database's text is kept.
        QTest::newRow("SQLite: another unique index")
            << Engine::SQLite << "2067"
            << "UNIQUE constraint failed: Scripts.Source" << statement
            << "UNIQUE constraint failed: Scripts.Source";
        // A trigger's message is written for the user by whoever runs the database, so it is
        // passed on as it is.
        QTest::newRow("SQLite: a trigger's refusal")
            << Engine::SQLite << "19"
            << "refused by the server" << statement << "refused by the server";
        QTest::newRow("SQLite: another constraint")
            << Engine::SQLite << "275"
            << "CHECK constraint failed: length(Source) < 10" << statement
            << "CHECK constraint failed: length(Source) < 10";
        QTest::newRow("PostgreSQL: a trigger's refusal")
            << Engine::PostgreSQL << "P0001"
            << "refused by the server" << statement << "refused by the server";
        // The index is the one from createStatements, its name folded to lower case by PostgreSQL;
        // that name tells this case from the next.
        QTest::newRow("PostgreSQL: the name stored at the same moment")
            << Engine::PostgreSQL << "23505"
            << "ERROR:  duplicate key value violates unique constraint \"scriptsbyname\"\n"
               "DETAIL:  Key (name)=(A) already exists."
            << statement
            << "another program stored a script of the same name at the same moment; try again";
        // Shows all the tidying at once: the leading "ERROR:", the last line with the state and
        // the final full stop go, and the line break and double blanks become single blanks.
        QTest::newRow("PostgreSQL: another unique index")
            << Engine::PostgreSQL << "23505"
            << "ERROR:  duplicate key value violates unique constraint \"onesource\"\n"
               "DETAIL:  Key (source)=(dup) already exists.\n(23505)"
            << statement
            << "duplicate key value violates unique constraint \"onesource\" DETAIL: Key "
               "(source)=(dup) already exists";
        QTest::newRow("PostgreSQL: libpq's lines and Qt's state")
            << Engine::PostgreSQL << "P0001"
            << "ERROR:  refused by the server\n(P0001)" << statement << "refused by the server";
        // The full stop at the end is dropped because failureText puts its own after the reason.
        QTest::newRow("SQLite other: its own text")
            << Engine::SQLite << "1"
            << "no such table: Scripts." << statement << "no such table: Scripts";
        QTest::newRow("PostgreSQL password")
            << Engine::PostgreSQL << "28P01"
            << "x" << statement << "the server refused the user name or password";
        // There is no code when no server answered, so the type of the error has to decide.
        QTest::newRow("PostgreSQL unreachable")
            << Engine::PostgreSQL << ""
            << "could not connect" << int(QSqlError::ConnectionError)
            << "the database server cannot be reached";
        QTest::newRow("PostgreSQL restarting")
            << Engine::PostgreSQL << "57P01"
            << "terminating connection" << statement
            << "the database server is shutting down or restarting";
        QTest::newRow("PostgreSQL lock")
            << Engine::PostgreSQL << "55P03"
            << "lock timeout" << statement << "the script table is locked by another program";
        QTest::newRow("PostgreSQL permission")
            << Engine::PostgreSQL << "42501"
            << "permission denied" << statement << "there is no permission to use the script table";
        QTest::newRow("PostgreSQL out of space") << Engine::PostgreSQL << "53100"
                                                 << "disk full" << statement
                                                 << "the database server is out of disk space "
                                                    "or memory";
        // The driver's prefix and the number in brackets stay; only the final full stop goes.
        QTest::newRow("ODBC: the driver's text")
            << Engine::ODBC << "S1000"
            << "[SQLite]disk I/O error (10)." << statement << "[SQLite]disk I/O error (10)";
        // With neither code nor text there must still be a reason, or the sentence would end after
        // its colon.
        QTest::newRow("no text at all") << Engine::ODBC << ""
                                        << "" << statement << "the database engine failed";
    }

    void failureReason()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, code);
        QFETCH(QString, databaseText);
        QFETCH(int, type);
        QFETCH(QString, reason);
        // The first argument, the driver's text, is left empty, so the reason can only come from
        // the database's text, the type and the code.
        const QSqlError failure(QString(), databaseText, QSqlError::ErrorType(type), code);
        // The leading :: reaches the function under test; without it the name would mean this
        // slot.
        QCOMPARE(::failureReason(engine, failure), reason);
    }

    void failureSentence()
    {
        // The sentence adds the quotation marks, the colon and the full stop itself, so the
        // reasons in the table above have to come without a full stop.
        QCOMPARE(failureText(QStringLiteral("/srv/server.db"), QStringLiteral("written"),
                     QStringLiteral("the disk is full")),
            QStringLiteral("The script database \"/srv/server.db\" could not be written: the disk "
                           "is full."));
    }
};

// Runs the slots with a QCoreApplication only, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ScriptParts)
#include "tst_scriptparts.moc"
