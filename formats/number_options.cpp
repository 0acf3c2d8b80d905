/*
 * Builds CLI11 validators on the decimal parsers. Each check returns an empty string to accept and
 * a message to refuse, and leaves the option's text unchanged.
 */
#include "formats/number_options.h"

#include <optional>
#include <string>

#include "formats/decimal_number.h"

namespace zarnex::formats {

CLI::Validator WholeNumber(long long lowest, long long highest) {
    const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    return CLI::Validator(
        [lowest, highest, range](std::string &text) -> std::string {
            const std::optional<long long> value = ParseDecimalInteger(text);
            // An empty `value` has two causes, wrong notation or a number too big for a long long.
            // Testing the notation first lets twenty nines be reported as outside the range, while
            // "0x10" is reported as not decimal.
            if (!IsDecimalInteger(text)) return "'" + text + "' is not a whole number in decimal notation";
            if (!value || *value < lowest || *value > highest) return text + " is outside " + range;
            return {};
        },
        "", "");
}

CLI::Validator DecimalNumber() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            if (!ParseDecimalNumber(text)) return "'" + text + "' is not a number in decimal notation";
            return {};
        },
        "", "");
}

CLI::Validator NumberAboveZero() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            const std::optional<double> value = ParseDecimalNumber(text);
            if (!value) return "'" + text + "' is not a number in decimal notation";
            if (!(*value > 0.0)) return text + " is not above 0";
            return {};
        },
        "", "");
}

}  // namespace zarnex::formats
