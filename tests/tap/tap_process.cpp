/*
 * Runs the tool as a child with its standard output and error on pipes, and turns trace lines into
 * entries that tests can compare. The constructor takes the first output line as the device. Stop
 * reaps the child and clears pid_, which leaves the destructor nothing to kill. Trace parsing cuts
 * off the time, arrow and remark before it unescapes the bytes.
 */
#include "tap_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

TapProcess::TapProcess(const std::vector<std::string> &args) {
    int out[2], err[2];
    // The pipe ends close at exec, while the copies made by dup2 do not inherit the flag and stay
    // open as the child's standard output and error.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char *> argv;
        static char program[] = ZARNEX_TOOL_PATH;
        static char tap[] = "tap";
        argv.push_back(program);
        argv.push_back(tap);
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        // Leaves without running the exit handlers or flushing the stream buffers that fork copied
        // from the test.
        _exit(127);
    }
    // With the parent's write ends closed, a child that exits early gives end of file, and the
    // loop below stops before its 10 seconds are up.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char c = 0;
        if (read(out_, &c, 1) != 1) break;
        line.push_back(c);
    }
    // A line cut short by end of file or the deadline has no newline and leaves device_ empty.
    if (line.size() > 1 && line.back() == '\n') device_ = line.substr(0, line.size() - 1);
}

TapProcess::~TapProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

int TapProcess::Stop(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    if (signal != 0) kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        // pid_ is kept here, so a later Stop or the destructor can still end the child.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A reaped process number may be reused, so it must not be signalled or waited for again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TapProcess::Errors() {
    if (err_ >= 0) {
        // Reading an empty pipe now fails at once instead of blocking while the child still runs.
        fcntl(err_, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) errors_.append(buffer, static_cast<size_t>(n));
    }
    return errors_;
}

std::string Unescape(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        if (next == 'r') {
            bytes.push_back('\r');
        } else if (next == 'n') {
            bytes.push_back('\n');
        } else if (next == 'x' && i + 2 < text.size()) {
            // For \x41, i stands on the x: the two digits give the byte 0x41, and i ends on the
            // last digit, which the loop then steps past.
            bytes.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(next);
        }
    }
    return bytes;
}

std::vector<TraceEntry> ParseTrace(const std::vector<std::string> &lines) {
    std::vector<TraceEntry> entries;
    for (const std::string &line : lines) {
        const size_t close = line.find("] ");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        TraceEntry entry;
        entry.seconds = std::strtod(line.c_str() + 1, nullptr);
        entry.text = line.substr(close + 2);
        const std::string arrow = entry.text.substr(0, 3);
        if (arrow == "<- " || arrow == "-> " || arrow == "~> ") {
            entry.arrow = arrow.substr(0, 2);
            std::string rest = entry.text.substr(3);
            // A remark follows the bytes: " (noise)" after a noise byte, which
            // may itself be a blank; two blanks and a bracket after others.
            static const std::string kNoise = " (noise)";
            size_t remark = std::string::npos;
            // For a blank noise byte, rest is nine characters, two blanks and "(noise)". Cutting
            // the eight of kNoise leaves the one blank, where a search for two blanks would leave
            // nothing.
            if (entry.arrow == "~>" && rest.size() >= kNoise.size() &&
                rest.compare(rest.size() - kNoise.size(), kNoise.size(), kNoise) == 0) {
                remark = rest.size() - kNoise.size();
            } else if (!rest.empty() && rest.back() == ')') {
                remark = rest.rfind("  (");
            }
            if (remark != std::string::npos) {
                // Starting at the bracket drops the one or two blanks before it from the remark.
                entry.remark = rest.substr(rest.find('(', remark));
                rest.resize(remark);
            }
            entry.bytes = Unescape(rest);
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> ReadLines(const std::string &file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
