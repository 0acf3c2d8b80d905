/*
 * Runs programs as child processes for the tests and hands back their output and exit status.
 * RunProgram and RunToolOnTerminal see a child through to its end, while Start returns at once
 * with a process id and two pipe ends, which the caller may pass to ReadLines and
 * StillRunningAfter and at last to Finish, which reaps the child and closes the pipes. When the
 * tests run as root, a child can be made to run as an unprivileged user, from copies of the
 * programs that user can reach. A status of -1 stands for a child that did not exit by itself, 126
 * for one that could not change user and 127 for one that could not be executed.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The pointers lead into `program` and `args`, so both have to outlive the result. execv takes
// non-const pointers but does not write through them, and needs the null at the end.
std::vector<char *> Argv(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In a child: become the other user, or end.
void BecomeOtherUser() {
    // Only root can change its ids; for anyone else the child stays the same user, which matches
    // what OtherUser returns.
    if (geteuid() != 0) return;
    // The order matters: once the user id is given up, the right to change groups is gone too.
    // Real, effective and saved ids are all set, so that the child cannot switch back.
    if (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(126);
    }
}

// Collects both pipes until both are closed.
void Collect(int out, int err, std::string &outText, std::string &errText) {
    // Both pipes are watched at once, because a child blocked on a full error pipe would never
    // close the output pipe being waited for.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string *sinks[2] = {&outText, &errText};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hangup without data also sets revents, and the read below then returns 0 and ends
            // that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // End of file comes only when every copy of the write end is closed, the parent's
                // own included. poll skips a negative descriptor, so the other pipe is still
                // served.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The other user may not be able to reach the build tree (a checkout under
// /root, which is 0700), so it runs copies of the programs, and of the
// libraries the tool loads, from a directory of their own that everyone can
// read. Removed when the test program ends.
class CopiesForOtherUser {
public:
    CopiesForOtherUser() {
        char dir[] = "/tmp/zarnex-other-user.XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        // mkdtemp makes the directory for its owner alone; the other user has to be able to enter
        // it.
        chmod(dir, 0755);
        dir_ = dir;
        const std::filesystem::path libraries = ZARNEX_LIBRARY_DIR;
        for (const char *library : {"libzarnexlib.so.1", "libzarnexconv.so.1"}) Copy(libraries / library);
    }
    ~CopiesForOtherUser() {
        // The error code keeps remove_all from throwing out of a destructor.
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // The copy of `program`, made once.
    std::string Program(const std::string &program) {
        return Copy(program);
    }
    const std::string &Dir() const { return dir_; }

private:
    // Copies are told apart by file name alone: a second file of the same name from another
    // directory gets the first one's copy.
    std::string Copy(const std::filesystem::path &file) {
        const std::filesystem::path target = std::filesystem::path(dir_) / file.filename();
        std::error_code error;
        if (!std::filesystem::exists(target)) {
            // The libraries' soname links are followed: the copy is the file.
            std::filesystem::copy_file(file, target, error);
            chmod(target.c_str(), 0755);
        }
        return target.string();
    }
    std::string dir_;
};

// Built on first use, so a run that needs no other user makes no directory. The forked children
// leave by _exit, which skips static destructors; a plain exit there would delete the copies under
// the test.
CopiesForOtherUser &Copies() {
    static CopiesForOtherUser copies;
    return copies;
}

}  // namespace

// Equal to the caller's own id unless it is root, so a test can compare it with geteuid() to learn
// whether another user is available.
uid_t OtherUser() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t OtherGroup() { return geteuid() == 0 ? kNoGroup : getegid(); }

ToolRun RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    std::vector<char *> argv = Argv(program, args);
    const pid_t child = fork();
    if (child == 0) {
        // A session of its own has no controlling terminal, so the program cannot reach the
        // tester's through /dev/tty.
        setsid();
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The child's copy of the input pipe's write end has to go as well, or its standard input
        // would never end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Without these closes Collect would wait forever, as the parent itself would hold the write
    // ends open.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    // Closed even when there was no input, so that the child reads end of file instead of waiting.
    close(in[1]);

    ToolRun run;
    Collect(out[0], err[0], run.out, run.err);
    int status = 0;
    struct rusage usage{};
    // wait4 reports the usage of this child, not a sum over all children so far. A time of 1 s and
    // 250000 µs becomes 1.25.
    wait4(child, &status, 0, &usage);
    run.status = ExitStatus(status);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input) {
    return RunProgram(ZARNEX_TOOL_PATH, args, input);
}

// Output and errors share the terminal, so both land in `out` and `err` stays empty. The
// terminal's usual output processing turns each newline into "\r\n".
ToolRun RunToolOnTerminal(const std::vector<std::string> &args) {
    const std::string program = ZARNEX_TOOL_PATH;
    std::vector<char *> argv = Argv(program, args);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return {};
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun run;
    for (;;) {
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            break;  // EIO: the child's side has closed
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = ExitStatus(status);
    return run;
}

RunningChild Start(const std::string &program, const std::vector<std::string> &args, bool asOtherUser) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const bool copied = asOtherUser && geteuid() == 0;
    // Copied before the fork, with root's rights, since the child may not be able to read the
    // originals once it has changed user.
    const std::string path = copied ? Copies().Program(program) : program;
    const std::string libraryPath = copied ? Copies().Dir() : std::string();
    std::vector<char *> argv = Argv(path, args);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Set in the child, so the test program's own environment stays as it was.
        if (copied) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        if (asOtherUser) BecomeOtherUser();
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {null, out[0], out[1], err[0], err[1]}) close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The read ends now belong to the caller, until Finish closes them.
    return {pid, out[0], err[0]};
}

// Counts the lines already in `text` too: with one there and a count of 2, it waits for one more.
// On failure `text` keeps what had arrived.
bool ReadLines(int fd, std::string &text, size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto lines = [&] { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); };
    while (lines() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, where the time left is worked out
        // anew and decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        // One byte at a time: nothing beyond the lines asked for is taken.
        if (read(fd, &c, 1) != 1) return false;
        text += c;
    }
    return true;
}

int Finish(RunningChild &child, std::string &out, std::string &err, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            // Replaces the status of the kill, so that running out of time gives -1.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Collect(child.out, child.err, out, err);
    // Marks the child as reaped, so that a caller testing for a positive pid does not signal a
    // process id that may since belong to another process.
    child.pid = -1;
    return status == -1 ? -1 : ExitStatus(status);
}

bool StillRunningAfter(const RunningChild &child, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    int status = 0;
    // A child that has ended is reaped by this look, and its exit status is then gone for later
    // calls.
    return waitpid(child.pid, &status, WNOHANG) == 0;
}

// An empty answer means the open succeeded, otherwise it is the error's text. The work is done in
// a child because dropped ids cannot be taken back.
std::string OpenAsOtherUser(const std::string &path) {
    int result[2];
    if (pipe(result) != 0) return "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        BecomeOtherUser();
        // A terminal opened here must not become the controlling one, and a serial line must not
        // hold up the open while it waits for a carrier.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const std::string answer = fd >= 0 ? "" : std::strerror(errno);
        ssize_t ignored = write(result[1], answer.data(), answer.size());
        (void)ignored;
        _exit(0);
    }
    close(result[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(result[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed to change user writes nothing, which would otherwise read as success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the check could not run as the other user";
    return answer;
}
