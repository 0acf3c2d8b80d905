#include "link/commands.h"

#include <limits>

namespace zarnex {

namespace {

// Composes into the fixed text area, never past its last place, which is
// kept for the terminating zero. The table's texts all fit (TableHolds).
struct Composer {
    CommandText composed{};
    uint32_t length = 0;

    constexpr void Put(char c) {
        if (length + 1 < kCommandTextCapacity) composed.text[length++] = c;
    }
    // A minus sign for a negative value, no leading zeros. The magnitude is
    // taken in 64 bits, so the lowest 32-bit value has one.
    constexpr void PutDecimal(int64_t value) {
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

constexpr CommandText Compose(const Command &command, uint16_t node, int32_t position) {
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

constexpr uint32_t TextLength(const CommandText &composed) {
    uint32_t length = 0;
    while (composed.text[length] != '\0') ++length;
    return length;
}

// Every row stands at its name's place, and every text, composed with the
// widest node and position, is as long as its longest and fits.
consteval bool TableHolds() {
    if (std::size(kCommands) != static_cast<size_t>(CommandName::kHomingStart) + 1) return false;
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        if (static_cast<size_t>(kCommands[i].name) != i) return false;
        const CommandText widest =
            Compose(kCommands[i], std::numeric_limits<uint16_t>::max(), std::numeric_limits<int32_t>::min());
        if (TextLength(widest) != LongestText(kCommands[i].text)) return false;
        if (LongestText(kCommands[i].text) + 1 > kCommandTextCapacity) return false;
    }
    return true;
}
static_assert(TableHolds());

}  // namespace

CommandText ComposeCommand(const Command &command, uint16_t node, int32_t position) {
    return Compose(command, node, position);
}

}  // namespace zarnex
