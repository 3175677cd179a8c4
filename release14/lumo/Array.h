// lumo::Array: an owned (or borrowed) block of elements with two consistency checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace lumo {

template <typename T>
class Array {
public:
    // n = 0: no memory. n = 1: a single object. n > 1: an array. Elements start zeroed.
    explicit Array(std::uint32_t n = 0)
        : data(n == 0   ? nullptr
               : n == 1 ? new T()
                        : new T[n]()),
          byteSize(static_cast<std::uint32_t>(n * sizeof(T))),
          count(n),
          borrowed(false) {}

    // As above, but the elements are left as they come, for arrays that are overwritten at once.
    struct Uninitialised {};
    Array(std::uint32_t n, Uninitialised)
        : data(n == 0   ? nullptr
               : n == 1 ? new T
                        : new T[n]),
          byteSize(static_cast<std::uint32_t>(n * sizeof(T))),
          count(n),
          borrowed(false) {}

    // Wraps memory that belongs to someone else; n is in bytes. It is never freed here.
    Array(T* memory, std::uint32_t n) : data(memory), byteSize(n), count(n), borrowed(true) {}

    ~Array() {
        if (borrowed) return;
        try {
            Release();
        } catch (...) {
            // An inconsistent array cannot be freed safely; a destructor must not throw.
        }
    }

    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    T* Data() { return data; }
    const T* Data() const { return data; }
    std::uint32_t ByteSize() const { return byteSize; }
    std::uint32_t Count() const { return count; }
    bool IsBorrowed() const { return borrowed; }

    // Copies byteCount bytes to the byte offset; throws and copies nothing when they do not fit.
    void Set(const void* source, std::uint64_t byteCount, std::uint64_t byteOffset) {
        if (static_cast<std::uint64_t>(byteSize) < byteOffset + byteCount || byteOffset + byteCount < byteOffset)
            throw std::length_error(
                "Memory Leak during buffer set: Number of values is greater than the object can keep.");
        if (byteCount != 0) std::memcpy(reinterpret_cast<unsigned char*>(data) + byteOffset, source, byteCount);
    }

    // Frees the elements in the form they were allocated. Borrowed memory is only let go of.
    void Release() {
        if (count != 0) {
            if (!borrowed) {
                if (count == 1)
                    delete data;
                else
                    delete[] data;
            }
            data = nullptr;
            count = 0;
            byteSize = 0;
        } else if (data != nullptr) {
            throw std::logic_error(
                "Memory Leak during deallocation: Number of objects is zero but object is not nullptr.");
        }
    }

private:
    T* data;
    std::uint32_t byteSize;
    std::uint32_t count;
    bool borrowed;
};

}  // namespace lumo
