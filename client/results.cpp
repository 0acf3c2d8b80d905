/*
 * Finds the words for a failed call by a linear search of kResultMeanings: the first entry
 * matching both call and result wins, and an unlisted pair gets kUnknownResult.
 */
#include "client/results.h"

#include <cstring>

#include "client/fill.h"
#include "client/texts.h"

namespace zarnex::client {

std::string Meaning(const char *call, int32_t result) {
    for (const ResultMeaning &entry : kResultMeanings) {
        if (std::strcmp(entry.call, call) == 0 && entry.result == result) return entry.meaning;
    }
    return kUnknownResult;
}

std::string Answered(const char *call, int32_t result) {
    return Fill(kAnswered, {{"call", call}, {"result", std::to_string(result)}, {"meaning", Meaning(call, result)}});
}

}  // namespace zarnex::client
