#include "line/escape_bytes.h"

#include <cstdio>

namespace zarnex::line {

std::string EscapeBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (code >= 0x20 && code < 0x7F) {
            text.push_back(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            text += hex;
        }
    }
    return text;
}

}  // namespace zarnex::line
