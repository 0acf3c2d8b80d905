// The library's resources over many calls, through the shipped shared object:
// the port is the only one it takes, and nothing is allocated in an export.
//
// The allocation counter replaces malloc and its kin in this program, so the
// library's calls and the C and C++ libraries' calls on its behalf are all
// counted; only the calling thread counts, so the controller played on
// another thread is not. The sanitizer builds replace malloc themselves and
// leave this program out.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "scripted_controller.h"
#include "zarnexlib.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

thread_local bool counting = false;
thread_local long heapCalls = 0;

void Count() {
    if (counting) ++heapCalls;
}

}  // namespace

extern "C" {
void *malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size) {
    Count();
    return __libc_realloc(pointer, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void *memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **pointer, size_t alignment, size_t size) {
    Count();
    *pointer = __libc_memalign(alignment, size);
    return *pointer != nullptr ? 0 : 12;  // ENOMEM
}
}

namespace {

// Heap calls that `call` made on this thread.
long HeapCallsOf(const std::function<void()> &call) {
    heapCalls = 0;
    counting = true;
    call();
    counting = false;
    return heapCalls;
}

int OpenDescriptors() {
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

TEST(Resources, TenThousandOpenRoundsLeaveNoDescriptor) {
    PtyPeer peer;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zarnex-resource-" + std::to_string(getpid()));
    std::ofstream(file) << "not a serial port\n";
    const int before = OpenDescriptors();
    ASSERT_GT(before, 0);
    int failures = 0;
    for (int round = 0; round < 10000 && failures == 0; ++round) {
        const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
        failures += port < 0;
        failures += ZARN_OpenConnection(peer.Path().c_str()) != -1;  // busy
        failures += ZARN_OpenConnection("/dev/zarnex-no-such-port") != -1;
        failures += ZARN_OpenConnection(file.c_str()) != -1;  // no terminal
        failures += ZARN_OpenConnection(nullptr) != -1;
        failures += ZARN_CloseConnection(port) != 1;
        failures += ZARN_CloseConnection(port) != -1;  // closed already
        if (failures > 0) ADD_FAILURE() << "round " << round;
    }
    EXPECT_EQ(OpenDescriptors(), before);
    std::filesystem::remove(file);
}

TEST(Resources, NoExportAllocatesAfterTheOpen) {
    // Standard output gets its buffer on its first write; that is the C
    // library's, once for the process, and not the library's.
    std::fputs("resource test: warming up standard output\n", stdout);
    std::fflush(stdout);

    PtyPeer peer;
    ScriptedController controller(peer);
    int32_t port = -1;
    EXPECT_EQ(HeapCallsOf([&] { port = ZARN_OpenConnection(peer.Path().c_str()); }), 0) << "ZARN_OpenConnection";
    ASSERT_GE(port, 0);
    int32_t table[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 0;
    const struct {
        const char *name;
        std::function<bool()> call;
    } calls[] = {
        {"ZARN_GetDeviceData", [&] { return ZARN_GetDeviceData(port, 1, table, &identifier) == 1; }},
        {"ZARN_GetDeviceData with its warning", [&] { return ZARN_GetDeviceData(-1, 1, table, &identifier) == -2; }},
        {"ZARN_RunReferenceSequence", [&] { return ZARN_RunReferenceSequence(port, 1) == 1; }},
        {"ZARN_HomingRunActive", [&] { return ZARN_HomingRunActive(port, 1) == 0; }},
        {"ZARN_SetPosition", [&] { return ZARN_SetPosition(port, 1, 5000) == 1; }},
        {"ZARN_PositionReached", [&] { return ZARN_PositionReached(port, 1) == 1; }},
        {"ZARN_GetPosition", [&] { return ZARN_GetPosition(port, 1) == 5000; }},
        {"ZARN_SetWavelength", [&] { return ZARN_SetWavelength(port, 1, 345.7, table) == 1; }},
        {"ZARN_GetWavelength", [&] { return ZARN_GetWavelength(port, 1, table) == 345.6; }},
        {"ZARN_SetWavelength refused", [&] { return ZARN_SetWavelength(port, 300, 500.0, table) == -2; }},
        {"ZARN_CloseConnection", [&] { return ZARN_CloseConnection(port) == 1; }},
        {"ZARN_OpenConnection refused", [&] { return ZARN_OpenConnection("/dev/zarnex-no-such-port") == -1; }},
    };
    for (const auto &c : calls) {
        bool answered = false;
        EXPECT_EQ(HeapCallsOf([&] { answered = c.call(); }), 0) << c.name;
        EXPECT_TRUE(answered) << c.name << " did not answer as expected";
    }
}

// The counter counts: a heap call on this thread is seen.
TEST(Resources, CounterSeesAHeapCall) {
    EXPECT_GE(HeapCallsOf([] { std::free(std::malloc(16)); }), 1);
    EXPECT_GE(HeapCallsOf([] { delete new std::string(100, 'x'); }), 1);
}

}  // namespace
