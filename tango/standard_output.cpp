#include "standard_output.h"

#include <unistd.h>

#include <cstdio>

namespace zarnex::tango_server {

void LogLineByLine() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

std::string TakeStandardOutputAside(const std::function<void()> &call) {
    // The stream's own lock, which every write to it takes (the library's
    // fwrite on this thread takes it again, as its owner): no other thread
    // writes until the descriptor is given back.
    flockfile(stdout);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE *capture = std::tmpfile();
    if (saved < 0 || capture == nullptr || dup2(fileno(capture), STDOUT_FILENO) < 0) {
        // Nothing can be taken aside: the echo goes where it always went.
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

std::string OneLine(const std::string &listing) {
    std::string line;
    bool space = false;
    for (const char c : listing) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

}  // namespace zarnex::tango_server
