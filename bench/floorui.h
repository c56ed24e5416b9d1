#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QWidget>

#include "benchdb.h"
#include "floorrun.h"

#include <sqlite3.h>

#include <memory>
#include <string>

class QPlainTextEdit;
class QPushButton;

// The editor floors: what a plain Qt program does for the same clicks. A bare QPlainTextEdit
// in a QDialog, set as the contract sets the code box (the same font and size, no wrapping);
// the script table through the sqlite3 C API; the compiler run of floorrun.cpp.
namespace floorui {

// The script table as the floors reach it: one connection, statements prepared once.
class FloorTable
{
public:
    explicit FloorTable(const std::string &path);
    ~FloorTable();
    FloorTable(const FloorTable &) = delete;
    FloorTable &operator=(const FloorTable &) = delete;

    sqlite3 *handle() const { return m_db; }
    // The stored source, as UTF-8 (empty when there is none).
    QString lookup(const QString &name);
    // Source and data into the row of `name`, in one write transaction, which first keeps the
    // row it replaces as the tool's history does (benchdb::History, in a file beside).
    void store(const QString &name, QByteArrayView sourceUtf8, std::string_view data);

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_select = nullptr, *m_update = nullptr, *m_insert = nullptr;
    std::unique_ptr<benchdb::History> m_history;
};

// The text of a document's raw text (U+2029 between lines) as UTF-8 with CR LF.
QByteArray utf8WithCrLf(QStringView raw);

class FloorEditor : public QDialog
{
public:
    explicit FloorEditor(FloorTable &table, QWidget *parent = nullptr);
    ~FloorEditor() override;

    QPlainTextEdit *const box; // object name "floorBox"
    QPushButton *const testButton;
    QPushButton *const okButton;
    QString name;

    // TEST: compile with the compiler's window shown; an error's line selected and its
    // message shown, or the success message.
    void test();
    // Ok: compile hidden, store source and output, close.
    void ok();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRunning(const QString &caption);
    void showEditing();
    floorrun::Outcome compileKept(const QString &raw, bool hidden);
    FloorTable &m_table;
    std::string m_recovery; // the recovery file's path
    bool m_locked = false; // its lock made, held until the editor goes
};

// The launcher's floor: a window with one button, which asks for a name, looks it up and
// opens a fresh FloorEditor on its source.
class FloorLauncher : public QWidget
{
public:
    explicit FloorLauncher(FloorTable &table);
    QPushButton *const button;

private:
    void open();
    FloorTable &m_table;
};

} // namespace floorui
