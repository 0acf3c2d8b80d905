/*
 * Defines the C allocation functions in the program itself, so that calls from other libraries
 * bind here too; one shared counter gathers the requests, and AllocationCount reads it at any
 * time.
 */
#include "bench/allocation_counter.h"

#include <cerrno>
#include <cstddef>
#include <atomic>

// glibc's own allocator under its internal names; the replacements below
// count and hand on.
extern "C" {
void *__libc_malloc(std::size_t size);
void __libc_free(void *pointer);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<uint64_t> allocations{0};

// Relaxed order is enough, as the atomic add loses no increment and the total guards no other
// memory. Nothing here may allocate, or malloc would call itself without end.
void Count() { allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

namespace zarnex::bench {

uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace zarnex::bench

extern "C" {

void *malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}

void free(void *pointer) { __libc_free(pointer); }

void *calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}

// Counts once per call, even where the block is resized in place.
void *realloc(void *pointer, std::size_t size) {
    Count();
    return __libc_realloc(pointer, size);
}

void *memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, std::size_t alignment, std::size_t size) {
    Count();
    void *pointer = __libc_memalign(alignment, size);
    // The error is the return value, and *result keeps its old value.
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

}  // extern "C"
