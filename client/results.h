// What each failure result of the exports means, in the words that the tool,
// the Tango server and the Python package share (texts.json).
#pragma once

#include <cstdint>
#include <string>

namespace zarnex::client {

// What `result` means as an answer of `call`, e.g. "the port cannot be
// opened (...)"; "an unknown result" for one that the exports do not answer.
std::string Meaning(const char *call, int32_t result);

// "CALL answered RESULT: MEANING", the words of every failed call.
std::string Answered(const char *call, int32_t result);

}  // namespace zarnex::client
