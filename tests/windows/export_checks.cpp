// The DLL's exports as an application binds them, by name or by ordinal, and
// the argument checks that answer before the library touches any port. A
// wrong calling convention or argument width would show here first: a
// uint16_t node and a double travel between 32-bit stack slots.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "check.h"
#include "groups.h"

namespace zarnex::wintest {

namespace {

void CheckNamesAndOrdinals(HMODULE module) {
    for (const ExportSlot &slot : kExportSlots) {
        const FARPROC byName = GetProcAddress(module, slot.name);
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(slot.ordinal));
        Check(byName != nullptr && byName == byOrdinal, "%s is ordinal %u", slot.name,
              static_cast<unsigned>(slot.ordinal));
    }
    // Ordinal 0 and 22 lie outside the table; 3 to 9 and 16 to 19 are empty.
    for (WORD ordinal = 0; ordinal <= 22; ++ordinal) {
        bool used = false;
        for (const ExportSlot &slot : kExportSlots) used |= slot.ordinal == ordinal;
        if (used) continue;
        Check(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) == nullptr, "ordinal %u carries nothing",
              static_cast<unsigned>(ordinal));
    }
    // The names are plain: neither the __stdcall decoration nor the entry
    // point are exported.
    for (const char *name : {"ZARN_OpenConnection@4", "_ZARN_OpenConnection@4", "_ZARN_OpenConnection", "DllMain"}) {
        Check(GetProcAddress(module, name) == nullptr, "no export named %s", name);
    }
}

void CheckRefusedArguments(const Exports &zarn) {
    int32_t table[ZARN_TABLE_ENTRIES] = {};
    for (int32_t k = 0; k < ZARN_TABLE_ENTRIES; ++k) table[k] = 10000 + 1000 * k;
    const int32_t unopened = 0x7FFC;  // a handle no call may reach: each case is refused first
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct WavelengthCase {
        int32_t port;
        uint16_t node;
        double wavelength;
        const int32_t *table;
        int16_t expected;
    };
    const WavelengthCase cases[] = {
        {-1, 300, nan, nullptr, -1},          // the handle is tested first
        {unopened, 300, 500.0, table, -2},
        {unopened, 65535, 500.0, table, -2},
        {unopened, 255, 199.99, table, -3},
        {unopened, 255, 1000.01, table, -3},
        {unopened, 1, nan, table, -3},
        {unopened, 1, -std::numeric_limits<double>::infinity(), table, -3},
        {unopened, 1, 500.0, nullptr, -4},
    };
    for (const WavelengthCase &c : cases) {
        const int16_t answer = zarn.SetWavelength(c.port, c.node, c.wavelength, c.table);
        Check(answer == c.expected, "ZARN_SetWavelength(%d, %u, %g, %s) answers %d (expected %d)",
              static_cast<int>(c.port), static_cast<unsigned>(c.node), c.wavelength,
              c.table != nullptr ? "table" : "null", static_cast<int>(answer), static_cast<int>(c.expected));
    }

    Check(zarn.OpenConnection(nullptr) == -1, "ZARN_OpenConnection(null) answers -1");
    Check(zarn.OpenConnection("COM199") == -1, "ZARN_OpenConnection of a port that does not exist answers -1");
    // A name too long for a Windows path is refused before the system sees it.
    char longName[400];
    std::memset(longName, 'A', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';
    Check(zarn.OpenConnection(longName) == -1, "ZARN_OpenConnection of a 399-character name answers -1");

    int32_t identifier = 0;
    Check(zarn.GetDeviceData(unopened, 1, nullptr, &identifier) == -4, "ZARN_GetDeviceData without a table answers -4");
    Check(zarn.GetDeviceData(unopened, 1, table, nullptr) == -4,
          "ZARN_GetDeviceData without an identifier answers -4");
    Check(std::isnan(zarn.GetWavelength(unopened, 1, nullptr)), "ZARN_GetWavelength without a table answers NaN");
}

}  // namespace

void RunExportChecks(HMODULE module, const Exports &zarn) {
    CheckNamesAndOrdinals(module);
    CheckRefusedArguments(zarn);
}

}  // namespace zarnex::wintest
