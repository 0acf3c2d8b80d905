// The stage of a wait and the time since the display was made, on standard
// error when it is a terminal; nothing otherwise.
#pragma once

#include <string>

#include "client/wait.h"

namespace zarnex::tool {

class StageDisplay {
public:
    StageDisplay();
    void Show(const std::string &stage) const;
    void Done(const std::string &what) const;
    void Clear() const;

private:
    bool terminal_;
    client::Clock::time_point start_;
};

}  // namespace zarnex::tool
