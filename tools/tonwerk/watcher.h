// Tells "tonwerk check --watch" when a file it read may have changed. An editor saves either
// in place (truncate, then write) or by writing a new file and renaming it over the old one;
// both count, and so do a file's creation and removal.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tonwerk::tool {

class FileWatcher {
public:
    virtual ~FileWatcher() = default;

    // Replaces the watched set by files (absolute paths) and the folders of trees, in which
    // a configuration (.xml) that is added or removed at any depth counts as a change. A file
    // that does not exist yet is watched for its creation.
    virtual void Watch(const std::vector<std::string>& files, const std::vector<std::string>& trees) = 0;

    // Waits up to timeout for a change to a watched file. True with the changed files (each
    // once) when there was one; false when the time ran out or a signal came.
    virtual bool Wait(std::chrono::milliseconds timeout, std::vector<std::string>& changed) = 0;
};

// The configurations at any depth of a folder (no links followed), as absolute paths.
std::set<std::string> ConfigurationsIn(const std::string& folder);

// Compares each file's size and modification time every interval, with std::filesystem
// alone: works everywhere, also on network file systems that send no notifications.
std::unique_ptr<FileWatcher> CreatePollingWatcher(std::chrono::milliseconds interval);

// The system's notifications where there are any (inotify on Linux), else the polling one.
// TONWERK_WATCH=poll chooses polling, for folders the notifications do not reach.
std::unique_ptr<FileWatcher> CreateFileWatcher();

}  // namespace tonwerk::tool
