// The protocol's own floor for a wavelength move, in plain C (bare_polls.c):
// the prescribed writes, input-count polls and sleeps alone.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes the wavelength move to `target`, the converted position, on the port
// descriptor `fd` of a line that the library opened, exactly as
// ZARN_SetWavelength makes it: the move 1200 above, 80 ms, a status query,
// the first wait, the move to the target, 20 ms, the second wait, 20 ms.
// Answers 1 when both waits saw the position reached.
int bare_wavelength_move(int fd, unsigned node, long target);

#ifdef __cplusplus
}
#endif
