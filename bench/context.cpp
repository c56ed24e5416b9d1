/*
 * Gives a row its surroundings and takes them away again: the constructor makes the row's
 * directory and enters it, the destructor drops the states, leaves the directory and removes it.
 */
#include "bench.h"
#include "fixture.h"

#include <unistd.h>

#include <cctype>

namespace {

std::string rowDirectory(const BenchEnv &env, const Case &c, const Size &size)
{
    std::string slug;
    // Runs of other characters become one dash: "lookup, SQLite" with 100000 gives
    // "lookup-sqlite-100000".
    for (const char ch : c.name + " " + std::to_string(size.value)) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            slug += char(std::tolower(static_cast<unsigned char>(ch)));
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    return env.workRoot + "/" + slug;
}

} // namespace

Context::Context(const BenchEnv &env, const Case &benchCase, const Size &size)
    : env(env)
    , benchCase(benchCase)
    , size(size)
    , dir(rowDirectory(env, benchCase, size))
{
    fixture::makeDirectory(dir);
    fixture::enter(dir);
}

Context::~Context()
{
    // A later state may use an earlier one, and open files should close before their directory
    // goes.
    while (!m_states.empty())
        m_states.pop_back();
    fixture::enter(env.workRoot);
    fixture::removeTree(dir);
}

void Context::note(const std::string &line)
{
    m_notes.push_back(line);
}
