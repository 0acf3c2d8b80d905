// The Wine test program: loads Zarnexlib.dll from beside itself, the way an
// application does, and runs one group of checks through its exports. The
// exit status is the count of failed checks (2 for a wrong command line).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "groups.h"

namespace {

int Usage() {
    std::fputs(
        "usage: zarnex_wine_test exports\n"
        "       zarnex_wine_test sequence PORT IDENTIFIER TABLE-FILE\n"
        "       zarnex_wine_test forward|inverse PORT SLICE SLICES\n"
        "       zarnex_wine_test unknown-version|crlf-listing PORT\n",
        stderr);
    return 2;
}

bool Is(const char *group, const char *name) { return std::strcmp(group, name) == 0; }

}  // namespace

int main(int argc, char **argv) {
    using namespace zarnex::wintest;
    if (argc < 2) return Usage();
    const char *group = argv[1];

    HMODULE module = nullptr;
    Exports zarn{};
    if (!LoadExports(module, zarn)) return FailedChecks();

    if (Is(group, "exports") && argc == 2) {
        RunExportChecks(module, zarn);
    } else if (Is(group, "sequence") && argc == 5) {
        RunTypicalSequence(zarn, argv[2], static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)), argv[4]);
    } else if ((Is(group, "forward") || Is(group, "inverse")) && argc == 5) {
        const auto slice = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
        const auto slices = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
        if (slices == 0 || slice >= slices) return Usage();
        if (Is(group, "forward")) {
            RunForwardCases(zarn, argv[2], slice, slices);
        } else {
            RunInverseCases(zarn, argv[2], slice, slices);
        }
    } else if (Is(group, "unknown-version") && argc == 3) {
        RunUnknownVersion(zarn, argv[2]);
    } else if (Is(group, "crlf-listing") && argc == 3) {
        RunCrLfListing(zarn, argv[2]);
    } else {
        return Usage();
    }
    std::fprintf(stderr, "%d failed check(s)\n", FailedChecks());
    return FailedChecks();
}
