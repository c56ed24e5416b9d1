/*
 * Takes a script through one edit cycle with stock Qt widgets: the launcher asks for a name, the
 * table gives its source, and a modal editor passes the document's raw text through compileKept to
 * the compiler. TEST reports the outcome and leaves the editor open, while Ok also stores source
 * and output and closes it. The launcher and its editors share one FloorTable by reference, so the
 * table must outlive them. Errors go to fixture::fail, and the code after such a call is written
 * for success only.
 */
#include "floorui.h"

#include "fixture.h"
#include "floorrun.h"
#include "x11flush.h"

#include "fontmapper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace floorui {
namespace {

// The caller owns the statement and must finalize it before the connection closes.
sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fixture::fail(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db));
    return stmt;
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fixture::fail(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db));
}

// Borrows the string's buffer, so the QString must stay alive and unchanged while the view is
// used. The size counts UTF-16 units.
std::u16string_view view(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()) };
}

// Writes a, then b, so that a header and a large source need no joined copy. The caller's flags
// decide what an existing file means: O_EXCL refuses it, O_TRUNC empties it.
void writeWhole(const std::string &path, int flags, std::string_view a, std::string_view b = {})
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
    if (fd < 0)
        fixture::fail("the floor cannot write " + path + ": " + std::strerror(errno));
    for (std::string_view part : { a, b }) {
        // One write may take only part of the bytes: if 4 of 10 are taken, the next pass offers
        // the other 6.
        while (!part.empty()) {
            const ssize_t n = ::write(fd, part.data(), part.size());
            if (n <= 0)
                fixture::fail("the floor cannot write " + path);
            part.remove_prefix(std::size_t(n));
        }
    }
    ::close(fd);
}

} // namespace

FloorTable::FloorTable(const std::string &path)
{
    // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fixture::fail("the floor cannot open " + path);
    sqlite3_busy_timeout(m_db, 5000);
    m_select = prepare(m_db, "SELECT Source FROM Scripts WHERE Name = ?1");
    m_update = prepare(m_db, "UPDATE Scripts SET Source = ?2, Data = ?3 WHERE Name = ?1");
    m_insert = prepare(m_db, "INSERT INTO Scripts (Name, Source, Data) VALUES (?1, ?2, ?3)");
    m_history = std::make_unique<benchdb::History>(m_db, path + ".floor-history");
}

FloorTable::~FloorTable()
{
    // The history was given this connection, so it goes first; left to the member's own
    // destruction it would outlive the close. The statements follow, because sqlite3_close refuses
    // while any are unfinalized.
    m_history.reset();
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_update);
    sqlite3_finalize(m_insert);
    sqlite3_close(m_db);
}

QString FloorTable::lookup(const QString &name)
{
    const QByteArray key = name.toUtf8();
    sqlite3_bind_text(m_select, 1, key.constData(), int(key.size()), SQLITE_STATIC);
    QString source;
    const int rc = sqlite3_step(m_select);
    // The column's bytes are valid only until the reset, so they are copied here. A name without a
    // row leaves the string empty, which looks the same as an empty source.
    if (rc == SQLITE_ROW)
        source = QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(m_select, 0)),
            sqlite3_column_bytes(m_select, 0));
    else if (rc != SQLITE_DONE)
        fixture::fail(std::string("the floor's lookup failed: ") + sqlite3_errmsg(m_db));
    // Ends the read, whose shared lock would otherwise stay, and readies the statement for the
    // next name.
    sqlite3_reset(m_select);
    return source;
}

void FloorTable::store(const QString &name, QByteArrayView sourceUtf8, std::string_view data)
{
    const QByteArray key = name.toUtf8();
    // IMMEDIATE takes the write lock now, so no other connection can change the row between the
    // history's copy and the update.
    exec(m_db, "BEGIN IMMEDIATE");
    m_history->keepReplaced({ key.constData(), std::size_t(key.size()) },
        { sourceUtf8.data(), std::size_t(sourceUtf8.size()) }, data);
    // Both statements number their parameters alike, so one binder serves them. SQLITE_STATIC
    // makes no copy: key, source and data must stay in place until the step is done.
    auto run = [&](sqlite3_stmt *stmt) {
        sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, sourceUtf8.data(), int(sourceUtf8.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, data.data(), int(data.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fixture::fail(std::string("the floor's store failed: ") + sqlite3_errmsg(m_db));
        sqlite3_reset(stmt);
    };
    run(m_update);
    // An update that matched a row counts as 1 even when the values are the same, so 0 means that
    // the name has no row yet.
    if (sqlite3_changes(m_db) == 0)
        run(m_insert);
    exec(m_db, "COMMIT");
}

// Compacts with a read index r and a write index w. Each separator shrinks from three bytes to
// two, so w never passes r. For a, U+2029, b the five bytes 61 E2 80 A9 62 become 61 0D 0A 62, and
// the truncation cuts the length to 4.
QByteArray utf8WithCrLf(QStringView raw)
{
    // Qt's own conversion, then each U+2029 (E2 80 A9) made CR LF in place.
    QByteArray bytes = raw.toUtf8();
    char *d = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype r = 0, w = 0;
    while (r < n) {
        const auto *hit = static_cast<const char *>(std::memchr(d + r, '\xE2', std::size_t(n - r)));
        const qsizetype part = hit ? hit - (d + r) : n - r;
        // Until the first replacement r equals w and the run already lies in place. After it the
        // ranges can overlap, which memmove allows.
        if (w != r)
            std::memmove(d + w, d + r, std::size_t(part));
        w += part;
        r += part;
        if (!hit)
            break;
        // E2 also starts other characters, such as the euro sign (E2 82 AC). For those one byte is
        // copied and the rest goes with the next run. The length test keeps the look-ahead inside
        // the text.
        if (r + 2 < n && d[r + 1] == '\x80' && d[r + 2] == '\xA9') {
            d[w++] = '\r';
            d[w++] = '\n';
            r += 3;
        } else {
            d[w++] = d[r++];
        }
    }
    bytes.truncate(w);
    return bytes;
}

FloorEditor::FloorEditor(FloorTable &table, QWidget *parent)
    : QDialog(parent)
    , box(new QPlainTextEdit(this))
    , testButton(new QPushButton(QStringLiteral("TEST"), this))
    , okButton(new QPushButton(QStringLiteral("Ok"), this))
    , m_table(table)
{
    setFixedSize(557, 414);
    box->setObjectName(QStringLiteral("floorBox"));
    box->setGeometry(8, 32, 545, 337);
    box->setFont(MapFont(QStringLiteral("Terminal"), 9, false));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars always shown, as the editor's box shows them.
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter sees a key before the box does, which would otherwise insert a tab character
    // itself.
    box->installEventFilter(this);
    testButton->setGeometry(416, 0, 105, 33);
    okButton->setGeometry(456, 376, 97, 33);
    connect(testButton, &QPushButton::clicked, this, &FloorEditor::test);
    connect(okButton, &QPushButton::clicked, this, &FloorEditor::ok);
    showEditing();
    // An existing folder makes mkdir fail too, so its result is not looked at; an unusable folder
    // shows at the first writeWhole.
    const std::string folder
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    ::mkdir(folder.c_str(), 0700);
    m_recovery = folder + "/floor-recovery";
}

floorrun::Outcome FloorEditor::compileKept(const QString &raw, bool hidden)
{
    // The text kept on disk while the compiler runs, as the staged bytes it already is:
    // written beside and renamed over, so that a failed write leaves the earlier file; a lock
    // made at the first command and held until the editor goes keeps a second editor of the
    // same script out.
    const std::string part = m_recovery + ".part";
    const std::string header
        = "Tervale Script Editor recovery file\nScript: " + name.toStdString() + "\n\n";
    // O_EXCL makes this fail if the lock file exists. The flag is set only after the write
    // succeeded, so it stands for a lock this editor made.
    if (!m_locked) {
        writeWhole(m_recovery + ".lock", O_CREAT | O_EXCL, std::to_string(::getpid()));
        m_locked = true;
    }
    // The last block has no separator after it, so three blocks give a count of two. The view
    // borrows raw, which the caller keeps alive through the call.
    floorrun::Outcome o = floorrun::compile(view(raw), floorrun::LineEnds::ParagraphSeparator,
        hidden, std::size_t(box->blockCount() - 1), [&](std::string_view source) {
            writeWhole(part, O_CREAT | O_TRUNC, header, source);
            if (::rename(part.c_str(), m_recovery.c_str()) != 0)
                fixture::fail("the floor cannot keep its recovery file");
        });
    ::unlink(m_recovery.c_str());
    return o;
}

FloorEditor::~FloorEditor()
{
    // An editor that never compiled made no lock and must not remove another's.
    if (m_locked)
        ::unlink((m_recovery + ".lock").c_str());
}

bool FloorEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Tab puts in three blanks, as the contract's editor does.
    if (watched == box && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
        // Returning true stops the event here, so the box does not add its own tab as well.
        box->insertPlainText(QStringLiteral("   "));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The caller goes on to compile without returning to the event loop, so the box is repainted at
// once instead of being left to a later paint event.
void FloorEditor::showRunning(const QString &caption)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(192, 192, 192));
    box->setPalette(p);
    box->viewport()->repaint();
    setWindowTitle(caption);
    flushWindowSystem();
}

void FloorEditor::showEditing()
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    box->setPalette(p);
    setWindowTitle(QStringLiteral("The Tervale Online [Editing Script]"));
}

void FloorEditor::test()
{
    showRunning(QStringLiteral("The Tervale Online [Compiling Script]"));
    const QString raw = box->document()->toRawText();
    const floorrun::Outcome o = compileKept(raw, false);
    if (o.value == floorrun::Outcome::CompileError) {
        const std::size_t colon = o.logLine.find(':');
        const long line = std::strtol(o.logLine.c_str(), nullptr, 10) - long(o.includeLines) - 1;
        QString message;
        // Without a colon, npos + 1 wraps to 0 and the whole log line becomes the message.
        for (std::size_t i = colon + 1; i < o.logLine.size(); ++i)
            message += QChar(floorrun::ansiChar(static_cast<unsigned char>(o.logLine[i])));
        const QTextBlock block = box->document()->findBlockByNumber(int(line));
        if (block.isValid()) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            box->setTextCursor(cursor);
        }
        // Blocks until the message is closed; the box stays grey with the compiling title until
        // showEditing below.
        QMessageBox(QMessageBox::Warning, QStringLiteral("The Tervale Classic Server"), message,
            QMessageBox::Ok, this)
            .exec();
    } else if (o.value == floorrun::Outcome::Compiled) {
        QMessageBox(QMessageBox::NoIcon, QStringLiteral("Project1"),
            QStringLiteral("Script compiled successfully!"), QMessageBox::Ok, this)
            .exec();
    } else {
        fixture::fail("the floor's TEST did not run the compiler");
    }
    showEditing();
}

void FloorEditor::ok()
{
    showRunning(QStringLiteral("The Tervale Online Classic [Compiling Script]"));
    const QString raw = box->document()->toRawText();
    const floorrun::Outcome o = compileKept(raw, true);
    if (o.value != floorrun::Outcome::Compiled)
        fixture::fail("the floor's Ok did not compile");
    // Stores the same raw text that was compiled, so source and output belong together even though
    // the conversion comes later.
    m_table.store(name, utf8WithCrLf(raw), o.output.view());
    done(QDialog::Accepted);
}

FloorLauncher::FloorLauncher(FloorTable &table)
    : button(new QPushButton(QStringLiteral("EDIT SCRIPT"), this))
    , m_table(table)
{
    resize(369, 49);
    button->setGeometry(8, 8, 353, 33);
    connect(button, &QPushButton::clicked, this, &FloorLauncher::open);
}

void FloorLauncher::open()
{
    QInputDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Script Name"));
    prompt.setLabelText(QStringLiteral("Script Name"));
    if (prompt.exec() != QDialog::Accepted)
        return;
    // The editor has a parent but is deleted at the end of this scope; Qt then takes it off the
    // parent's list, so it is not deleted twice.
    const auto editor = std::make_unique<FloorEditor>(m_table, this);
    // The name must be set before any command runs, since the recovery header and the store both
    // use it. For an unknown name the box starts empty and Ok inserts a new row.
    editor->name = prompt.textValue();
    editor->box->setPlainText(m_table.lookup(editor->name));
    editor->exec();
}

} // namespace floorui
