// A symbolic link to the simulator's device under a name of the user's
// choosing: a fixed path for tests, or a port name in Wine's dosdevices.
#pragma once

#include <string>

namespace zarnex::line {

class DeviceLink {
public:
    DeviceLink() = default;
    ~DeviceLink() { Remove(); }
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Makes `path` point to `target`. A symbolic link already there, left by a
    // run that was killed, is replaced; anything else there is refused.
    bool Create(const std::string &path, const std::string &target, std::string &error);
    // Removes the link, unless something else has taken its place meanwhile.
    void Remove();

private:
    std::string path_;
    std::string target_;
};

}  // namespace zarnex::line
