// The shared samples on their own, with real threads: which loads share, a load under way is
// waited for rather than repeated, one that gives up lets the next decode, and the budget
// counts what is held, once for shared samples, until the last holder lets go.
#include "platform/shared_samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using tonwerk::platform::DecodedFiles;
using tonwerk::platform::FileIdentity;
using tonwerk::platform::HeldSampleBytes;
using tonwerk::platform::ReserveResult;
using tonwerk::platform::SampleLoad;
using tonwerk::platform::SharedSamples;

// Two calls with the same number give equal identities, which is what lets two loads share. No
// file on disk is needed, and size need not match the number of bytes a test decodes.
FileIdentity Identity(std::uint64_t file) {
    FileIdentity identity;
    identity.device = 7;
    identity.file = file;
    identity.size = 4096;
    identity.modified = 1700000000123456789;
    return identity;
}

// The derived fields must agree with the others: one channel of 16 bits is 2 bytes per block, and
// 8000 blocks a second make 16000 bytes.
tonwerk::audio::WAVEFORMATEX Mono16() {
    tonwerk::audio::WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 16000;
    return format;
}

// A finished load of bytes bytes, each of them fill.
SharedSamples Decode(const std::optional<FileIdentity>& identity, std::uint32_t bytes, std::uint8_t fill,
                     const char* loader = "wav") {
    SampleLoad load(loader, identity);
    // When samples are shared, fill is ignored. The tests rely on this: the byte they read back
    // tells which call really decoded.
    if (load.Shared()) return load.Shared();
    // Data is written only after Reserve reports Done. Any other result ends the load without
    // samples, and the caller sees just nullptr, not the reason.
    if (load.Reserve(bytes) != ReserveResult::Done) return nullptr;
    std::memset(load.Data(), fill, bytes);
    return load.Finish(Mono16(), bytes);
}

// The other thread has begun its load and waits (a generous limit, only against a hang).
bool WaitUntilOneWaits() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tonwerk::platform::WaitingLoads() != 1) {
        // On timeout the result is false, which the callers turn into a failed ASSERT.
        // steady_clock keeps the limit right even if the system time is changed meanwhile.
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

class SharedSamplesTest : public ::testing::Test {
protected:
    // The counters belong to the process, not to a test, so earlier tests may have moved them.
    // Held and Decoded report the difference from these starting values.
    void SetUp() override {
        held = HeldSampleBytes();
        decoded = DecodedFiles();
    }
    void TearDown() override {
        // Environment variables outlive the test; a small budget left set would make loads of
        // later tests fail.
        unsetenv("TONWERK_TEST_SAMPLE_BUDGET");
        unsetenv("TONWERK_TEST_LOADS");
        // TearDown runs after the locals of the test body are destroyed, so samples and unfinished
        // loads must have given back their bytes by now.
        EXPECT_EQ(HeldSampleBytes(), held) << "every test lets go of what it held";
    }
    std::uint64_t Held() const { return HeldSampleBytes() - held; }
    std::uint64_t Decoded() const { return DecodedFiles() - decoded; }

    std::uint64_t held = 0;
    std::uint64_t decoded = 0;
};

TEST_F(SharedSamplesTest, TheSameFileWhileItIsHeldIsSharedReadOnlyAndCountedOnce) {
    const SharedSamples first = Decode(Identity(1), 1000, 0x11);
    ASSERT_NE(first, nullptr);
    const SharedSamples second = Decode(Identity(1), 1000, 0x22);
    EXPECT_EQ(second, first);
    // Index 999 is the last of the 1000 bytes. The second call would have filled it with 0x22 had
    // it decoded.
    EXPECT_EQ(second->Data()[999], 0x11) << "the second load did not decode";
    EXPECT_EQ(second->Bytes(), 1000u);
    EXPECT_EQ(second->Format().nSamplesPerSec, 8000u);
    EXPECT_EQ(Decoded(), 1u);
    EXPECT_EQ(Held(), 1000u);
}

// Each of these differs from Identity(1) under the "wav" decoder, and is decoded on its own.
struct OtherFile {
    const char* name;
    std::optional<FileIdentity> identity;
    const char* loader;
};

// Changes a copy of Identity(1), so each row differs from it just in what its lambda touches. The
// lambdas capture nothing and therefore convert to the plain function pointer.
FileIdentity With(void (*change)(FileIdentity&)) {
    FileIdentity identity = Identity(1);
    change(identity);
    return identity;
}

const OtherFile kOtherFiles[] = {
    {"OtherDevice", With([](FileIdentity& i) { i.device = 8; }), "wav"},
    {"OtherFileNumber", With([](FileIdentity& i) { i.file = 2; }), "wav"},
    {"OtherSize", With([](FileIdentity& i) { i.size = 4097; }), "wav"},
    {"WrittenSince", With([](FileIdentity& i) { i.modified += 1; }), "wav"},
    {"OtherDecoder", Identity(1), "ogg"},
    {"NoIdentity", std::nullopt, "wav"},
};

class NotShared : public SharedSamplesTest, public ::testing::WithParamInterface<OtherFile> {};

TEST_P(NotShared, IsDecodedOnItsOwn) {
    // This first load has to stay held while the second runs. Otherwise there would be nothing to
    // share, and a separate decode would prove nothing.
    const SharedSamples held1 = Decode(Identity(1), 100, 0x11);
    const SharedSamples other = Decode(GetParam().identity, 100, 0x22, GetParam().loader);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, held1);
    EXPECT_EQ(other->Data()[0], 0x22);
    EXPECT_EQ(Decoded(), 2u);
    EXPECT_EQ(Held(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Files, NotShared, ::testing::ValuesIn(kOtherFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedSamplesTest, NothingIsKeptOnceTheLastHolderLetsGo) {
    SharedSamples first = Decode(Identity(1), 500, 0x11);
    SharedSamples second = Decode(Identity(1), 500, 0x22);
    first.reset();
    EXPECT_EQ(Held(), 500u) << "still held by the second";
    second.reset();
    EXPECT_EQ(Held(), 0u);
    const SharedSamples again = Decode(Identity(1), 500, 0x33);
    EXPECT_EQ(again->Data()[0], 0x33) << "decoded anew";
    // The two decodes are those that filled 0x11 and 0x33; the one in between was served from the
    // samples already held.
    EXPECT_EQ(Decoded(), 2u);
}

TEST_F(SharedSamplesTest, ALoadOfTheSameFileUnderWayIsWaitedForAndShared) {
    // Begun on the test's own thread before the other one starts, so it is certain which load
    // decodes and which waits.
    SampleLoad decoding("wav", Identity(1));
    ASSERT_EQ(decoding.Shared(), nullptr);
    ASSERT_EQ(decoding.Reserve(300), ReserveResult::Done);
    // Begun after the first load: it can only get the first load's samples by waiting for them.
    auto waiter = std::async(std::launch::async, [] {
        SampleLoad load("wav", Identity(1));
        return load.Shared();
    });
    // Finish must not come before the other load is seen waiting; otherwise that load might start
    // late and simply find finished samples, leaving the waiting untested.
    ASSERT_TRUE(WaitUntilOneWaits());
    std::memset(decoding.Data(), 0x44, 300);
    // This local hides the fixture's counter of the same name; Decoded() below still reads the
    // member.
    const SharedSamples decoded = decoding.Finish(Mono16(), 300);
    EXPECT_EQ(waiter.get(), decoded);
    EXPECT_EQ(Decoded(), 1u);
}

TEST_F(SharedSamplesTest, ALoadThatGivesUpLetsTheWaitingOneDecode) {
    // Declared outside the block on purpose of lifetime: a future from std::async waits for its
    // thread when destroyed. Inside the block it would go before the failing load, while its
    // thread still waits for that load to end.
    std::future<bool> waiterDecodes;
    {
        SampleLoad failing("wav", Identity(1));
        ASSERT_EQ(failing.Reserve(300), ReserveResult::Done);
        waiterDecodes = std::async(std::launch::async, [] {
            SampleLoad load("wav", Identity(1));
            if (load.Shared() || load.Reserve(300) != ReserveResult::Done) return false;
            // The samples are compared and dropped at once, which is why nothing is held at the
            // end of the test.
            return load.Finish(Mono16(), 300) != nullptr;
        });
        ASSERT_TRUE(WaitUntilOneWaits());
        // The failing load ends here without samples, as a load that finds the file damaged.
    }
    EXPECT_TRUE(waiterDecodes.get());
    // A load that reserved but never finished does not count as a decode.
    EXPECT_EQ(Decoded(), 1u);
    EXPECT_EQ(Held(), 0u);
}

TEST_F(SharedSamplesTest, TheBudgetCountsEverythingHeldAndRefusesALoadThatWouldPassIt) {
    // With 8-byte pointers the limit is 2 << 30 = 2147483648 bytes, otherwise 512 << 20 =
    // 536870912.
    const std::uint64_t full = sizeof(void*) == 8 ? std::uint64_t{2} << 30 : std::uint64_t{512} << 20;
    EXPECT_EQ(tonwerk::platform::SampleBudget(), full);
    setenv("TONWERK_TEST_SAMPLE_BUDGET", std::to_string(full + 1).c_str(), 1);
    EXPECT_EQ(tonwerk::platform::SampleBudget(), full) << "the seam only lowers it";
    // The budget covers what the whole process holds, so the starting amount is added to leave
    // exactly 1000 bytes for this test.
    setenv("TONWERK_TEST_SAMPLE_BUDGET", std::to_string(held + 1000).c_str(), 1);

    const SharedSamples first = Decode(Identity(1), 600, 0x11);
    ASSERT_NE(first, nullptr);
    const SharedSamples shared = Decode(Identity(1), 600, 0x11);
    EXPECT_EQ(shared, first) << "a shared file costs nothing more";

    SampleLoad other("wav", Identity(2));
    // 600 held and 401 more make 1001, one byte over the limit; the 300 asked for next make 900
    // and fit.
    EXPECT_EQ(other.Reserve(401), ReserveResult::OverBudget);
    EXPECT_EQ(Held(), 600u) << "a refused load holds nothing";
    ASSERT_EQ(other.Reserve(300), ReserveResult::Done);
    std::memset(other.Data(), 0x55, 300);
    // Growing is counted by what it adds, and keeps what the array holds when it is refused.
    EXPECT_EQ(other.Reserve(401), ReserveResult::OverBudget);
    // Growing from 300 to 400 adds 100 and reaches exactly 1000, which is still allowed, while 401
    // would have added 101. Byte 299, the last one written before, must survive the growth.
    ASSERT_EQ(other.Reserve(400), ReserveResult::Done);
    EXPECT_EQ(other.Data()[299], 0x55);
    EXPECT_EQ(Held(), 1000u);
}

TEST_F(SharedSamplesTest, ABudgetFreedByTheLastVoiceTakesTheNextLoad) {
    setenv("TONWERK_TEST_SAMPLE_BUDGET", std::to_string(held + 1000).c_str(), 1);
    SharedSamples first = Decode(Identity(1), 800, 0x11);
    // 800 and 800 would be 1600 of 1000. Once the first samples are let go, the same request fits.
    EXPECT_EQ(Decode(Identity(2), 800, 0x22), nullptr);
    first.reset();
    EXPECT_NE(Decode(Identity(2), 800, 0x22), nullptr);
}

TEST_F(SharedSamplesTest, EachDecodeIsALineForTests) {
    tonwerk::testing::TempDir dir;
    setenv("TONWERK_TEST_LOADS", (dir / "loads.txt").c_str(), 1);
    const SharedSamples first = Decode(Identity(1), 10, 0x11);
    const SharedSamples second = Decode(Identity(1), 10, 0x11);
    const SharedSamples third = Decode(Identity(2), 20, 0x11);
    // The second call shares and writes no line, so two lines stand for three calls, each with the
    // size in bytes of its decode.
    EXPECT_EQ(tonwerk::testing::ReadFile(dir / "loads.txt"), "decoded 10\ndecoded 20\n");
}

}  // namespace
