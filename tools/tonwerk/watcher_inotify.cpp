// The watcher on Linux's inotify. A file is watched through its folder, so that a new file
// renamed over it, or one that is created later, is seen as well as a write in place.
#ifdef __linux__

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "tools/tonwerk/watcher.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

// A write in place counts when the writer closes the file, not at each block it writes: a
// long sound file that an editor exports is checked once, whole.
constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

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

bool IsConfiguration(const std::string& name) {
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".xml";
}

class InotifyWatcher final : public FileWatcher {
public:
    explicit InotifyWatcher(int descriptor) : descriptor(descriptor) {}
    ~InotifyWatcher() override { ::close(descriptor); }

    void Watch(const std::vector<std::string>& wanted, const std::vector<std::string>& trees) override {
        for (const auto& [watch, folder] : folders) ::inotify_rm_watch(descriptor, watch);
        folders.clear();
        treeWatches.clear();
        files = std::set<std::string>(wanted.begin(), wanted.end());
        for (const std::string& file : files) {
            const std::string folder = ExistingFolderOf(file);
            if (!folder.empty()) Add(folder);
        }
        for (const std::string& tree : trees) {
            std::string top = tree;
            while (top.size() > 1 && top.back() == '/') top.pop_back();
            if (const std::optional<int> watch = Add(top)) treeWatches.insert(*watch);
            std::error_code error;
            fs::recursive_directory_iterator walk(top, error);
            for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
                const fs::file_status status = walk->symlink_status(error);
                if (error || !fs::is_directory(status)) continue;
                if (const std::optional<int> watch = Add(walk->path().generic_string())) treeWatches.insert(*watch);
            }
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
                // In a tree: a configuration or a folder that came or went.
                const bool entry = event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
                if (entry && treeWatches.count(event->wd) && ((event->mask & IN_ISDIR) || IsConfiguration(name))) {
                    seen.insert(path);
                }
            }
        }
        changed.assign(seen.begin(), seen.end());
    }

    std::optional<int> Add(const std::string& folder) {
        const int watch = ::inotify_add_watch(descriptor, folder.c_str(), kFolderEvents | IN_ONLYDIR);
        if (watch < 0) return std::nullopt;
        folders[watch] = folder;
        return watch;
    }

    int descriptor;
    std::set<int> treeWatches;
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
