// kestAllocateObject: the library's allocator for element blocks. A count of 1 allocates a
// single object, any other count an array (0 included); kestFreeObject frees in the matching
// form, so a block must be freed with the count it was allocated with. Elements start zeroed
// unless zeroed is false: then they are left as they come, for blocks that are overwritten at
// once (file data, decompressed blocks).
#pragma once

#include <cstdint>

// The line that a failed allocation reports (file "kestMemory"); it names the declaration below.
inline constexpr std::int32_t kAllocateObjectLine = __LINE__ + 3;

template <typename T>
void kestAllocateObject(T*& block, std::uint32_t count, bool zeroed = true);  // throws kestMemoryAllocationException

template <typename T>
void kestFreeObject(T* block, std::uint32_t count);

// Instantiated for bytes (narrow characters, raw data) and 16-bit wide characters.
extern template void kestAllocateObject<char>(char*&, std::uint32_t, bool);
extern template void kestAllocateObject<unsigned char>(unsigned char*&, std::uint32_t, bool);
extern template void kestAllocateObject<char16_t>(char16_t*&, std::uint32_t, bool);
extern template void kestFreeObject<char>(char*, std::uint32_t);
extern template void kestFreeObject<unsigned char>(unsigned char*, std::uint32_t);
extern template void kestFreeObject<char16_t>(char16_t*, std::uint32_t);
