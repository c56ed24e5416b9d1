// The script record text (name NUL source NUL data) as StoreScript takes it apart, on a real
// SQLite script table: a text the rule refuses leaves the table as it was; one with content
// stores exactly its name and source; one without deletes the name.
#include "codepage.h"
#include "scripttable.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Made once, for the whole run.
struct Fixture
{
    QCoreApplication app;
    QTemporaryDir folder;
    std::unique_ptr<ScriptTable> table;
};
ScriptTable *g_table = nullptr;

qsizetype count()
{
    const std::optional<std::vector<ScriptEntry>> entries = g_table->ListScripts();
    if (!entries)
        std::abort();
    return qsizetype(entries->size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Never destroyed: at exit Qt's own registry of connections may be gone before it.
    static Fixture *const fixture = new Fixture { QCoreApplication(*argc, *argv), {}, {} };
    QString error;
    fixture->table
        = ScriptTable::open(fixture->folder.filePath(QStringLiteral("server.db")), &error);
    if (!fixture->table)
        std::abort();
    g_table = fixture->table.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Two bytes a character, so that NULs and characters beyond Latin-1 both come up.
    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += QChar(char16_t(data[i] | data[i + 1] << 8));

    const qsizetype before = count();
    if (!g_table->StoreScript(text)) {
        // The only refusals on a SQLite file of our own: a name or source holding a lone
        // surrogate, and compiled bytes that are no bytes.
        const qsizetype p2 = text.indexOf(QChar(0), text.indexOf(QChar(0)) + 1);
        const std::u16string_view data(
            reinterpret_cast<const char16_t *>(text.constData()) + p2 + 1, text.size() - p2 - 1);
        const bool broken = p2 >= 0 && !QStringView(text).first(p2).isValidUtf16();
        if (p2 < 0 || (!broken && !codepage::firstUnmappable(data)) || count() != before) {
            std::fprintf(stderr, "%s\n", qPrintable(g_table->lastError()));
            std::abort();
        }
        return 0;
    }
    const qsizetype p1 = text.indexOf(QChar(0));
    const qsizetype p2 = p1 < 0 ? -1 : text.indexOf(QChar(0), p1 + 1);
    if (text.size() < 3 || p1 < 1 || p2 < 0) {
        if (count() != before)
            std::abort(); // refused: the table is untouched
        return 0;
    }
    const QString name = text.left(p1);
    const QString source = text.mid(p1 + 1, p2 - p1 - 1);
    const bool content = !source.isEmpty() || p2 + 1 < text.size();
    const std::optional<ScriptLookup> found = g_table->FindScript(name);
    if (!found || found->found != content || (content && found->source != source))
        std::abort();
    if (content && !g_table->StoreScript(name + QChar(0) + QChar(0)))
        std::abort(); // and deleted again, so the table stays small
    return 0;
}
