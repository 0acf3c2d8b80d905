// Random conversion cases and their answers through the conversion library's
// two exports, so that the Linux build's libzarnexconv and the ZarnexConv.dll
// of both Windows builds are compared to the bit on the same cases. The cases
// are made once, on Linux, into a file that every build then reads; the
// program is built from this one source for Linux and for both Windows
// bitnesses, and linked against the conversion library through its header.
//
//   zarnex_conversion_replay generate COUNT SEED   the cases, on standard output
//   zarnex_conversion_replay run CASES-FILE        one answer line per case
//
// A case is one line: "w BITS" (a wavelength, the 16 hexadecimal digits of
// its double, so that every bit travels) or "p POSITION", then the table's 81
// entries. An answer line holds the case's number, its kind, the export's
// answer and what it wrote: a position in decimal, a wavelength's bits in
// hexadecimal, or the preset value where it wrote nothing.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "zarnexconv.h"

namespace {

constexpr int kEntries = ZARN_TABLE_ENTRIES;
// What the outputs hold before the call: an export that writes nothing
// leaves them so.
constexpr int32_t kUntouchedPosition = 0x5A5A5A5A;
constexpr uint64_t kUntouchedBits = 0x5A5A5A5A5A5A5A5Au;
// The most that neighbouring entries differ by where the controller's
// 16-bit increments hold them (upwards).
constexpr int64_t kLargestIncrement = 33098;

uint64_t BitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int64_t Magnitude(int64_t x) { return x < 0 ? -x : x; }

class Generator {
public:
    explicit Generator(uint64_t seed) : random_(seed) {}

    // Uniform in [low, high].
    int64_t Between(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high - low) + 1;
        return low + static_cast<int64_t>(random_() % span);
    }

    bool Coin() { return (random_() & 1) != 0; }

    // Mostly tables an instrument has (magnitudes that increase by what the
    // controller's increments hold, some above 2^24, where single precision
    // has a spacing above 1, some negative); some with steps far beyond that;
    // and some of arbitrary entries, for which the conversions are defined
    // all the same.
    void Table(int32_t (&table)[kEntries]) {
        const int64_t kind = Between(0, 9);
        if (kind >= 8) {
            for (int32_t &entry : table) {
                entry = static_cast<int32_t>(Between(std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
            }
            return;
        }
        const int64_t largest = kind >= 6 ? 1 << 24 : (Coin() ? kLargestIncrement : 2000);
        const int64_t room = std::numeric_limits<int32_t>::max() - largest * (kEntries - 1);
        int64_t first = 0;
        switch (Between(0, 2)) {
            case 0: first = Between(0, 200000); break;
            case 1: first = Between((1 << 24) - 500000, (1 << 24) + 500000); break;
            default: first = Between(0, room); break;
        }
        if (first > room) first = room;
        const int64_t sign = Coin() ? 1 : -1;
        int64_t magnitude = first;
        for (int32_t &entry : table) {
            entry = static_cast<int32_t>(sign * magnitude);
            magnitude += Between(1, largest);
        }
    }

    // Anywhere in the range, on a tenth, on the grid, or at and beyond its
    // ends (which the export refuses).
    double Wavelength() {
        const int64_t kind = Between(0, 9);
        if (kind <= 4) return 200.0 + 800.0 * std::ldexp(static_cast<double>(random_() >> 11), -53);
        if (kind <= 7) return static_cast<double>(Between(2000, 10000)) / 10.0;
        if (kind == 8) return 200.0 + 10.0 * static_cast<double>(Between(0, kEntries - 1));
        const double ends[] = {200.0,
                               1000.0,
                               std::nextafter(200.0, 0.0),
                               std::nextafter(1000.0, 2000.0),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::infinity(),
                               0.0};
        return ends[Between(0, sizeof ends / sizeof ends[0] - 1)];
    }

    // Within the table's magnitudes and a little beyond, close to an entry, or
    // any 32-bit value.
    int32_t Position(const int32_t (&table)[kEntries]) {
        const int64_t kind = Between(0, 9);
        const int64_t sign = Coin() ? 1 : -1;
        int64_t m = 0;
        if (kind <= 5) {
            int64_t low = Magnitude(table[0]);
            int64_t high = low;
            for (const int32_t entry : table) {
                if (Magnitude(entry) < low) low = Magnitude(entry);
                if (Magnitude(entry) > high) high = Magnitude(entry);
            }
            m = Between(low - 20, high + 20);
        } else if (kind <= 8) {
            m = Magnitude(table[Between(0, kEntries - 1)]) + Between(-10, 10);
        } else {
            return static_cast<int32_t>(
                Between(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        }
        const int64_t p = sign * m;
        if (p > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        if (p < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(p);
    }

private:
    std::mt19937_64 random_;
};

int Generate(unsigned long count, uint64_t seed) {
    Generator generator(seed);
    for (unsigned long n = 0; n < count; ++n) {
        int32_t table[kEntries];
        generator.Table(table);
        if (n % 2 == 0) {
            std::printf("w %016" PRIx64, BitsOf(generator.Wavelength()));
        } else {
            std::printf("p %" PRId32, generator.Position(table));
        }
        for (const int32_t entry : table) std::printf(" %" PRId32, entry);
        std::printf("\n");
    }
    return 0;
}

// One case line into its kind, its value and its table; false when it does
// not read.
bool ReadCase(char *line, char &kind, uint64_t &bits, int32_t &position, int32_t (&table)[kEntries]) {
    char *at = line;
    kind = *at++;
    char *end = nullptr;
    if (kind == 'w') {
        bits = std::strtoull(at, &end, 16);
    } else if (kind == 'p') {
        position = static_cast<int32_t>(std::strtol(at, &end, 10));
    } else {
        return false;
    }
    if (end == at) return false;
    for (int32_t &entry : table) {
        at = end;
        entry = static_cast<int32_t>(std::strtol(at, &end, 10));
        if (end == at) return false;
    }
    return true;
}

int Run(const char *path) {
    std::FILE *cases = std::fopen(path, "r");
    if (cases == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    // A case line: a kind, a value and 81 entries of at most 11 characters.
    static char line[2048];
    int number = 0;
    while (std::fgets(line, sizeof line, cases) != nullptr) {
        ++number;
        char kind = 0;
        uint64_t bits = 0;
        int32_t given = 0;
        int32_t table[kEntries];
        if (!ReadCase(line, kind, bits, given, table)) {
            std::fprintf(stderr, "case %d does not read\n", number);
            std::fclose(cases);
            return 1;
        }
        if (kind == 'w') {
            int32_t position = kUntouchedPosition;
            const int32_t answer = ZARN_WavelengthToPosition(FromBits(bits), table, &position);
            std::printf("%d w %" PRId32 " %" PRId32 "\n", number, answer, position);
        } else {
            double wavelength = FromBits(kUntouchedBits);
            const int32_t answer = ZARN_PositionToWavelength(given, table, &wavelength);
            std::printf("%d p %" PRId32 " %016" PRIx64 "\n", number, answer, BitsOf(wavelength));
        }
    }
    std::fclose(cases);
    return 0;
}

int Usage() {
    std::fputs("usage: zarnex_conversion_replay generate COUNT SEED\n"
               "       zarnex_conversion_replay run CASES-FILE\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "generate") == 0) {
        return Generate(std::strtoul(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    }
    if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
    return Usage();
}
