/* A client as Visual Studio links one, against the package's .lib import
 * libraries, built here by clang for the MSVC target and linked by lld with
 * no Microsoft library at all: no C runtime, an entry point of its own, and
 * kernel32 through an import library the test makes of the three calls it
 * needs. Its x86 build references the decorated symbols of a 32-bit MSVC
 * caller (__imp__ZARN_OpenConnection@4), which the .lib must map to the DLL's
 * plain names, or Windows does not start the program at all.
 *
 * It does what the package's README.txt example does, and prints the same
 * last line, then checks a few answers that arrive through the arguments of
 * each kind (a handle, a node, a double, a table), so that a calling
 * convention that does not match shows. Exit status: the count of failed
 * checks. ZARNEX_PORT names the port, for instance "COM83". */
#include "zarnexconv.h"
#include "zarnexlib.h"

typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long length,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int status);

/* The C runtime defines it for every program that uses floating point, and
 * the MSVC target's code refers to it. */
int _fltused = 1;

static const unsigned long kStandardOutput = (unsigned long)-11;
static unsigned int failed = 0;

static void Write(const char *text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(kStandardOutput), text, length, &written, 0);
}

static void WriteNumber(int32_t value) {
    char digits[12];
    int at = 11;
    /* Unsigned, so that the lowest 32-bit value has a magnitude too; in 32
     * bits, since 64-bit division would call the C runtime. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) digits[--at] = '-';
    Write(digits + at);
}

static void Check(int passed, const char *what) {
    if (!passed) ++failed;
    Write(passed ? "ok   " : "FAIL ");
    Write(what);
    Write("\n");
}

void __stdcall Start(void) {
    int32_t table[ZARN_TABLE_ENTRIES];
    int32_t identifier = 0;
    int32_t position = 0;
    int16_t read;
    double wavelength;
    int32_t port = ZARN_OpenConnection(ZARNEX_PORT);
    if (port < 0) {
        Check(0, "ZARN_OpenConnection(" ZARNEX_PORT ") answers a handle");
        ExitProcess(failed);
    }
    read = ZARN_GetDeviceData(port, 1, table, &identifier);
    Check(read == 1, "ZARN_GetDeviceData answers 1");
    Check(ZARN_SetWavelength(port, 256, 500.0, table) == -2, "ZARN_SetWavelength to node 256 answers -2");
    Check(ZARN_SetWavelength(port, 1, 1000.5, table) == -3, "ZARN_SetWavelength to 1000.5 answers -3");
    wavelength = ZARN_GetWavelength(port, 1, 0);
    Check(wavelength != wavelength, "ZARN_GetWavelength without a table answers NaN");
    Check(ZARN_CloseConnection(port) == 1, "ZARN_CloseConnection answers 1");
    Check(ZARN_WavelengthToPosition(1000.5, table, &position) == -3, "ZARN_WavelengthToPosition(1000.5) answers -3");
    Check(ZARN_WavelengthToPosition(532.0, table, &position) == 1, "ZARN_WavelengthToPosition(532.0) answers 1");
    Check(ZARN_PositionToWavelength(position, table, &wavelength) == 1 && wavelength == 532.0,
          "that position reads back as 532.0");
    Write("instrument ");
    WriteNumber(identifier);
    Write(": 532.0 is position ");
    WriteNumber(position);
    Write("\n");
    ExitProcess(failed);
}
