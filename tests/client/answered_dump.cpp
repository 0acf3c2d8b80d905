// Every result that the shared texts give a meaning, as the tool and the
// server say it, one a line: CALL<TAB>RESULT<TAB>CALL answered RESULT: MEANING.
// The Python package's test holds its own words against these.
#include <cstdio>

#include "client/results.h"
#include "client/texts.h"

int main() {
    for (const zarnex::client::ResultMeaning &entry : zarnex::client::kResultMeanings) {
        std::printf("%s\t%d\t%s\n", entry.call, static_cast<int>(entry.result),
                    zarnex::client::Answered(entry.call, entry.result).c_str());
    }
    return 0;
}
