// kestStorage: a counted block of elements that owns its memory or borrows it.
#pragma once

#include <cstdint>

template <typename T>
class kestStorage {
public:
    kestStorage() = default;
    explicit kestStorage(std::uint32_t count);  // owned, through kestAllocateObject, zeroed
    // Owned and not zeroed, for a block that is overwritten at once.
    struct Uninitialised {};
    kestStorage(std::uint32_t count, Uninitialised);
    kestStorage(T* data, std::uint32_t count);  // borrowed: never freed here
    ~kestStorage();
    kestStorage(const kestStorage&) = delete;
    kestStorage& operator=(const kestStorage&) = delete;

    std::uint32_t Count() const { return count; }
    T* Data() const { return data; }
    bool IsBorrowed() const { return borrowed; }
    // Writes one element; an index at or past Count() throws kestArgumentException.
    void Set(std::uint32_t index, T value);
    // Shrinks the counted part of the block (after filling fewer elements than allocated).
    // Never beyond the elements the storage was created with, so reads stay in the block.
    void SetCount(std::uint32_t n) { count = n < capacity ? n : capacity; }
    // Frees an owned block in the form it was allocated in; the storage is empty afterwards.
    void Release();

private:
    std::uint32_t count = 0;
    bool borrowed = false;
    T* data = nullptr;
    // The count the block was created with: it decides the form of the free, whatever
    // SetCount did since.
    std::uint32_t capacity = 0;
};

extern template class kestStorage<char>;
extern template class kestStorage<unsigned char>;
extern template class kestStorage<char16_t>;
