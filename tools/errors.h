// The tool's two kinds of error: a Failure (a failed library call, or another
// error that ends the command: exit status 1) and a UsageError (found after
// parsing: exit status 2). Every failed call names the call, its code and
// what the code means.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace zarnex::tool {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a Failure ("CALL answered RESULT: MEANING") when `result` is one of
// `call`'s failure codes; answers `result` otherwise.
int32_t Check(const char *call, int32_t result);

}  // namespace zarnex::tool
