/* The protocol's own floor for a wavelength move, in plain C: the writes,
 * input-count polls, reads and sleeps that the command exchange prescribes,
 * in the order the library's ZARN_SetWavelength makes them, straight on the
 * port's descriptor and nothing else. The CPU it spends while it waits out a
 * move is what any implementation of the protocol spends at the least; the
 * benchmark sets the library's against it.
 *
 * Each sleep is made as the library makes it, to an absolute time on the
 * monotonic clock, so that the two differ in what the library adds around
 * the system calls, not in how they sleep. */
#include "bench/bare_polls.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

/* The prescribed intervals, in milliseconds, and the polls. */
enum {
    kAfterFirstMoveMs = 80,
    kAfterFinalMoveMs = 20,
    kStatusPauseMs = 30,
    kFirstBytePollMs = 25,
    kFirstBytePolls = 5,
    kQuietPollMs = 100,
    kQuietPollLimit = 600,
    kApproachOffset = 1200,
    kStatusCapacity = 12,
    kReachedAt = 4
};

static void sleep_ms(long ms) {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
    }
}

static int waiting(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

static int send_text(int fd, const char *text) {
    return write(fd, text, strlen(text)) > 0;
}

static void move(int fd, unsigned node, long position) {
    char text[40];
    snprintf(text, sizeof text, "%uLA%ld\rM\r", node, position);
    send_text(fd, text);
}

/* One status query: drop what waits, ask, pause, wait for the first byte
 * and then for quiet input, read. Answers 1 reached, 0 not, -1 not sent. */
static int reached(int fd, unsigned node) {
    char scratch[64];
    char reply[kStatusCapacity];
    char text[12];
    int count = waiting(fd);
    while (count > 0) {
        ssize_t got = read(fd, scratch, count < (int)sizeof scratch ? (size_t)count : sizeof scratch);
        if (got <= 0) break;
        count -= (int)got;
    }
    snprintf(text, sizeof text, "%uGST\r", node);
    if (!send_text(fd, text)) return -1;
    sleep_ms(kStatusPauseMs);
    for (int poll = 0; poll < kFirstBytePolls; ++poll) {
        int seen = waiting(fd) > 0;
        sleep_ms(kFirstBytePollMs);
        if (seen) break;
    }
    int previous = -1;
    count = 0;
    for (int poll = 1; poll <= kQuietPollLimit; ++poll) {
        sleep_ms(kQuietPollMs);
        count = waiting(fd);
        if (count < 0 || count == previous) break;
        previous = count;
    }
    ssize_t length = count > 0 ? read(fd, reply, count < kStatusCapacity ? (size_t)count : kStatusCapacity) : 0;
    return length > kReachedAt && reply[kReachedAt] != '0';
}

static int wait_until_reached(int fd, unsigned node) {
    int answer;
    while ((answer = reached(fd, node)) == 0) {
    }
    return answer == 1;
}

int bare_wavelength_move(int fd, unsigned node, long target) {
    move(fd, node, target + kApproachOffset);
    sleep_ms(kAfterFirstMoveMs);
    reached(fd, node); /* may still be of the move before, as the library's */
    int first = wait_until_reached(fd, node);
    move(fd, node, target);
    sleep_ms(kAfterFinalMoveMs);
    int final = wait_until_reached(fd, node);
    sleep_ms(kAfterFinalMoveMs);
    return first && final;
}
