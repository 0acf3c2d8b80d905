// Wavelength and motor position through the calibration table. The answers
// are fixed to the last position unit and the last tenth, single-precision
// and truncation effects included, so every floating-point step is one IEEE
// operation stored into a variable of the precision it is rounded to, in the
// order written. That needs SSE arithmetic wherever the compiler could
// otherwise keep 80-bit x87 intermediates: the 32-bit Windows build is made
// with -msse2 -mfpmath=sse, and nothing is ever fused (-ffp-contract=off).
// Entries and positions are widened to 64 bits before any difference, sum or
// magnitude, so no table and no position can overflow.
#include "calibration/conversion.h"

#include <cmath>

namespace zarnex {

namespace {

constexpr double kTenth = 0.1;
constexpr double kHalf = 0.5;
constexpr float kSingleHalf = 0.5f;
constexpr int kLastEntry = kTableEntries - 1;
constexpr int kLastInterval = kLastEntry - 1;
constexpr int kLastSubStep = 100;  // the next entry's grid wavelength
constexpr int64_t kIntervalLead = 3;   // an interval starts this far below its entry's magnitude
constexpr int64_t kLowMargin = 10;     // positions this far below the first entry still count
constexpr double kFirstWavelength = kLowestWavelength;
constexpr double kLastWavelength = kHighestWavelength;
constexpr double kBelowTable = kLowestWavelength - kWavelengthStep;
constexpr double kAboveTable = kHighestWavelength + kWavelengthStep;
// The first entry's place on the grid, counted in wavelength steps from 0.
constexpr double kFirstGridStep = kLowestWavelength / kWavelengthStep;

int64_t Magnitude(int64_t x) { return x < 0 ? -x : x; }

bool MagnitudesIncrease(const int32_t *table) {
    for (int k = 0; k < kLastEntry; ++k) {
        if (Magnitude(table[k]) >= Magnitude(table[k + 1])) return false;
    }
    return true;
}

}  // namespace

int32_t WavelengthToPosition(double w, const int32_t *table) {
    const double scaled = w * kTenth;
    const double intervalReal = scaled - kFirstGridStep;
    const int16_t k = static_cast<int16_t>(intervalReal);  // 0..kLastEntry within the range

    const double gridSteps = kWavelengthStep * k;
    const double grid = kLowestWavelength + gridSteps;  // exact: whole numbers
    const double offset = w - grid;
    const double tenths = offset * 10.0;
    const int16_t j = static_cast<int16_t>(tenths);  // 0..99
    if (k == kLastEntry) return table[kLastEntry];

    const int64_t d = static_cast<int64_t>(table[k + 1]) - table[k];
    const double u = static_cast<double>(d) * static_cast<double>(kSingleHundredth);
    const double product = static_cast<double>(j) * u;
    // Truncated into 64 bits: |product| < |d|, so the sum lies inside the
    // interval for any two entries. Wherever the increment fits 16 bits (the
    // entries differ by at most 33,098 upwards or 33,100 downwards) this is
    // the same value; a 16-bit increment would wrap beyond that.
    const int64_t increment = static_cast<int64_t>(product);
    return static_cast<int32_t>(table[k] + increment);
}

double PositionToWavelength(int32_t p, const int32_t *table) {
    const int64_t m = Magnitude(p);
    if (m < Magnitude(static_cast<int64_t>(table[0]) - kLowMargin)) return kBelowTable;
    const int64_t last = Magnitude(table[kLastEntry]);
    if (m > last) return kAboveTable;

    int k = 0;
    while (k <= kLastInterval && !(Magnitude(table[k]) - kIntervalLead <= m &&
                                   m < Magnitude(table[k + 1]) - kIntervalLead)) {
        ++k;
    }
    if (k > kLastInterval) {
        // No interval holds m. With increasing magnitudes these are the few
        // magnitudes from the low limit up to 4 below the first entry, which
        // join the 200.0 of the first interval, and the last few up to the
        // last entry itself, which join the 1000.0 that ends the last one.
        // A table whose magnitudes do not increase has no such ends, and the
        // lookup keeps its starting wavelength 200.0. Searching on would read
        // past the 81 entries.
        const bool highGap = m >= last - kIntervalLead && MagnitudesIncrease(table);
        return highGap ? kLastWavelength : kFirstWavelength;
    }

    const double baseSteps = kWavelengthStep * k;
    const double base = kLowestWavelength + baseSteps;  // exact: whole numbers
    const float lo = static_cast<float>(static_cast<double>(Magnitude(table[k])));
    const double span = static_cast<double>(Magnitude(table[k + 1])) - static_cast<double>(lo);
    const double stepReal = span * static_cast<double>(kSingleHundredth);
    const float step = static_cast<float>(stepReal);
    const float half = step * kSingleHalf;  // exact
    const float v = static_cast<float>(static_cast<double>(m));

    const double loD = lo;
    const double stepD = step;
    const double halfD = half;
    const double vD = v;
    for (int j = 0; j <= kLastSubStep; ++j) {
        // Sub-step j takes the single-precision magnitudes from half a step
        // below it (inclusive) to half a step above it (exclusive).
        const double jD = static_cast<double>(j);
        const double at = jD * stepD;
        const double centre = at + loD;
        const double lower = centre - halfD;
        if (lower > vD) continue;
        const double jMid = jD + kHalf;
        const double mid = jMid * stepD;
        const double upper = mid + loD;
        if (upper > vD) {
            const double fraction = jD * kTenth;
            const double wavelength = base + fraction;
            return RoundToDecimals(wavelength, 1);
        }
    }
    // Below lo - half, or, above 2^24, between sub-steps that single
    // precision cannot tell apart.
    return base;
}

double RoundToDecimals(double x, uint32_t n) {
    const double p = std::pow(10.0, static_cast<double>(n));
    const double y = x * p;
    double r;
    if (y >= 0.0) {
        const double raised = y + kHalf;
        r = std::floor(raised);
    } else {
        const double lowered = y - kHalf;
        r = std::ceil(lowered);
    }
    const double result = r / p;
    return result;
}

}  // namespace zarnex
