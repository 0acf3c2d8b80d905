/*
 * Reads and writes a table of whole numbers as text. ReadTableFile loads the file within the size
 * limit and hands its text to ReadTable, which takes bounded lines, drops comments, splits the
 * rest at blanks and converts word by word. The numbers gather in a local array that is copied to
 * the caller only once it is full, so a failure leaves the caller's table alone. Words and paths
 * go through EscapeBytes before they enter a message.
 */
#include "formats/table_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "line/bounded_file.h"
#include "line/escape_bytes.h"

namespace zarnex::formats {

namespace {

// The byte-order mark that some editors put at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineRead { kLine, kEnd, kTooLong, kTooLarge };

// One line into `line`, without its line feed, within the line and file
// limits; `taken` counts the bytes read so far.
LineRead ReadBoundedLine(std::istream &in, std::string &line, std::size_t &taken) {
    line.clear();
    bool any = false;
    char c = 0;
    while (in.get(c)) {
        any = true;
        // Line feeds count too. Exactly kTableFileLimit bytes are accepted; one more ends the
        // reading.
        if (++taken > kTableFileLimit) return LineRead::kTooLarge;
        if (c == '\n') return LineRead::kLine;
        // Tested after the line feed, so a line of exactly 1024 bytes passes and a 1025th byte
        // refuses it.
        if (line.size() == kTableLineLimit) return LineRead::kTooLong;
        line.push_back(c);
    }
    // A last line without a line feed is still a line; kEnd means that no byte was left.
    return any ? LineRead::kLine : LineRead::kEnd;
}

std::string TooLarge() { return "larger than " + std::to_string(kTableFileLimit) + " bytes, not a table file"; }

// The carriage return counts as a blank, so lines ending in CR LF leave nothing stuck to their
// last number.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A whole number is an optional sign and digits, nothing else: "12.5", "0x10"
// and "12abc" are refused rather than read in part.
bool ParseEntry(std::string_view word, std::int64_t &value) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Demands a digit right after the sign. Without this, "+-5" would lose its plus below and be
    // read as -5.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
    // Parse with the sign but not a '+', which from_chars refuses; a run of
    // digits too long for 64 bits is out of range all the same.
    std::string_view text = word.front() == '+' ? digits : word;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow from_chars leaves `value` unset but still moves `end` past the digits. The
    // extreme value put in its place makes the caller report a range error, while digits followed
    // by letters still fail as no whole number.
    if (ec == std::errc::result_out_of_range) {
        value = word.front() == '-' ? INT64_MIN : INT64_MAX;
        return end == text.data() + text.size();
    }
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ReadTable(std::istream &in, TableFileValues &table, std::string &error) {
    TableFileValues read{};
    std::size_t count = 0;
    std::size_t lineNumber = 0;
    std::string line;
    std::size_t taken = 0;
    for (;;) {
        const LineRead got = ReadBoundedLine(in, line, taken);
        if (got == LineRead::kEnd) break;
        ++lineNumber;
        if (got == LineRead::kTooLong) {
            error = "line " + std::to_string(lineNumber) + ": longer than " + std::to_string(kTableLineLimit) + " bytes";
            return false;
        }
        if (got == LineRead::kTooLarge) {
            error = "line " + std::to_string(lineNumber) + ": " + TooLarge();
            return false;
        }
        std::string_view rest(line);
        // Left in place, the mark would become part of the first word and make it unreadable as a
        // number.
        if (lineNumber == 1 && rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
        // Cutting before the split lets '#' end a number without a blank between: "120#x" gives
        // 120.
        if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
        while (!rest.empty()) {
            std::size_t start = 0;
            while (start < rest.size() && IsBlank(rest[start])) ++start;
            std::size_t end = start;
            while (end < rest.size() && !IsBlank(rest[end])) ++end;
            const std::string_view word = rest.substr(start, end - start);
            rest.remove_prefix(end);
            // Blanks at the end of a line give an empty word; `rest` is then empty and the loop
            // ends.
            if (word.empty()) continue;

            const std::string where = "line " + std::to_string(lineNumber) + ": ";
            std::int64_t value = 0;
            if (!ParseEntry(word, value)) {
                error = where + "\"" + line::EscapeBytes(word) + "\" is not a whole number";
                return false;
            }
            // The 64-bit value is checked before it is narrowed: 2147483648 is refused here rather
            // than wrapping to a negative position.
            if (value < INT32_MIN || value > INT32_MAX) {
                error = where + line::EscapeBytes(word) + " is out of the signed 32-bit range";
                return false;
            }
            // Checked before storing, so an 82nd number is refused instead of written past the
            // array.
            if (count == kTableFileEntries) {
                error = where + "more than " + std::to_string(kTableFileEntries) + " numbers";
                return false;
            }
            read[count++] = static_cast<std::int32_t>(value);
        }
    }
    // A read error stops the line reader just as the end of the input does. Testing it before the
    // count keeps a broken read from being reported as a table that is too short.
    if (in.bad()) {
        error = "line " + std::to_string(lineNumber + 1) + ": read error";
        return false;
    }
    if (count < kTableFileEntries) {
        error = "line " + std::to_string(lineNumber == 0 ? 1 : lineNumber) + ": the table ends after " + std::to_string(count) +
                " numbers, " + std::to_string(kTableFileEntries) + " are needed";
        return false;
    }
    table = read;
    return true;
}

bool ReadTableFile(const std::string &path, TableFileValues &table, std::string &error) {
    const std::string shown = line::EscapeBytes(path);
    std::string text;
    std::string problem;
    if (!line::ReadBoundedFile(path, kTableFileLimit, "a table file", text, problem)) {
        error = shown + ": " + problem;
        return false;
    }
    std::istringstream in(text);
    if (!ReadTable(in, table, error)) {
        error = shown + ": " + error;
        return false;
    }
    return true;
}

void WriteTable(std::ostream &out, const TableFileValues &table) {
    out << "# Calibration table: " << kTableFileEntries << " motor positions, one for every 10 nm\n"
        << "# from 200 to 1000 nm. '#' starts a comment.\n";
    // Entry 0 is labelled 200 and entry 80 is labelled 1000; the label is a comment that ReadTable
    // drops.
    for (std::size_t k = 0; k < table.size(); ++k) out << table[k] << "  # " << 200 + 10 * k << '\n';
}

bool WriteTableFile(const std::string &path, const TableFileValues &table, std::string &error) {
    std::ofstream out(path, std::ios::trunc);
    if (out) {
        WriteTable(out, table);
        // Pushes buffered bytes out now, so that a failed write, as on a full disk, shows in the
        // stream state tested below. That test also covers a file that did not open.
        out.flush();
    }
    if (!out) {
        error = line::EscapeBytes(path) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zarnex::formats
