// Playback on the in-process test backend: a log folder as the current directory, the manual
// clock installed, and helpers to play everything out and read the output's events.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_backend.h"
#include "platform/playback_monitor.h"
#include "tests/release14/log_fixture.h"
#include "tests/support/trace.h"

namespace tonwerk::testing {

using Event = tonwerk::testing::TraceEvent;

// The test backend's events, or only those of one kind.
inline std::vector<Event> ParsedEvents(const std::string& kind = "") {
    return tonwerk::testing::ParseTrace(tonwerk::audio::test::Events(), kind);
}

class PlaybackFixture : public LogFolder {
protected:
    void SetUp() override {
        LogFolder::SetUp();
        tonwerk::audio::test::Install();
        ASSERT_EQ(tonwerk::playback::ActiveThreads(), 0);
    }
    void TearDown() override {
        PlayOut();
        tonwerk::audio::test::Uninstall();
        LogFolder::TearDown();
    }

    // Moves the manual clock until every playback thread has ended. The real-time bound only
    // keeps a broken build from hanging; no duration is asserted.
    bool PlayOut() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tonwerk::playback::ActiveThreads() > 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "playback threads did not end";
                return false;
            }
            tonwerk::audio::test::Advance(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

}  // namespace tonwerk::testing
