// The watcher on Linux's inotify. A file is watched through its folder, so that a new file
// renamed over it, or one that is created later, is seen as well as a write in place.
#ifdef __linux__

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tools/tonwerk/watcher.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The nearest folder of path that exists: where its creation will show.
std::string ExistingFolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return folder.string();
}

bool Within(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

class InotifyWatcher final : public FileWatcher {
public:
    explicit InotifyWatcher(int descriptor) : descriptor(descriptor) {}
    ~InotifyWatcher() override { ::close(descriptor); }

    void Watch(const std::vector<std::string>& wanted) override {
        for (const auto& [watch, folder] : folders) ::inotify_rm_watch(descriptor, watch);
        folders.clear();
        files = std::set<std::string>(wanted.begin(), wanted.end());
        std::set<std::string> added;
        for (const std::string& file : files) {
            const std::string folder = ExistingFolderOf(file);
            if (folder.empty() || !added.insert(folder).second) continue;
            const int watch = ::inotify_add_watch(descriptor, folder.c_str(), kFolderEvents | IN_ONLYDIR);
            if (watch >= 0) folders[watch] = folder;
        }
    }

    bool Wait(std::chrono::milliseconds timeout, std::vector<std::string>& changed) override {
        changed.clear();
        // Events for other files of the folders (an editor's temporary file) wait on.
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd ready{descriptor, POLLIN, 0};
            if (left.count() < 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return false;  // the time ran out, or a signal came
            }
            ReadEvents(changed);
            if (!changed.empty()) return true;
        }
    }

private:
    void ReadEvents(std::vector<std::string>& changed) {
        std::set<std::string> seen;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = folders.find(event->wd);
                if (folder == folders.end()) continue;
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                const std::string path = name.empty() ? folder->second : folder->second + "/" + name;
                for (const std::string& file : files) {
                    // The file itself, or a folder on its way (created, or the watched one gone).
                    if (file == path || Within(file, path)) seen.insert(file);
                }
            }
        }
        changed.assign(seen.begin(), seen.end());
    }

    int descriptor;
    std::set<std::string> files;
    std::map<int, std::string> folders;  // watch descriptor: folder
};

}  // namespace

std::unique_ptr<FileWatcher> CreateFileWatcher() {
    const char* choice = std::getenv("TONWERK_WATCH");
    if (choice == nullptr || std::strcmp(choice, "poll") != 0) {
        const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (descriptor >= 0) return std::make_unique<InotifyWatcher>(descriptor);
    }
    return CreatePollingWatcher(std::chrono::milliseconds(250));
}

}  // namespace tonwerk::tool

#endif
