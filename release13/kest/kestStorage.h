// kestStorage: a counted block of elements that owns its memory or borrows it.
#pragma once

#include <cstdint>

template <typename T>
class kestStorage {
public:
    kestStorage() = default;
    explicit kestStorage(std::uint32_t count);        // owned, through kestAllocateObject
    kestStorage(T* data, std::uint32_t count);        // borrowed
    ~kestStorage();
    kestStorage(const kestStorage&) = delete;
    kestStorage& operator=(const kestStorage&) = delete;

    std::uint32_t Count() const { return count; }
    T* Data() const { return data; }
    void Set(std::uint32_t index, T value);           // index must be below Count()
    void SetCount(std::uint32_t n) { count = n; }
    void Release();

private:
    std::uint32_t count = 0;
    bool borrowed = false;
    T* data = nullptr;
};

extern template class kestStorage<char>;
extern template class kestStorage<unsigned char>;
extern template class kestStorage<char16_t>;
