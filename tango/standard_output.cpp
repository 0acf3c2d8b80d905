/*
 * Sets stdout to line buffering and folds a listing's line breaks, tabs and spaces into single
 * spaces.
 */
#include "standard_output.h"

#include <unistd.h>

#include <cstdio>

namespace zarnex::tango_server {

void LogLineByLine() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

std::string OneLine(const std::string &listing) {
    std::string line;
    bool space = false;
    for (const char c : listing) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            // A blank is owed only between characters: "\r\n a\t\nb\n" becomes "a b".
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
