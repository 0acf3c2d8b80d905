/*
 * Turns bytes into printable ASCII and back. EscapeBytes doubles the backslash, so UnescapeBytes
 * can undo its output exactly; QuoteText leaves it single, so its text suits messages but is
 * ambiguous to read back.
 */
#include "line/escape_bytes.h"

#include <cstdio>

namespace zarnex::line {

namespace {

bool Printable(unsigned char code) { return code >= 0x20 && code < 0x7F; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Hex(unsigned char code) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "0x%02X", code);
    return hex;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, 0xE9 would widen to a negative int and print more than two hex
        // digits; as unsigned it gives \xE9.
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (Printable(code)) {
            text.push_back(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            text += hex;
        }
    }
    return text;
}

std::string QuoteText(std::string_view text) {
    std::string quoted;
    for (const char c : text) {
        quoted += Printable(static_cast<unsigned char>(c)) ? std::string(1, c) : EscapeBytes(std::string_view(&c, 1));
    }
    return quoted;
}

bool UnescapeBytes(std::string_view text, std::string &bytes, std::string &error) {
    std::string read;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (text[i] != '\\') {
            if (!Printable(code)) {
                error = "byte " + Hex(code) + " stands raw; write it as \\r, \\n or \\xNN";
                return false;
            }
            read.push_back(text[i]);
            continue;
        }
        // A backslash that ends the text gives '\0' here, which matches no escape and so ends in
        // the error below.
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == 'r' || kind == 'n' || kind == '\\') {
            read.push_back(kind == 'r' ? '\r' : kind == 'n' ? '\n' : '\\');
            i += 1;
        } else if (kind == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            // Exactly two digits are taken: \x4a is 4 * 16 + 10 = 74, and \x414 is the byte 0x41
            // followed by a plain 4. The loop's own step passes the backslash, hence 3 and not 4
            // below.
            read.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
            i += 3;
        } else {
            // substr stops at the end of the text, so a cut-off \x4 is quoted as it stands.
            error = "'" + QuoteText(text.substr(i, kind == 'x' ? 4 : 2)) +
                    "' is no escape (\\r, \\n, \\\\ and \\xNN are)";
            return false;
        }
    }
    bytes = std::move(read);
    return true;
}

}  // namespace zarnex::line
