#include "conversion_cases.h"

namespace zarnex::wintest {

void FillTable(const TableForm &form, int32_t (&table)[ZARN_TABLE_ENTRIES]) {
    for (int32_t k = 0; k < ZARN_TABLE_ENTRIES; ++k) table[k] = form.sign * (form.first + form.step * k);
}

// Where the single-precision constant 0.01 and the truncations move a result
// by one position or one tenth, x87 arithmetic with its 80-bit intermediates
// would give the neighbour.
const ForwardCase kForwardCases[] = {
    {kTenThousandBy1000, 200.0, 10000, 200.0},
    {kTenThousandBy1000, 200.1, 10000, 200.0},   // (200.1 - 200) * 10 lies just below 1
    {kTenThousandBy1000, 205.0, 10499, 205.0},   // increment 499, not 500
    {kTenThousandBy1000, 345.6, 24559, 345.6},
    {kTenThousandBy1000, 345.7, 24559, 345.6},   // j one low: comes back a tenth lower
    {kTenThousandBy1000, 999.9, 89979, 999.8},
    {kTenThousandBy1000, 1000.0, 90000, 0.0},    // T[80] itself
    {kNegativeBy1000, 205.0, -10499, 205.0},
    {kTwentyThousandBy1234, 203.6, 20431, 0.0},
    {kTwentyThousandBy1234, 203.7, 20444, 203.6},
};
const size_t kForwardCaseCount = sizeof kForwardCases / sizeof kForwardCases[0];

const InverseCase kInverseCases[] = {
    {kTenThousandBy1000, 9989, 190.0},       // below |T[0] - 10|
    {kTenThousandBy1000, 90001, 1010.0},     // above |T[80]|
    {kTenThousandBy1000, 9997, 200.0},
    {kTenThousandBy1000, 10000, 200.0},
    {kTenThousandBy1000, 10004, 200.0},
    {kTenThousandBy1000, 10005, 200.1},      // half-way between sub-steps goes up
    {kTenThousandBy1000, 10499, 205.0},
    {kTenThousandBy1000, 24559, 345.6},
    {kTenThousandBy1000, -24559, 345.6},     // only the magnitude counts
    {kTenThousandBy1000, 10995, 210.0},      // interval 0, sub-step 100
    {kTenThousandBy1000, 89996, 1000.0},
    {kTenThousandBy400, 9998, 200.0},        // exactly lo - half
    {kTenThousandBy400, 9997, 200.0},        // below lo - half: the interval's base
    {kTenThousandBy400, 10002, 200.1},
    {kNegativeBy1000, -10000, 190.0},        // threshold |-10000 - 10| = 10010
    {kNegativeBy1000, -10009, 190.0},
    {kNegativeBy1000, -10010, 200.1},
    {kNegativeBy1000, -10499, 205.0},
    {kTwentyThousandBy1234, 20006, 200.0},
    {kTwentyThousandBy1234, 20007, 200.1},
    {kTwentyThousandBy1234, 20444, 203.6},
    {kBeyondSingleBy36, 205607300, 205.5},
    {kBeyondSingleBy36, 205607301, 205.5},
    {kBeyondSingleBy36, 205607302, 205.5},
    {kBeyondSingleBy36, 205607303, 205.5},
    {kBeyondSingleBy36, 205607304, 205.5},
    {kBeyondSingleBy36, 205607305, 200.0},   // rounds to 205607312, which no sub-step takes
    {kBeyondSingleBy36, 205607306, 210.0},   // interval 1
};
const size_t kInverseCaseCount = sizeof kInverseCases / sizeof kInverseCases[0];

}  // namespace zarnex::wintest
