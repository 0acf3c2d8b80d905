/*
 * Queues log lines under a mutex and hands them, in order, to the logger from one background
 * thread, so a caller waits for the queue and not for the logger.
 */
#include "device_log.h"

namespace zarnex::tango_server {

// The thread member is declared last, so the queue, mutex and flag exist before Run uses them.
DeviceLog::DeviceLog(log4tango::Logger *logger) : logger_(logger), thread_([this] { Run(); }) {}

DeviceLog::~DeviceLog() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DeviceLog::Write(LogLevel level, const std::string &text) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({level, text});
    }
    wake_.notify_all();
}

void DeviceLog::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !lines_.empty(); });
        // Empty here means ending: queued lines are written first, even after ending_ is set.
        if (lines_.empty()) return;
        const LogLine line = std::move(lines_.front());
        lines_.pop_front();
        lock.unlock();
        // log4tango's appenders are its own to lock; the level is the
        // device's, which -v and the logging_level property set.
        switch (line.level) {
        case LogLevel::kDebug: logger_->debug(line.text); break;
        case LogLevel::kInfo: logger_->info(line.text); break;
        case LogLevel::kWarning: logger_->warn(line.text); break;
        case LogLevel::kError: logger_->error(line.text); break;
        }
        lock.lock();
    }
}

}  // namespace zarnex::tango_server
