// zarnex-bench: every measurement of the library's speed, printed as one
// table. `make bench` runs it in full; `--brief` runs each measurement once
// and short, to show that all of them still work, and measures nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/parts.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: zarnex-bench [--brief] [--only micro|timing|scale|simulator] [--sim PATH] "
                 "[--benchmark_...]\n");
}

}  // namespace

int main(int argc, char **argv) {
    zarnex::bench::Settings settings;
    settings.simulator = ZARNEX_SIM_PATH;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--brief") {
            settings.brief = true;
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--sim" && i + 1 < argc) {
            settings.simulator = argv[++i];
        } else if (a.rfind("--benchmark_", 0) == 0) {
            settings.benchmarkArguments.push_back(a);
        } else {
            Usage();
            return 2;
        }
    }

    // The device-data read echoes every listing to standard output; the
    // table goes there at the end instead. A buffer of the program's own, so
    // that the first echo allocates no stdio buffer that the counts would
    // put down to the library.
    static char outputBuffer[BUFSIZ];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    const int tableOutput = dup(STDOUT_FILENO);
    const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (tableOutput < 0 || discard < 0 || dup2(discard, STDOUT_FILENO) < 0) {
        std::perror("zarnex-bench: standard output");
        return 1;
    }

    struct Part {
        const char *name;
        bool (*run)(const zarnex::bench::Settings &, zarnex::bench::Rows &);
    };
    const Part parts[] = {{"micro", zarnex::bench::RunMicro},
                          {"timing", zarnex::bench::RunTiming},
                          {"scale", zarnex::bench::RunScale},
                          {"simulator", zarnex::bench::RunSimulatorCpu}};
    bool known = only.empty();
    bool right = true;
    zarnex::bench::Rows rows;
    for (const Part &part : parts) {
        if (!only.empty() && only != part.name) continue;
        known = true;
        std::fprintf(stderr, "zarnex-bench: %s%s\n", part.name, settings.brief ? " (brief)" : "");
        right = part.run(settings, rows) && right;
    }
    if (!known) {
        Usage();
        return 2;
    }

    std::fflush(stdout);
    dup2(tableOutput, STDOUT_FILENO);
    zarnex::bench::PrintTable(rows);
    if (!right) std::fprintf(stderr, "zarnex-bench: some measurements failed (see the table)\n");
    return right ? 0 : 1;
}
