// The start: from the spawn of a program to the end of its first paint. The tool's side runs
// the shipped tervale-script-editor as a user starts it; both programs are ended at their first
// paint by the same preloaded hook.
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"

#include <cstring>

extern char **environ;

namespace {

struct StartPrograms
{
    std::vector<std::string> variables;
    std::vector<char *> environment;

    explicit StartPrograms(Context &c)
    {
        // The tool opens "server.db" in its working directory: give it one that exists, as
        // the server's database does.
        benchdb::Db db;
        benchdb::makeDatabase(c.dir, 1000, db);
        std::string preload = "LD_PRELOAD=" + c.env.firstPaintHook;
        for (char **e = environ; *e; ++e) {
            if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
                preload += std::string(":") + (*e + 11);
            else
                variables.emplace_back(*e);
        }
        variables.push_back(preload);
        for (std::string &v : variables)
            environment.push_back(v.data());
        environment.push_back(nullptr);
    }
};

} // namespace

double startTool(Context &c)
{
    return fixture::spawnAndWait(
        c.env.editorBinary, {}, c.state<StartPrograms>().environment.data());
}

double startFloor(Context &c)
{
    return fixture::spawnAndWait(
        c.env.binDir + "/bench-start-floor", {}, c.state<StartPrograms>().environment.data());
}
