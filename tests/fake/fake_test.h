// The fixture of every unit test that talks to the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace zarnex::fake {

class FakeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    // An open port, as ZARN_OpenConnection leaves it; the opening calls are
    // not part of what a test looks at.
    static platform::Handle OpenPort() {
        Fake().isOpen = true;
        return kPort;
    }

    // The controller answers every command with `reply`, `delayMs` after it.
    static void AnswerEveryCommand(std::string reply, int64_t delayMs = 0) {
        Fake().responder = [reply = std::move(reply), delayMs](FakePlatform &f, const std::string &) {
            f.ArriveIn(delayMs, reply);
        };
    }
};

}  // namespace zarnex::fake
