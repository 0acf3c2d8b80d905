// The calibration table as a text file: 81 whole numbers (signed 32-bit),
// entry k belonging to the wavelength 200 + 10k, separated by white space,
// with '#' starting a comment that runs to the end of the line.
//
// Shared by the simulated controller (the table it lists) and the command-line
// tool (tables read from or saved for an instrument).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace zarnex::formats {

inline constexpr std::size_t kTableFileEntries = 81;
using TableFileValues = std::array<std::int32_t, kTableFileEntries>;

// A table file is under 1 KB; these bounds are far above any real one and
// keep a wrong file (a device, a log, an image) from being read in whole.
// Bytes in all, and bytes of one line without its line feed.
inline constexpr std::size_t kTableFileLimit = 1 << 20;
inline constexpr std::size_t kTableLineLimit = 1024;

// Reads a table. On failure answers false, leaves `table` as it was and puts
// a message naming the offending line into `error`.
bool ReadTable(std::istream &in, TableFileValues &table, std::string &error);
// As ReadTable; the message begins with the path.
bool ReadTableFile(const std::string &path, TableFileValues &table, std::string &error);

// Writes a comment header and then one entry a line, each with its wavelength
// as a comment; ReadTable reads it back unchanged.
void WriteTable(std::ostream &out, const TableFileValues &table);
bool WriteTableFile(const std::string &path, const TableFileValues &table, std::string &error);

}  // namespace zarnex::formats
