// A process that ends without closing the output still leaves a complete wav: file and trace.
// The test runs this same program again as a child that plays and exits.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;

// The child's part: plays a constant level and leaves by exit(), either after a sound of
// 100 ms with the engine released, or right after starting a sound of 10 s.
TEST(ExitChild, PlayAndExit) {
    const char* mode = std::getenv("TONWERK_EXIT_CHILD");
    if (!mode) GTEST_SKIP() << "run by ExitFlushes";
    const bool after = std::string(mode) == "after";
    static std::vector<std::uint8_t> bytes;  // alive until the output has closed at exit
    for (int i = 0; i < (after ? 4800 : 480000); ++i) {
        bytes.push_back(0x10);
        bytes.push_back(0x27);  // 10000
    }
    Session s;
    s.Open();
    IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 48000, 16));
    auto buffer = Buffer(bytes);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    if (after) {
        ASSERT_TRUE(voice->WaitForBufferEnd());
        voice->DestroyVoice();
        s.Close();
    }
    std::exit(0);
}

std::uint32_t U32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

TEST(ExitFlushes, WavAndTraceAreCompleteAfterExit) {
    struct Case {
        const char* mode;
        bool wholeSound;
        const char* lastEvent;
    };
    for (Case c : {Case{"after", true, "release"}, Case{"during", false, "start"}}) {
        SCOPED_TRACE(c.mode);
        tonwerk::testing::TempDir dir;
        std::string wav = dir / "mix.wav", trace = dir / "trace.txt";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("TONWERK_EXIT_CHILD", c.mode, 1);
            setenv("TONWERK_AUDIO", ("wav:" + wav).c_str(), 1);
            setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
            execl("/proc/self/exe", "exit_child", "--gtest_filter=ExitChild.PlayAndExit", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);

        std::string bytes = tonwerk::testing::ReadFile(wav);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(U32(bytes, 40), bytes.size() - 44);
        std::size_t loud = 0;
        for (std::size_t at = 44; at + 3 < bytes.size(); at += 4)
            if (bytes.substr(at, 4) == std::string("\x10\x27\x10\x27", 4)) ++loud;
        if (c.wholeSound)
            EXPECT_EQ(loud, 4800u);
        else
            EXPECT_LT(loud, 4800u);

        const std::vector<std::string> lines = tonwerk::testing::ReadLines(trace);
        const std::string last = lines.empty() ? std::string() : lines.back();
        EXPECT_EQ(Fields(last)[1], c.lastEvent);
    }
}

}  // namespace
