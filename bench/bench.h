#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

// The benchmarks' frame: a case is one entry of the table in cases.cpp (its name, sizes, goal
// and the two functions that do its work once, the tool's and the floor's); the runner measures
// the two sides interleaved, row by row, and prints the report.

// Where the bench's programs lie and where the cases may write.
struct BenchEnv
{
    std::string self; // this program, for the cases measured in a child process
    std::string binDir; // the bench's programs: bench-norv, bench-start-floor, ...
    std::string workRoot; // each row gets a directory of its own below it
    std::string editorBinary; // the shipped tervale-script-editor
    std::string firstPaintHook; // the library that ends a program at its first paint
    std::string postgresUrl; // a throw-away PostgreSQL database, or empty
};

enum class Unit { Time, Memory };

// One row of a case: a label for the report, the value the two sides read, and how many
// repetitions of each side to measure after the warm-up.
struct Size
{
    std::string label;
    long value = 0;
    int rounds = 10;
    long second = 0; // a second dimension, for a case that has one
};

class Context;

// One repetition of one side: does the work, checks that it was done (the bench stops when
// not), and gives its figure: nanoseconds, or bytes for Unit::Memory.
using Side = double (*)(Context &);

// How the tool's figure per unit of size grows from `from` to `to`, against how the floor's
// grows: the ratio of the two growths.
struct Growth
{
    long from = 0;
    long to = 0;
    double goal = 1.0;
};

struct Case
{
    std::string name; // a word of it picks the case on the command line
    std::vector<Size> sizes;
    double goal = 1.0; // the highest ratio of the medians, tool / floor, that meets it
    Side tool = nullptr;
    Side floor = nullptr;
    std::string toolDoes;
    std::string floorDoes;
    Unit unit = Unit::Time;
    int warmup = 3; // repetitions of each side before the measured ones
    double seconds = 40; // a row ends early when its measured rounds take longer than this
    bool inLargeProcess = false; // both sides run in a child holding 1 GiB of touched memory
    // Why the case cannot be measured on this machine (no PostgreSQL database, no Wine ...),
    // or empty; the report then names the reason instead of the row.
    std::string (*unavailable)(const BenchEnv &env) = nullptr;
    std::optional<Growth> growth = std::nullopt;
};

// The table: every case of the report, with its goal.
const std::vector<Case> &benchCases();

// Programs of a case that run in a child of the bench (`tervale-bench --child NAME ARGUMENT`),
// for figures that must come from a fresh process, such as its peak memory.
struct ChildMode
{
    std::string name;
    int (*main)(const BenchEnv &env, const std::string &argument);
};
const std::vector<ChildMode> &childModes();

// What the two sides of one row share: the row's working directory (the current directory
// while the row runs) and the state its sides build on first use.
class Context
{
public:
    Context(const BenchEnv &env, const Case &benchCase, const Size &size);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    const BenchEnv &env;
    const Case &benchCase;
    const Size &size;
    const std::string dir;

    // The row's one T, made as T(*this) when a side first asks for it; dropped with the row,
    // the last made first.
    template <class T> T &state()
    {
        for (auto &[type, held] : m_states)
            if (type == typeid(T))
                return *static_cast<T *>(held.get());
        auto made = std::make_shared<T>(*this);
        T &ref = *made;
        m_states.emplace_back(typeid(T), std::move(made));
        return ref;
    }

    // A line printed under the row in the report.
    void note(const std::string &line);
    const std::vector<std::string> &notes() const { return m_notes; }

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_states;
    std::vector<std::string> m_notes;
};
