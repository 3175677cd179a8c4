// The COM stand-ins: which ids give an engine, and what the others answer.
#include "platform/com.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/testing/test_backend.h"

namespace {

using namespace tonwerk::com;
using tonwerk::audio::IXAudio2;
namespace audio = tonwerk::audio;

// Differs from both the class id and the interface id, so the table can put it in either place and
// expect a refusal.
constexpr GUID kOther = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAE}};

class Com : public ::testing::Test {
protected:
    void SetUp() override { audio::test::Install(); }
    void TearDown() override { audio::test::Uninstall(); }
};

TEST_F(Com, CreateInstanceAnswersByIds) {
    // Its address serves twice: as a non-null outer object for the aggregation case, and as the
    // stale value that each call has to replace.
    int outer = 0;
    struct Case {
        const char* name;
        const GUID* classId;
        const GUID* interfaceId;
        void* outer;
        audio::HRESULT expected;
    } cases[] = {
        {"xaudio2", &CLSID_XAudio2, &IID_IXAudio2, nullptr, audio::S_OK},
        {"other class", &kOther, &IID_IXAudio2, nullptr, audio::REGDB_E_CLASSNOTREG},
        {"interface id as class", &IID_IXAudio2, &IID_IXAudio2, nullptr, audio::REGDB_E_CLASSNOTREG},
        {"other interface", &CLSID_XAudio2, &kOther, nullptr, audio::E_NOINTERFACE},
        {"aggregation", &CLSID_XAudio2, &IID_IXAudio2, &outer, audio::CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        void* object = &outer;  // must be overwritten, with null on failure
        EXPECT_EQ(CoCreateInstance(*c.classId, c.outer, CLSCTX_INPROC_SERVER, *c.interfaceId, &object), c.expected)
            << c.name;
        if (audio::SUCCEEDED(c.expected)) {
            ASSERT_NE(object, nullptr) << c.name;
            auto* engine = static_cast<IXAudio2*>(object);
            // AddRef returns the new count, so 2 means the engine started at 1; the two releases
            // then go 2, 1, 0 and leave no engine behind for the next case.
            EXPECT_EQ(engine->AddRef(), 2u) << "a new engine has one reference";
            EXPECT_EQ(engine->Release(), 1u);
            EXPECT_EQ(engine->Release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr) << c.name;
        }
    }
    // Both ids are valid here, so only the null result pointer can cause the refusal.
    EXPECT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, nullptr), audio::E_POINTER);
    // Only the successful call made an engine.
    auto events = audio::test::Events();
    ASSERT_EQ(events.size(), 2u);
    // Nine characters cover the time 0, the kind and both spaces; the engine's id after them is
    // left open.
    EXPECT_EQ(events[0].substr(0, 9), "0 engine ");
}

TEST_F(Com, InitializeIsAcceptedOnAnyThreadAndNeedNotPrecedeCreation) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), audio::S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), audio::S_OK) << "twice on one thread";
    CoUninitialize();
    CoUninitialize();
    std::thread other([] {
        void* object = nullptr;  // no CoInitializeEx on this thread
        // A failed ASSERT returns from the lambda only: Release is skipped, but the join below
        // still runs.
        ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, &object), audio::S_OK);
        static_cast<IXAudio2*>(object)->Release();
    });
    // Must come before the fixture uninstalls the backend that the thread uses.
    other.join();
}

TEST(Guid, ComparesEveryField) {
    EXPECT_TRUE(CLSID_XAudio2 == CLSID_XAudio2);
    EXPECT_FALSE(CLSID_XAudio2 == IID_IXAudio2);
    // Three number fields and the eight bytes of Data4: field 3 is Data4[0], field 10 is Data4[7].
    for (int field = 0; field < 11; ++field) {
        // A fresh copy each round, so exactly one bit differs from the original.
        GUID changed = CLSID_XAudio2;
        if (field == 0)
            changed.Data1 ^= 1u << 31;
        else if (field == 1)
            changed.Data2 ^= 1;
        else if (field == 2)
            changed.Data3 ^= 0x8000;
        else
            changed.Data4[field - 3] ^= 0x80;
        EXPECT_TRUE(changed != CLSID_XAudio2) << "field " << field;
        EXPECT_FALSE(changed == CLSID_XAudio2) << "field " << field;
    }
}

}  // namespace
