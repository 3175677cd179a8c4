// Message boxes, the user's locale, the current directory, local time and system texts.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tonwerk::platform;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

// ---------------------------------------------------------------- message boxes

TEST(MessageBox, OneLineOnStandardError) {
    // line is the complete output: the program's prefix, then the caption with ": " if it is not
    // empty, then the text and a newline. An empty caption leaves no stray colon behind.
    const struct {
        const char* text;
        const char* caption;
        const char* line;
    } cases[] = {
        {"Invalid arg num. Requested 4 or 5 and got 3.", "",
         "merrow_Tonwerk: Invalid arg num. Requested 4 or 5 and got 3.\n"},
        {"Setting audio data...", "Tonwerk", "merrow_Tonwerk: Tonwerk: Setting audio data...\n"},
        {"", "", "merrow_Tonwerk: \n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Reading the captured text also ends the capture, so it is started again for each case.
        ShowMessageBox(c.text, c.caption);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(MessageBox, LinesOfThreadsDoNotInterleave) {
    constexpr int kThreads = 8, kBoxes = 40;
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kBoxes; ++i)
                ShowMessageBox("text " + std::to_string(t), "caption " + std::to_string(t));
        });
    for (auto& thread : threads) thread.join();
    std::istringstream lines(::testing::internal::GetCapturedStderr());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Caption and text carry the same thread number, so a line mixed from two threads does not
        // match. Taking the last character as that number works while thread numbers have one
        // digit, that is for at most ten threads.
        const std::string t = line.substr(line.size() - 1);
        EXPECT_EQ(line, "merrow_Tonwerk: caption " + t + ": text " + t);
    }
    // 8 threads with 40 boxes each must give 320 lines; a lost or merged line shows up here even
    // if the remaining ones look right.
    EXPECT_EQ(count, kThreads * kBoxes);
}

TEST(MessageBox, HookReceivesBoxesInsteadOfStandardError) {
    std::vector<std::pair<std::string, std::string>> boxes;
    // The hook holds boxes by reference, so the vector has to live as long as the hook is set.
    SetMessageBoxHook([&](const std::string& text, const std::string& caption) { boxes.emplace_back(text, caption); });

    ::testing::internal::CaptureStderr();
    ShowMessageBox("Finished audio data...", "");
    ShowMessageBox("second", "Caption");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Finished audio data..."), std::string()));
    EXPECT_EQ(boxes[1], std::make_pair(std::string("second"), std::string("Caption")));

    // Calls are serialised: the hook itself needs no lock.
    boxes.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) ShowMessageBox("x", "");
        });
    for (auto& thread : threads) thread.join();
    // 8 threads times 100 boxes. The vector has no lock of its own, so the count relies on hook
    // calls never overlapping.
    EXPECT_EQ(boxes.size(), 800u);

    // An empty hook brings back the output on standard error. The box shown afterwards must appear
    // there and leave the count at 800.
    SetMessageBoxHook(nullptr);
    ::testing::internal::CaptureStderr();
    ShowMessageBox("after", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "merrow_Tonwerk: after\n");
    EXPECT_EQ(boxes.size(), 800u);
}

// ---------------------------------------------------------------- locale

// Keeps the three variables and puts them back after the test.
class LocaleEnvironment : public ::testing::Test {
protected:
    // saved is filled in this order and TearDown pairs the two by index, so the order must not
    // change between them.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // nullopt records a variable that was not set, as distinct from one set to an empty
            // text.
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved.size(); ++i) Set(kNames[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    // A null value removes the variable, while "" sets it to an empty text. The table below needs
    // both, since either must make the search move on to the next variable.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::optional<std::string>> saved;
};

TEST_F(LocaleEnvironment, FirstSetAndNonEmptyVariableWins) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", "fr_FR", "de_DE.UTF-8"},
        {nullptr, "en_US.UTF-8", "fr_FR", "en_US.UTF-8"},
        {"", "en_US.UTF-8", "fr_FR", "en_US.UTF-8"},
        {nullptr, nullptr, "fr_FR", "fr_FR"},
        {"", "", "de_DE", "de_DE"},
        {nullptr, nullptr, nullptr, "C"},
        {"", "", "", "C"},
    };
    for (const auto& c : cases) {
        // Each row sets or removes all three variables, so nothing from the real environment or
        // the row before can decide the result. With none usable the answer is "C".
        Set("LC_ALL", c.all);
        Set("LC_CTYPE", c.ctype);
        Set("LANG", c.lang);
        EXPECT_EQ(UserLocaleName(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

// ---------------------------------------------------------------- current directory

TEST(CurrentDirectory, FitsInCapacityMinusOne) {
    TempDir dir;
    ScopedCurrentDirectory cd(dir.Path());
    // The system reports the current directory with links resolved, and the temporary folder may
    // itself be reached through a link, so the expected path is made canonical too.
    const std::string expected = std::filesystem::canonical(dir.Path()).string();
    const std::size_t length = expected.size();

    EXPECT_EQ(CurrentDirectory(2048), expected);
    // The capacity includes room for a terminating zero: a path of 20 characters fits in 21 but
    // not in 20.
    EXPECT_EQ(CurrentDirectory(length + 1), expected);
    EXPECT_EQ(CurrentDirectory(length), std::nullopt);
    EXPECT_EQ(CurrentDirectory(1), std::nullopt);
    // Zero needs care in unsigned arithmetic, where capacity minus one would wrap to a huge number
    // and let any path fit.
    EXPECT_EQ(CurrentDirectory(0), std::nullopt);
}

TEST(CurrentDirectory, NothingWhenItCannotBeRead) {
    TempDir dir;
    const std::string gone = dir.MakeDir("gone");
    ScopedCurrentDirectory cd(gone);
    // Linux lets an empty folder be removed while it is the current directory. The process then
    // stands in a folder without a path, and asking for it fails.
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(CurrentDirectory(2048), std::nullopt);
}

// ---------------------------------------------------------------- local time

TEST(LocalTimeOfDay, UsesTheLocalTimeZone) {
    const char* savedZone = std::getenv("TZ");
    const std::optional<std::string> saved = savedZone ? std::optional<std::string>(savedZone) : std::nullopt;
    // In POSIX zone texts the sign is reversed: -5:30 lies east of UTC, so local time is ahead by
    // 5 hours 30 minutes. The text describes the zone completely and needs no zone database.
    setenv("TZ", "<+0530>-5:30", 1);  // half-hour offset: minutes differ from UTC
    // localtime_r is not required to notice a changed TZ by itself, so the zone is loaded
    // explicitly.
    tzset();

    // Adds the offset of 19800 seconds and converts as UTC, so the expected time does not depend
    // on the local conversion being tested. 20:00:00 UTC becomes 01:30:00.
    auto shifted = [](std::time_t t) {
        t += 5 * 3600 + 30 * 60;
        std::tm utc{};
        gmtime_r(&t, &utc);
        return TimeOfDay{utc.tm_hour, utc.tm_min, utc.tm_sec};
    };
    const TimeOfDay before = shifted(std::time(nullptr));
    const TimeOfDay now = LocalTimeOfDay();
    const TimeOfDay after = shifted(std::time(nullptr));

    auto seconds = [](const TimeOfDay& t) { return t.hour * 3600 + t.minute * 60 + t.second; };
    const int s = seconds(now);
    // Between the two readings, also across midnight.
    if (seconds(before) <= seconds(after)) {
        EXPECT_TRUE(s >= seconds(before) && s <= seconds(after)) << now.hour << ":" << now.minute << ":" << now.second;
    } else {
        // If the first reading is 23:59:59 (86399) and the last 00:00:01 (1), a valid time is at
        // least 86399 or at most 1. Demanding both would reject each correct value.
        EXPECT_TRUE(s >= seconds(before) || s <= seconds(after));
    }

    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    // The restored zone must be loaded as well, or later tests in this process could still get the
    // half-hour offset.
    tzset();
}

// ---------------------------------------------------------------- system texts

TEST(SystemMessage, Win32CodesGiveTheTextOfTheirErrno) {
    // The upper half 0x8007 marks a wrapped Win32 code and the lower half is the code: 0x80070002
    // holds 2, file not found. Several codes may share one errno, as 2 and 3 both give ENOENT.
    const struct {
        std::uint32_t hresult;
        int error;
    } cases[] = {
        {0x80070002, ENOENT}, {0x80070003, ENOENT}, {0x80070005, EACCES}, {0x80070006, EBADF},  {0x80070008, ENOMEM},
        {0x8007000E, ENOMEM}, {0x80070020, EBUSY},  {0x80070021, EBUSY},  {0x80070050, EEXIST}, {0x800700B7, EEXIST},
        {0x80070057, EINVAL}, {0x80070070, ENOSPC}, {0x8007007B, EINVAL},
    };
    for (const auto& c : cases) {
        // The wording of strerror depends on the C library, so it is asked for at run time instead
        // of being written out. The line ends in "\r\n", as Windows system messages do.
        EXPECT_EQ(SystemMessage(static_cast<std::int32_t>(c.hresult)), std::string(std::strerror(c.error)) + "\r\n")
            << std::hex << c.hresult;
    }
}

TEST(SystemMessage, AudioCodesHaveTextsOfTheirOwn) {
    std::set<std::string> texts;
    for (std::uint32_t hresult = 0x88960001; hresult <= 0x88960004; ++hresult) {
        const auto text = SystemMessage(static_cast<std::int32_t>(hresult));
        // ASSERT rather than EXPECT, because the lines below read through the optional.
        ASSERT_TRUE(text) << std::hex << hresult;
        ASSERT_GT(text->size(), 2u);
        EXPECT_EQ(text->substr(text->size() - 2), "\r\n");
        // The first line-break character must be the one two places before the end, so none can
        // stand earlier in the text.
        EXPECT_EQ(text->find_first_of("\r\n"), text->size() - 2) << "one line";
        texts.insert(*text);
    }
    // A set keeps equal texts once, so two codes with the same text would leave fewer than four.
    EXPECT_EQ(texts.size(), 4u) << "each code its own text";
}

TEST(SystemMessage, OtherCodesHaveNone) {
    // 0x88960000 and 0x88960005 sit directly beside the four audio codes and check both ends of
    // that range. 0x00000002 has the lower half of a known Win32 code without 0x8007 above it, so
    // matching the low bits alone would wrongly give it a text.
    for (std::uint32_t hresult : {0x80004005u, 0x800401F0u, 0x887C0002u, 0x8000FFFFu, 0x80070000u, 0x8007FFFFu,
                                  0x88960000u, 0x88960005u, 0x00000000u, 0x00000001u, 0x00000002u}) {
        EXPECT_EQ(SystemMessage(static_cast<std::int32_t>(hresult)), std::nullopt) << std::hex << hresult;
    }
}

}  // namespace
