// The conversion cases through the exports: a wavelength move must end at
// the case's position, and a raw position must read back as the case's
// wavelength, to the bit.
#include "check.h"
#include "conversion_cases.h"
#include "groups.h"

namespace zarnex::wintest {

namespace {

int32_t OpenOrReport(const Exports &zarn, const char *portName) {
    const int32_t port = zarn.OpenConnection(portName);
    CheckOpened(portName, port);
    return port;
}

void CheckReadBack(const Exports &zarn, int32_t port, const int32_t (&table)[ZARN_TABLE_ENTRIES], int32_t position,
                   double expected) {
    const double wavelength = zarn.GetWavelength(port, 1, table);
    if (!Check(Bits(wavelength) == Bits(expected), "position %d reads as %.17g (expected %.17g)",
               static_cast<int>(position), wavelength, expected)) {
        Note("the controller reports position %d", static_cast<int>(zarn.GetPosition(port, 1)));
    }
}

}  // namespace

void RunForwardCases(const Exports &zarn, const char *portName, unsigned slice, unsigned slices) {
    const int32_t port = OpenOrReport(zarn, portName);
    if (port < 0) return;
    for (size_t i = slice; i < kForwardCaseCount; i += slices) {
        const ForwardCase &c = kForwardCases[i];
        int32_t table[ZARN_TABLE_ENTRIES];
        FillTable(c.table, table);
        const int16_t answer = zarn.SetWavelength(port, 1, c.wavelength, table);
        const int32_t position = zarn.GetPosition(port, 1);
        Check(answer == 1 && position == c.position, "%.17g with T[k] = %d * (%d + %d k) moves to %d (expected %d; answer %d)",
              c.wavelength, static_cast<int>(c.table.sign), static_cast<int>(c.table.first),
              static_cast<int>(c.table.step), static_cast<int>(position), static_cast<int>(c.position),
              static_cast<int>(answer));
        if (c.readBack != 0.0) CheckReadBack(zarn, port, table, position, c.readBack);
    }
    zarn.CloseConnection(port);
}

void RunInverseCases(const Exports &zarn, const char *portName, unsigned slice, unsigned slices) {
    const int32_t port = OpenOrReport(zarn, portName);
    if (port < 0) return;
    for (size_t i = slice; i < kInverseCaseCount; i += slices) {
        const InverseCase &c = kInverseCases[i];
        int32_t table[ZARN_TABLE_ENTRIES];
        FillTable(c.table, table);
        if (!Check(zarn.SetPosition(port, 1, c.position) == 1 && AwaitReached(zarn, port),
                   "the move to %d ends", static_cast<int>(c.position))) {
            continue;
        }
        CheckReadBack(zarn, port, table, c.position, c.wavelength);
    }
    zarn.CloseConnection(port);
}

}  // namespace zarnex::wintest
