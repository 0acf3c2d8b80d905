// The conversion cases whose answers are known to the bit, run through the
// DLL's wavelength exports so that the arithmetic is the one compiled for
// Windows. The table is the caller's, so every case brings its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarnexlib.h"

namespace zarnex::wintest {

// Tables of the form T[k] = sign * (first + step * k).
struct TableForm {
    int32_t first;
    int32_t step;
    int32_t sign;
};

inline constexpr TableForm kTenThousandBy1000{10000, 1000, 1};
inline constexpr TableForm kTenThousandBy400{10000, 400, 1};
inline constexpr TableForm kNegativeBy1000{10000, 1000, -1};
inline constexpr TableForm kTwentyThousandBy1234{20000, 1234, 1};
// Magnitudes above 2^24, where single precision has a spacing of 16.
inline constexpr TableForm kBeyondSingleBy36{205607273, 36, 1};

void FillTable(const TableForm &form, int32_t (&table)[ZARN_TABLE_ENTRIES]);

// A wavelength move: the position the move must end at, and the wavelength
// that position reads back as (0 where the read-back is not a known case).
struct ForwardCase {
    TableForm table;
    double wavelength;
    int32_t position;
    double readBack;
};

// A raw position and the wavelength it reads as.
struct InverseCase {
    TableForm table;
    int32_t position;
    double wavelength;
};

extern const ForwardCase kForwardCases[];
extern const size_t kForwardCaseCount;
extern const InverseCase kInverseCases[];
extern const size_t kInverseCaseCount;

}  // namespace zarnex::wintest
