#include "scriptskeleton.h"

#include <array>
#include <vector>

namespace {

enum class Test { BeginsWith, Equals };

struct NameTest
{
    Test kind;
    const char *word;
};

struct Step
{
    std::vector<NameTest> tests;
    const char *skeleton;
};

// The frames the server's events call, lines joined by CR LF and nothing after the last one.
// Middle lines keep their exact indentation (three spaces, as the editor's Tab gives) or none,
// and "AS"/"as" keep the case of the server's own samples.
constexpr const char *A = "FUNCTION Main(Player AS LONG, Message AS STRING) AS LONG\r\n"
                          "   Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *B = "SUB Main(Player AS LONG)\r\n"
                          "END SUB";
constexpr const char *C = "FUNCTION Main(Player AS LONG) AS LONG\r\n"
                          "   Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *D = "FUNCTION Main(Killer AS LONG, Killee AS LONG) AS LONG\r\n"
                          "   Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *E = "FUNCTION Main(Player as LONG, Command as STRING, Parm1 as STRING, "
                          "Parm2 as STRING, Parm3 as STRING) AS LONG\r\n"
                          "Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *F = "FUNCTION Main(Player as LONG, Target as LONG, Damage as LONG)\r\n"
                          "Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *G = "FUNCTION Main(Player as LONG, Monster as LONG, Damage as LONG)\r\n"
                          "Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *H = "SUB Main(Player as LONG)\r\n"
                          "END SUB";
constexpr const char *I = "FUNCTION Main(Player as LONG)\r\n"
                          "Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *J = "FUNCTION Main(Player as LONG, Target as LONG)\r\n"
                          "Main = Continue\r\n"
                          "END FUNCTION";
constexpr const char *K = "SUB Main(Player as LONG,MAP as LONG,X as LONG,Y as LONG)\r\n"
                          "END SUB";

constexpr Test Begins = Test::BeginsWith;
constexpr Test Is = Test::Equals;

// Tried in order; the first step with a test that holds wins (so "MAPSAY..." is caught before
// "MAP...").
const std::array<Step, 15> &steps()
{
    static const std::array<Step, 15> table = { {
        { { { Begins, "MAPSAY" } }, A },
        { { { Begins, "MONSTERDIE" }, { Begins, "MAP" }, { Begins, "JOINMAP" },
              { Begins, "PARTMAP" }, { Is, "JOINGAME" }, { Is, "PARTGAME" } },
            B },
        { { { Begins, "GETOBJ" }, { Begins, "USEOBJ" }, { Begins, "DROPOBJ" }, { Is, "PLAYERDIE" },
              { Begins, "MONSTERSEE" } },
            C },
        { { { Is, "KILLPLAYER" } }, D },
        { { { Is, "BROADCAST" } }, A },
        { { { Is, "COMMAND" } }, E },
        { { { Is, "ATTACKPLAYER" } }, F },
        { { { Is, "ATTACKMONSTER" } }, G },
        { { { Is, "MONSTERATTACK" } }, G },
        { { { Is, "TILESCRIPT" } }, H },
        { { { Is, "NIGHTTIME" } }, I },
        { { { Is, "DAYTIME" } }, I },
        { { { Is, "CLICKPLAYER" } }, J },
        { { { Is, "PLAYERLEVELUP" } }, I },
        { { { Is, "CLICKMAP" } }, K },
    } };
    return table;
}

bool holds(const NameTest &test, const QString &name)
{
    const QLatin1StringView word(test.word);
    // Exact and case-sensitive, no trimming: event names are matched as the server spells them.
    return test.kind == Test::Equals ? name == word : name.startsWith(word, Qt::CaseSensitive);
}

} // namespace

std::optional<QString> ScriptSkeleton(const QString &name)
{
    for (const Step &step : steps()) {
        for (const NameTest &test : step.tests) {
            if (holds(test, name))
                return QString::fromLatin1(step.skeleton);
        }
    }
    return std::nullopt;
}
