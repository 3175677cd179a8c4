/*
 * Allocates, borrows, writes and frees counted element blocks for the three element types
 * instantiated at the end; the capacity kept from creation, not the adjustable count, goes to the
 * free call.
 */
#include "release13/kest/kestStorage.h"

#include "release13/kest/kestException.h"
#include "release13/kest/kestMemory.h"

template <typename T>
kestStorage<T>::kestStorage(std::uint32_t count) {
    kestAllocateObject(data, count);
    this->count = count;
    capacity = count;
}

template <typename T>
kestStorage<T>::kestStorage(std::uint32_t count, Uninitialised) {
    kestAllocateObject(data, count, false);
    this->count = count;
    capacity = count;
}

template <typename T>
kestStorage<T>::kestStorage(T* data, std::uint32_t count) : count(count), borrowed(true), data(data), capacity(count) {}

template <typename T>
kestStorage<T>::~kestStorage() {
    Release();
}

template <typename T>
void kestStorage<T>::Set(std::uint32_t index, T value) {
    // The bound is the current count, not the capacity: after SetCount(3) on a block of 10, index
    // 5 throws.
    if (index >= count || data == nullptr)
        throw kestArgumentException("index", "an index below the element count", "kestStorage", "kestStorage::Set",
                                    __LINE__, true);
    data[index] = value;
}

template <typename T>
void kestStorage<T>::Release() {
    if (!borrowed && data != nullptr) kestFreeObject(data, capacity);
    // The cleared members let the destructor run after an explicit Release without freeing the
    // block twice.
    data = nullptr;
    count = 0;
    capacity = 0;
    borrowed = false;
}

template class kestStorage<char>;
template class kestStorage<unsigned char>;
template class kestStorage<char16_t>;
