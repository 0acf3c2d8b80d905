/*
 * Runs a simulator as a child process and reads its CPU use from /proc. Start spawns the program
 * with its standard output on a pipe and takes the first line printed there as the device path,
 * which OpenOrSay then hands to the library. The process id ties the methods together: Cpu and
 * Stop leave the system alone while it is negative, and the destructor stops a child still
 * running.
 */
#include "bench/sim_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zarnexlib.h"

extern char **environ;

namespace zarnex::bench {

namespace {

// How long a starting simulator may take to print its device path.
constexpr int kStartTimeoutMs = 10000;

}  // namespace

SimProcess::~SimProcess() { Stop(); }

bool StartOrSay(SimProcess &sim, const std::string &program, const std::vector<std::string> &arguments) {
    std::string error;
    if (sim.Start(program, arguments, error)) return true;
    std::fprintf(stderr, "zarnex-bench: %s\n", error.c_str());
    return false;
}

int32_t OpenOrSay(const SimProcess &sim) {
    const int32_t port = ZARN_OpenConnection(sim.DevicePath().c_str());
    if (port < 0) std::fprintf(stderr, "zarnex-bench: cannot open %s\n", sim.DevicePath().c_str());
    return port;
}

bool SimProcess::Start(const std::string &program, const std::vector<std::string> &arguments, std::string &error) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes onto its
    // standard output does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read reports end of file if the child exits before it
    // prints a line, instead of poll waiting out the timeout.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        pid_ = -1;
        error = program + ": " + std::strerror(spawned);
        return false;
    }
    std::string line;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // The timeout applies to each byte waited for, not to the line as a whole.
        if (poll(&p, 1, kStartTimeoutMs) <= 0) break;
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    close(out[0]);
    if (line.empty()) {
        error = program + " printed no device path";
        Stop();
        return false;
    }
    devicePath_ = line;
    return true;
}

CpuUsage SimProcess::Cpu() const {
    CpuUsage usage;
    if (pid_ < 0) return usage;
    // /proc/PID/stat: the command name in parentheses may hold spaces, so the
    // fields are counted from its closing parenthesis; utime and stime are
    // fields 14 and 15.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos) {
        // Skips the parenthesis and the space after it, so the first word read is field 3: for "12
        // (a b) S 1" that is "S".
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) usage.ticks += std::stoull(field);
        }
    }
    // Nanoseconds on a CPU, per thread: the first field of each schedstat.
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    if (DIR *dir = opendir(tasks.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            uint64_t ns = 0;
            // A thread that ended since the directory was read gives no number and adds nothing.
            if (schedstat >> ns) usage.nanoseconds += ns;
        }
        closedir(dir);
    }
    return usage;
}

void SimProcess::Stop() {
    // kill takes -1 as every process that the caller may signal, so a second Stop must return
    // here.
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child so that no zombie remains; a signal that interrupts the wait only repeats
    // it.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    devicePath_.clear();
}

long TicksPerSecond() { return sysconf(_SC_CLK_TCK); }

}  // namespace zarnex::bench
