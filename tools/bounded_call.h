// A library call that may not end on its own, run where the tool can give
// up on it: a wavelength move waits for as long as the controller does not
// report the position reached, and the library cannot be stopped from inside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "session.h"

namespace zarnex::tool {

// Runs `call` on a thread of its own and answers its result. Shows `what`
// and the time so far on a terminal. When `timeoutS` has passed first, or
// client::kLongestLibraryMoveS (before the library's "Timeout" message can
// come), the tool closes the port and exits with status 1, saying that the
// motor may still be moving; a second stop signal does the same at once.
int32_t RunBounded(Session &session, const std::string &what, double timeoutS, std::function<int32_t()> call);

}  // namespace zarnex::tool
