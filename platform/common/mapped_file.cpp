// A content file's windows: views are copies the file object reads (MappedFile::Read, each
// platform's own), the same on every platform.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace tonwerk::platform {

bool MappedFile::CreateMapping() {
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    mapped = true;
    return true;
}

const std::uint8_t* MappedFile::MapView(std::uint64_t offset, std::size_t length) {
    if (!mapped || length == 0 || offset > size || length > size - offset) return nullptr;
    // Not zero-filled: the read overwrites every byte or the view is refused.
    std::unique_ptr<std::uint8_t[]> view(new (std::nothrow) std::uint8_t[length]);
    if (!view || !Read(offset, view.get(), length)) return nullptr;
    return view.release();
}

void MappedFile::UnmapView(const std::uint8_t* view, std::size_t) { delete[] view; }

}  // namespace tonwerk::platform
