// Wavelength-position conversions, checked to the bit on tables whose
// single-precision and truncation effects are worked out: most cases are ones
// that the scale q, a tenth index one low or a magnitude rounded to single
// precision moves by one position unit or one tenth.
#include "calibration/conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace zarnex {
namespace {

using Table = std::array<int32_t, kTableEntries>;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// T[k] = first + spacing * k.
Table Linear(int32_t first, int32_t spacing) {
    Table t{};
    for (int k = 0; k < kTableEntries; ++k) t[k] = first + spacing * k;
    return t;
}

struct Forward {
    double w;
    int32_t position;
};

struct Inverse {
    int32_t p;
    double wavelength;
};

void ExpectForward(const int32_t *table, std::initializer_list<Forward> cases) {
    for (const Forward &c : cases) {
        EXPECT_EQ(WavelengthToPosition(c.w, table), c.position) << "w = " << testing::PrintToString(c.w);
    }
}

// Exact comparison: every answer is a particular double.
void ExpectInverse(const int32_t *table, std::initializer_list<Inverse> cases) {
    for (const Inverse &c : cases) {
        EXPECT_EQ(PositionToWavelength(c.p, table), c.wavelength) << "p = " << c.p;
    }
}

// The table of most cases: step 10.0 and half 5.0 in every interval.
const Table kThousands = Linear(10000, 1000);

TEST(ConversionTest, ScaleIsTheSingleNearestAHundredth) {
    EXPECT_EQ(std::bit_cast<uint32_t>(kSingleHundredth), 0x3C23D70Au);
    EXPECT_EQ(static_cast<double>(kSingleHundredth), 0.009999999776482582);
}

TEST(ConversionTest, ThousandsTableForward) {
    ExpectForward(kThousands.data(), {
        {200.0, 10000},
        {200.1, 10000},  // (200.1 - 200) * 10 is just below 1
        {205.0, 10499},  // 50 * 1000 * q is just below 500
        {345.6, 24559},
        {345.7, 24559},  // j is 56 here too
        {999.9, 89979},
        {std::nextafter(1000.0, 0.0), 90000},  // interval index 80 as for 1000 itself
        {1000.0, 90000},
    });
}

TEST(ConversionTest, ThousandsTableInverse) {
    ExpectInverse(kThousands.data(), {
        {9989, 190.0},
        {9990, 200.0}, {9996, 200.0},  // below the first interval, which starts at 9997
        {9997, 200.0}, {10000, 200.0}, {10004, 200.0},
        {10005, 200.1},  // half-way between sub-steps belongs to the upper one
        {10499, 205.0},
        {24559, 345.6}, {-24559, 345.6},
        {10995, 210.0},  // lo - half of interval 1, but still in interval 0 at j = 100
        {89996, 1000.0},  // interval 79, j = 100
        {89997, 1000.0}, {90000, 1000.0}, {-90000, 1000.0},  // past the last interval
        {90001, 1010.0},
        {kMax32, 1010.0},
        {kMin32, 1010.0},  // its magnitude 2^31 lies above the table
    });
}

TEST(ConversionTest, ThereAndBackLosesATenthWhereJComesOutLow) {
    const struct {
        double w;
        int32_t position;
        double back;
    } cases[] = {
        {205.0, 10499, 205.0},
        {345.7, 24559, 345.6},
        {999.9, 89979, 999.8},
    };
    for (const auto &c : cases) {
        const int32_t position = WavelengthToPosition(c.w, kThousands.data());
        EXPECT_EQ(position, c.position) << "w = " << c.w;
        EXPECT_EQ(PositionToWavelength(position, kThousands.data()), c.back) << "w = " << c.w;
    }
}

TEST(ConversionTest, FourHundredsTableStartsBelowTheFirstSubStep) {
    const Table t = Linear(10000, 400);  // step 4.0, half 2.0
    ExpectInverse(t.data(), {
        {9998, 200.0},  // exactly lo - half: sub-step 0
        {9997, 200.0},  // interval 0, but below every sub-step
        {10002, 200.1},
    });
}

TEST(ConversionTest, NegativeTableUsesSignsForwardAndMagnitudesBack) {
    const Table t = Linear(-10000, -1000);
    ExpectForward(t.data(), {{205.0, -10499}});
    ExpectInverse(t.data(), {
        {-10000, 190.0},  // the low limit is |T[0] - 10| = 10010
        {-10009, 190.0},
        {-10010, 200.1},
        {-10499, 205.0},
    });
}

TEST(ConversionTest, StepRoundedUpToSingleDecidesTheSubStep) {
    const Table t = Linear(20000, 1234);  // step 12.34000015258789, half 6.170000076293945
    ExpectForward(t.data(), {{203.6, 20431}, {203.7, 20444}});
    ExpectInverse(t.data(), {{20006, 200.0}, {20007, 200.1}, {20444, 203.6}});

    // Step 1.1200000047683716, above 1.12: sub-step 12 ends just above 10014,
    // where the double step 1.1199999749660492 would end just below it.
    const Table fine = Linear(10000, 112);
    ExpectInverse(fine.data(), {{10014, 201.2}});
}

TEST(ConversionTest, MagnitudesAboveTwoToTheTwentyFourLoseTheirLastBits) {
    const Table t = Linear(205607273, 36);  // lo 205607280, single spacing 16
    ExpectInverse(t.data(), {
        {205607300, 205.5}, {205607302, 205.5}, {205607304, 205.5},
        {205607305, 200.0},  // rounds to 205607312, beyond every sub-step
        {205607306, 210.0},  // interval 1
    });
}

TEST(ConversionTest, RoundToDecimalsRoundsHalvesAwayFromZero) {
    const struct {
        double x;
        uint32_t n;
        double rounded;
    } cases[] = {
        {2.25, 1, 2.3}, {-2.25, 1, -2.3}, {0.05, 1, 0.1}, {200.0, 1, 200.0},
        {2.5, 0, 3.0}, {-0.125, 2, -0.13},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RoundToDecimals(c.x, c.n), c.rounded) << c.x << " to " << c.n;
    }
}

// Entries further apart than a 16-bit increment can span: the position stays
// inside the interval, and at the 16-bit limits it is the 16-bit increment.
TEST(ConversionTest, IncrementBeyondSixteenBitsStaysInsideTheInterval) {
    const struct {
        int32_t first;
        int32_t second;
        double w;
        int32_t position;
    } cases[] = {
        {10000, 10000 + 33098, 209.9, 10000 + 32767},  // largest 16-bit increment
        {10000, 10000 - 33100, 209.9, 10000 - 32768},  // smallest 16-bit increment
        {10000, 10000 + 33099, 209.9, 10000 + 32768},
        {10000, 110000, 205.0, 59999},
        {10000, -90000, 205.0, -39999},
        {kMin32, kMax32, 209.9, 2104533879},
        {kMax32, kMin32, 205.0, 48},
    };
    for (const auto &c : cases) {
        Table t = kThousands;
        t[0] = c.first;
        t[1] = c.second;
        EXPECT_EQ(WavelengthToPosition(c.w, t.data()), c.position) << c.first << " to " << c.second;
    }
}

TEST(ConversionTest, MostNegativeEntryHasMagnitudeTwoToTheThirtyOne) {
    Table last = kThousands;
    last[80] = kMin32;
    ExpectForward(last.data(), {{995.0, 89000 - 1073786299}});  // T[80] - T[79] needs 33 bits
    ExpectInverse(last.data(), {
        {kMin32, 1000.0}, {kMax32, 1000.0},  // past the last interval, not above the table
        {90000, 990.0},
    });

    Table first = kThousands;
    first[0] = kMin32;  // low limit 2^31 + 10: every position lies below it
    ExpectInverse(first.data(), {{kMin32, 190.0}, {kMax32, 190.0}, {50000, 190.0}});
}

// A flat table: no interval holds anything, and with magnitudes that do not
// increase there is no high gap either. The entries that follow it would hold
// both positions (as 1010.9) if the search went on past T[80].
TEST(ConversionTest, FlatTableAnswersWithoutReadingPastTheLastEntry) {
    std::array<int32_t, kTableEntries + 2> memory{};
    memory.fill(10000);
    memory[kTableEntries] = 9000;
    memory[kTableEntries + 1] = 20000;
    ExpectInverse(memory.data(), {
        {9995, 200.0},
        {9998, 200.0},  // within 3 of the last entry, which is no end of an interval
    });
}

}  // namespace
}  // namespace zarnex
