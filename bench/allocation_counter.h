// Counts every heap allocation of the process: malloc and its kin are
// replaced in the benchmark program, so allocations made anywhere (the
// library, the C++ runtime, the C library) are seen, C++ new included.
#pragma once

#include <cstdint>

namespace zarnex::bench {

// Allocations so far, all threads together.
uint64_t AllocationCount();

}  // namespace zarnex::bench
