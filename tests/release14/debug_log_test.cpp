// The debug log: line format, result texts, unknown codes, missing folders, concurrent writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "release14/DebugLog.h"
#include "tests/release14/log_fixture.h"

namespace {

using release14::LogResult;
using release14::WriteDebugLog;
using tonwerk::testing::LogFolder;

class DebugLog : public LogFolder {};

TEST_F(DebugLog, LineIsTimeStampedAndEndsInCarriageReturnLineFeed) {
    // Only the hour is compared, because minutes and seconds can move on between this call and the
    // write.
    const tonwerk::platform::TimeOfDay before = tonwerk::platform::LocalTimeOfDay();
    WriteDebugLog(L"Loading failed.");
    const std::string text = LogText();
    ASSERT_EQ(LogMessages(), std::vector<std::string>{"Loading failed."});
    // The stamp is the local time of day, hour first.
    EXPECT_EQ(text.rfind(std::to_string(before.hour) + ":", 0), 0u) << text;
    WriteDebugLog(L"Failed to initialize the Tonwerk.");
    // The second message stands after the first, so each call appends to the file and does not
    // replace it.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Loading failed.", "Failed to initialize the Tonwerk."}));
}

// The log neither creates its folder nor reports the loss, so a missing folder simply means no
// log. The second check makes sure that the parent folder is not created along the way either.
TEST_F(DebugLog, MissingFolderDropsTheLine) {
    std::filesystem::remove_all(dir->Path() + "/Assets/Pellmore");
    WriteDebugLog(L"Loading failed.");
    EXPECT_FALSE(std::filesystem::exists(dir->Path() + "/" + tonwerk::testing::kLogFile));
    EXPECT_FALSE(std::filesystem::exists(dir->Path() + "/Assets/Pellmore"));
}

TEST_F(DebugLog, FoldersMadeOnWindowsWithOtherLetterCaseAreFound) {
    // The folder made by the fixture has to go first; otherwise, on a case-sensitive file system,
    // the exact spelling would still be found and the test would prove nothing.
    std::filesystem::remove_all(dir->Path() + "/Assets/Pellmore");
    dir->MakeDir("Assets/pellmore/TONWERK");
    WriteDebugLog(L"Loading failed.");
    EXPECT_TRUE(std::filesystem::exists(dir->Path() + "/Assets/pellmore/TONWERK/merrow_Tonwerk.Debug.txt"));
}

struct KnownCode {
    // Unsigned, so that codes with the top bit set can be written as plain hex; the call casts
    // them to the signed type that LogResult takes.
    std::uint32_t code;
    const char* text;
};

TEST_F(DebugLog, EachKnownCodeGivesOneLineAfterTheOperationName) {
    const KnownCode codes[] = {
        {0x00000001, ": False. Already initialized."},
        {0x8000FFFF, ": Unexpected call."},
        {0x80010106, ": RPC changed mode (MTA)."},
        {0x80040110, ": No aggregation."},
        {0x8007000E, ": Out of memory."},
        {0x80070057, ": Invalid argument."},
        {0x8878000A, ": Allocated."},
        {0x88780078, ": No driver."},
        {0x88960001, ": Invalid call."},
        {0x88960002, ": XMA Decoder Error."},
        {0x88960003, ": XAPO Creation failed."},
        {0x88960004, ": Device invalidated."},
    };
    std::vector<std::string> expected;
    for (const KnownCode& c : codes) {
        // LogResult returns false for each of these codes. That includes 0x00000001, which is
        // positive as a signed number, so the sign alone does not decide the result.
        EXPECT_FALSE(LogResult(L"Create Mastering Voice", static_cast<std::int32_t>(c.code)));
        expected.push_back(std::string("Create Mastering Voice") + c.text);
    }
    EXPECT_EQ(LogMessages(), expected);
}

struct UnknownCode {
    std::uint32_t code;
    // The code sign-extended to 64 bits and then printed as unsigned. 0x80004005 becomes
    // 0xFFFFFFFF80004005, which is 18446744071562084357, while 0x00000002 has no sign bit and
    // stays 2.
    const char* number;
};

TEST_F(DebugLog, UnknownCodeGivesItsSignWidenedNumberThenThePlatformText) {
    const UnknownCode codes[] = {
        {0x80004005, "18446744071562084357"},
        {0x800401F0, "18446744071562330608"},
        {0x80070002, "18446744071562526722"},  // a Win32-facility code: the platform has a text
        {0x00000002, "2"},
    };
    for (const UnknownCode& c : codes) {
        // Starts each code with an empty log, so that the message positions below belong to this
        // code alone.
        std::filesystem::remove(dir->Path() + "/" + tonwerk::testing::kLogFile);
        const auto code = static_cast<std::int32_t>(c.code);
        EXPECT_FALSE(LogResult(L"Create XAudio Device", code));
        // The expected text is asked from the platform, since it differs between systems and
        // whether there is one depends on the code.
        const std::optional<std::string> system = tonwerk::platform::SystemMessage(code);
        const std::vector<std::string> messages = LogMessages();
        // With a system text there are three messages: the number, the text, and an empty one,
        // because the log adds its own line end after the one in the text. Without a text, the
        // number is followed by one empty line.
        ASSERT_EQ(messages.size(), system ? 3u : 2u) << c.number;  // a system text ends in its own \r\n
        EXPECT_EQ(messages[0], std::string("Create XAudio Device: Unknown error ") + c.number + ".");
        if (system) {
            EXPECT_EQ(messages[1] + "\r\n", *system);
            EXPECT_EQ(messages[2], "");
        } else {
            EXPECT_EQ(messages[1], "");
        }
    }
}

TEST_F(DebugLog, ConcurrentWritersGiveWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes its variable while the
        // threads are already running.
        writers.emplace_back([t] {
            // Long lines make a torn write likely to show.
            const std::wstring message = L"writer " + std::to_wstring(t) + L" " + std::wstring(2000, L'a' + t);
            for (int i = 0; i < kLines; ++i) WriteDebugLog(message);
        });
    }
    // All writers must be finished before the log is read, and destroying a thread that has not
    // been joined would end the process.
    for (std::thread& writer : writers) writer.join();

    // Counts equal lines. A torn or mixed line would be a ninth distinct text and fail the size
    // check, while a lost line would leave its writer below 200.
    std::map<std::string, int> seen;
    for (const std::string& message : LogMessages()) ++seen[message];
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        const std::string message = "writer " + std::to_string(t) + " " + std::string(2000, static_cast<char>('a' + t));
        EXPECT_EQ(seen[message], kLines) << "writer " << t;
    }
}

}  // namespace
