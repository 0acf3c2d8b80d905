/* A program of another project, built against an installed Zarnexlib: it
 * calls both libraries, with answers that need no instrument. */
#include <stdio.h>

#include "zarnexconv.h"
#include "zarnexlib.h"

int main(void) {
    int32_t table[ZARN_TABLE_ENTRIES];
    int32_t position = 0;
    double wavelength = 0.0;
    for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) table[k] = 10000 + 1000 * k;

    if (ZARN_OpenConnection("/dev/zarnex-consumer-no-such-port") != -1) return 1;
    if (ZARN_WavelengthToPosition(345.7, table, &position) != 1 || position != 24559) return 2;
    if (ZARN_PositionToWavelength(position, table, &wavelength) != 1 || wavelength != 345.6) return 3;
    printf("consumer: 345.7 -> %d -> %.1f\n", position, wavelength);
    return 0;
}
