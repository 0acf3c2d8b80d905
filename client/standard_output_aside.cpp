#include "client/standard_output_aside.h"

#include <unistd.h>

#include <cstdio>

namespace zarnex::client {

std::string TakeStandardOutputAside(const std::function<void()> &call) {
    // The stream's own lock, which every write to it takes (the library's
    // fwrite on this thread takes it again, as its owner): no other thread
    // writes until the descriptor is given back.
    flockfile(stdout);
    // What stdio holds for standard output belongs before the echo.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE *capture = std::tmpfile();
    if (saved < 0 || capture == nullptr || dup2(fileno(capture), STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (capture != nullptr) std::fclose(capture);
        funlockfile(stdout);
        call();
        return {};
    }
    call();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    funlockfile(stdout);
    std::string text;
    std::rewind(capture);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) text.append(buffer, n);
    std::fclose(capture);
    return text;
}

}  // namespace zarnex::client
