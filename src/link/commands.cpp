#include "link/commands.h"

namespace zarnex {

namespace {

// Composes into the fixed text area, never past its last place, which is
// kept for the terminating zero. The area is sized for the table's longest
// text (kCommandTextCapacity); a row from elsewhere (a test's) that would not
// fit is cut short rather than written past the end.
struct Composer {
    CommandText composed{};
    uint32_t length = 0;

    void Put(char c) {
        if (length + 1 < kCommandTextCapacity) composed.text[length++] = c;
    }
    // A minus sign for a negative value, no leading zeros. The magnitude is
    // taken in 64 bits, so the lowest 32-bit value has one.
    void PutDecimal(int64_t value) {
        if (value < 0) Put('-');
        uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
        char digits[20] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        while (count > 0) Put(digits[--count]);
    }
};

}  // namespace

CommandText ComposeCommand(const Command &command, uint16_t node, int32_t position) {
    Composer composer;
    const int64_t numbers[] = {node, position};
    size_t next = 0;
    for (const char *c = command.text; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 'd' && next < std::size(numbers)) {
            composer.PutDecimal(numbers[next++]);
            ++c;
        } else {
            composer.Put(*c);
        }
    }
    composer.composed.text[composer.length] = '\0';
    return composer.composed;
}

}  // namespace zarnex
