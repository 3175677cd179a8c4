// The debug log on Linux: one write per line to a file opened for appending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tonwerk::platform {

bool AppendLine(std::string_view windowsPath, std::string_view line) {
    const std::string path = ResolvePath(windowsPath);
    // O_NOFOLLOW: a link at the log's place would send the lines elsewhere. O_NONBLOCK: a FIFO
    // without a reader fails at once, one with a reader is refused below.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (descriptor < 0) return false;
    struct stat info {};
    bool written = false;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        const ssize_t n = write(descriptor, line.data(), line.size());
        written = n == static_cast<ssize_t>(line.size());
    }
    close(descriptor);
    return written;
}

}  // namespace tonwerk::platform
