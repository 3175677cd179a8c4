#include "release13/kest/kestStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "release13/kest/kestException.h"
#include "release13/kest/kestMemory.h"

// The matching form of every free is checked by AddressSanitizer in the sanitizer build
// (new/delete[] and new[]/delete mismatches, frees of memory the storage does not own).

namespace {

template <typename T>
class KestStorage : public ::testing::Test {};

using ElementTypes = ::testing::Types<char, unsigned char, char16_t>;
TYPED_TEST_SUITE(KestStorage, ElementTypes);

constexpr std::uint32_t kCounts[] = {0, 1, 2, 64, 4096};

TYPED_TEST(KestStorage, OwnedBlockIsWritableAndReleasedInItsForm) {
    for (const std::uint32_t count : kCounts) {
        SCOPED_TRACE(count);
        kestStorage<TypeParam> storage(count);
        EXPECT_EQ(storage.Count(), count);
        EXPECT_FALSE(storage.IsBorrowed());
        ASSERT_NE(storage.Data(), nullptr);
        for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(storage.Data()[i], TypeParam(0));
        for (std::uint32_t i = 0; i < count; ++i) storage.Set(i, static_cast<TypeParam>(i + 1));
        for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(storage.Data()[i], static_cast<TypeParam>(i + 1));

        storage.Release();
        EXPECT_EQ(storage.Count(), 0u);
        EXPECT_EQ(storage.Data(), nullptr);
        EXPECT_FALSE(storage.IsBorrowed());
        storage.Release();  // a second release has nothing left to free
    }
}

TYPED_TEST(KestStorage, DestructorFreesAnOwnedBlock) {
    // LeakSanitizer reports a block that is not freed here.
    for (const std::uint32_t count : kCounts) kestStorage<TypeParam> storage(count);
}

TYPED_TEST(KestStorage, FreeFormFollowsTheAllocatedCountAfterSetCount) {
    // A single object shrunk to 0, and an array shrunk to 1, are still freed as allocated.
    for (const auto& [allocated, counted] : {std::pair<std::uint32_t, std::uint32_t>{1, 0}, {8, 1}, {2, 1}}) {
        kestStorage<TypeParam> storage(allocated);
        storage.SetCount(counted);
        EXPECT_EQ(storage.Count(), counted);
    }
}

TYPED_TEST(KestStorage, SetCountNeverGrowsPastTheBlock) {
    kestStorage<TypeParam> storage(4);
    storage.SetCount(3);
    EXPECT_EQ(storage.Count(), 3u);
    storage.SetCount(100);
    EXPECT_EQ(storage.Count(), 4u);
}

TYPED_TEST(KestStorage, BorrowedBlockIsNeverFreed) {
    TypeParam memory[5] = {1, 2, 3, 4, 5};
    {
        kestStorage<TypeParam> storage(memory, 4);
        EXPECT_TRUE(storage.IsBorrowed());
        EXPECT_EQ(storage.Data(), memory);
        EXPECT_EQ(storage.Count(), 4u);
        storage.Set(0, 9);
    }
    EXPECT_EQ(memory[0], TypeParam(9));
    EXPECT_EQ(memory[4], TypeParam(5));

    kestStorage<TypeParam> released(memory, 4);
    released.Release();
    EXPECT_EQ(released.Data(), nullptr);
    EXPECT_FALSE(released.IsBorrowed());
    EXPECT_EQ(memory[1], TypeParam(2));
}

TYPED_TEST(KestStorage, SetOutsideTheCountThrowsAndWritesNothing) {
    TypeParam memory[3] = {1, 2, 3};
    kestStorage<TypeParam> storage(memory, 2);
    for (const std::uint32_t index : {2u, 3u, 0xFFFFFFFFu})
        EXPECT_THROW(storage.Set(index, 7), kestArgumentException) << index;
    EXPECT_EQ(memory[2], TypeParam(3));

    kestStorage<TypeParam> empty;
    EXPECT_THROW(empty.Set(0, 7), kestArgumentException);
    storage.Release();
    EXPECT_THROW(storage.Set(0, 7), kestArgumentException);
}

TYPED_TEST(KestStorage, AllocateObjectPairsWithFreeObject) {
    for (const std::uint32_t count : kCounts) {
        TypeParam* block = nullptr;
        kestAllocateObject(block, count);
        ASSERT_NE(block, nullptr) << count;
        if (count > 0) block[count - 1] = TypeParam(1);
        kestFreeObject(block, count);
    }
}

// Clang's ThreadSanitizer links its own operator new statically, so this program cannot replace
// it there; the other builds run the test below.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TONWERK_RUNTIME_OWNS_NEW 1
#endif
#endif

// A failed allocation: the nothrow forms that kestAllocateObject uses answer null while
// failAllocations is set, and otherwise do what the standard ones do.
bool failAllocations = false;

TEST(KestMemory, ExhaustedMemoryThrowsTheLibrarysOwnException) {
#ifdef TONWERK_RUNTIME_OWNS_NEW
    GTEST_SKIP() << "the ThreadSanitizer runtime owns operator new, so no allocation can be made to fail";
#endif
    struct Case {
        std::uint32_t count;
        bool zeroed;
    } cases[] = {{1, true}, {1, false}, {0, true}, {2, true}, {4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", zeroed " << c.zeroed);
        char16_t* block = nullptr;
        failAllocations = true;
        try {
            kestAllocateObject(block, c.count, c.zeroed);
            failAllocations = false;
            ADD_FAILURE() << "no exception";
            kestFreeObject(block, c.count);
        } catch (const kestMemoryAllocationException& e) {
            failAllocations = false;
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(e.fileName, "kestMemory");
            EXPECT_EQ(e.functionName, "kestAllocateObject");
            EXPECT_EQ(e.line, kAllocateObjectLine);
            EXPECT_EQ(e.title, "Memory allocation failed");
            EXPECT_EQ(e.description, "KEST was not able to allocate enough memory. Do you have enough capacities?");
            EXPECT_TRUE(e.flag);
        }
    }
    // Once memory is there again, the same calls succeed.
    for (const Case& c : cases) {
        char16_t* block = nullptr;
        kestAllocateObject(block, c.count, c.zeroed);
        EXPECT_NE(block, nullptr) << c.count;
        kestFreeObject(block, c.count);
    }
}

}  // namespace

#ifndef TONWERK_RUNTIME_OWNS_NEW
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failAllocations) return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failAllocations) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
#endif
