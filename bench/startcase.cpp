// The start: from the spawn of a program to the end of its first paint.
#include "benchdb.h"
#include "benchenv.h"
#include "fixture.h"

#include <unistd.h>

CaseResult benchStart(const BenchEnv &env)
{
    CaseResult r { "start",
        "bench-start-tool: the tool's start (database opened, launcher shown), "
        "spawn to the launcher's first paint",
        "bench-start-floor: a minimal Qt program showing one button, spawn to its "
        "first paint",
        {}, {}, 1.2 };
    // The tool opens "server.db" in its working directory; give it one that exists, as the
    // server's database does.
    const std::string dir = env.workRoot + "/start";
    fixture::makeDirectory(dir);
    {
        benchdb::Db db;
        benchdb::makeDatabase(dir, 1000, db);
    }
    if (::chdir(dir.c_str()) != 0)
        fixture::fail("cannot enter " + dir);
    const std::string tool = env.binDir + "/bench-start-tool";
    const std::string floor = env.binDir + "/bench-start-floor";
    for (int i = 0; i < 3; ++i) {
        fixture::spawnAndWait(tool, {});
        fixture::spawnAndWait(floor, {});
    }
    for (int i = 0; i < 30; ++i) {
        if (i % 2) {
            r.tool.add(fixture::spawnAndWait(tool, {}));
            r.floor.add(fixture::spawnAndWait(floor, {}));
        } else {
            r.floor.add(fixture::spawnAndWait(floor, {}));
            r.tool.add(fixture::spawnAndWait(tool, {}));
        }
    }
    return r;
}
