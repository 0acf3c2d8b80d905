/*
 * Builds the result in one pass from left to right, copying plain text and replacing braced names.
 */
#include "client/fill.h"

namespace zarnex::client {

std::string Fill(std::string_view text, std::initializer_list<TextValue> values) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t open = text.find('{', at);
        // Without an opening brace `close` becomes npos too, so one test covers both that and an
        // unclosed brace.
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const TextValue *given = nullptr;
        // There is no break, so the last of duplicate names wins.
        for (const TextValue &value : values) {
            if (value.first == name) given = &value;
        }
        // A value is put in as it is: a brace inside it is no placeholder.
        out.append(given != nullptr ? given->second : text.substr(open, close - open + 1));
        at = close + 1;
    }
    return out;
}

}  // namespace zarnex::client
