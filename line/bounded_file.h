// A file that people keep and programs read back whole (a table file, a
// trace), read only when it is a plain file of a bounded size: a wrong path
// (a device, a pipe, an image) is refused rather than read or waited on.
#pragma once

#include <cstddef>
#include <string>

namespace zarnex::line {

// Reads the regular file at `path`, at most `limit` bytes, into `text`.
// Answers false with the reason in `problem`: the system's, "not a regular
// file", or "larger than N bytes, not KIND" (`kind`: "a table file").
bool ReadBoundedFile(const std::string &path, std::size_t limit, const std::string &kind, std::string &text,
                     std::string &problem);

}  // namespace zarnex::line
