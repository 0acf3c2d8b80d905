/*
 * Makes a symbolic link and later deletes it. The path and target are remembered only once symlink
 * has succeeded, so an empty path_ means there is nothing to remove.
 */
#include "line/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zarnex::line {

namespace {

bool ReadsAs(const std::string &path, const std::string &target) {
    // The spare room lets a longer link show that it differs: for the target /dev/pts/1, a link to
    // /dev/pts/12 reads as 11 bytes, not a matching 10.
    std::vector<char> buffer(target.size() + 2);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    return length >= 0 && std::string(buffer.data(), static_cast<std::size_t>(length)) == target;
}

}  // namespace

bool DeviceLink::Create(const std::string &path, const std::string &target, std::string &error) {
    Remove();
    struct stat existing {};
    // lstat looks at the link itself, so one whose target is gone is still found.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = path + ": exists and is not a symbolic link";
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    target_ = target;
    return true;
}

void DeviceLink::Remove() {
    if (path_.empty()) return;
    if (ReadsAs(path_, target_)) unlink(path_.c_str());
    path_.clear();
    target_.clear();
}

}  // namespace zarnex::line
