/*
 * Allocates and frees element blocks, choosing the single or the array form by count and turning
 * exhaustion into a kestMemoryAllocationException.
 */
#include "release13/kest/kestMemory.h"

#include <new>

#include "release13/kest/kestException.h"

template <typename T>
void kestAllocateObject(T*& block, std::uint32_t count, bool zeroed) {
    // nothrow, so that exhaustion becomes the library's own exception rather than bad_alloc.
    if (zeroed)
        block = count == 1 ? new (std::nothrow) T() : new (std::nothrow) T[count]();
    else
        block = count == 1 ? new (std::nothrow) T : new (std::nothrow) T[count];
    if (block == nullptr) throw kestMemoryAllocationException("kestMemory", "kestAllocateObject", kAllocateObjectLine);
}

template <typename T>
void kestFreeObject(T* block, std::uint32_t count) {
    // Mixing delete with an array block, or delete[] with a single object, is undefined. A null
    // block does nothing in either form.
    if (count == 1)
        delete block;
    else
        delete[] block;
}

// The template bodies are visible only here, so a further element type needs its instantiation
// here.
template void kestAllocateObject<char>(char*&, std::uint32_t, bool);
template void kestAllocateObject<unsigned char>(unsigned char*&, std::uint32_t, bool);
template void kestAllocateObject<char16_t>(char16_t*&, std::uint32_t, bool);
template void kestFreeObject<char>(char*, std::uint32_t);
template void kestFreeObject<unsigned char>(unsigned char*, std::uint32_t);
template void kestFreeObject<char16_t>(char16_t*, std::uint32_t);
