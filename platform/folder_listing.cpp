#include "platform/folder_listing.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace tonwerk::platform {
namespace {

struct Entry {
    std::shared_ptr<const FolderListing> listing;
    // Folded name to the smallest entry of that name, built on the first case lookup.
    std::optional<std::unordered_map<std::u32string, std::string>> byFoldedName;
};

struct Store {
    std::mutex mutex;
    int scopes = 0;
    std::map<std::string, Entry> folders;
};

Store& TheStore() {
    static Store* store = new Store;  // outlives every static that might still ask
    return *store;
}

std::atomic<std::size_t> reads{0};

std::string Key(const std::string& directory) {
    std::string key = directory.empty() ? "." : directory;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::shared_ptr<const FolderListing> Read(const std::string& key) {
    ++reads;
    auto listing = std::make_shared<FolderListing>();
    std::error_code error;
    std::filesystem::directory_iterator entries(key, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // Names are UTF-8 everywhere in the tool; Windows keeps them in UTF-16.
#ifdef _WIN32
        listing->names.push_back(entries->path().filename().u8string());
#else
        listing->names.push_back(entries->path().filename().string());
#endif
    }
    std::sort(listing->names.begin(), listing->names.end());
    return listing;
}

// The store's entry for key, read now when it is not there. Under the store's lock.
Entry& Cached(Store& store, const std::string& key) {
    auto found = store.folders.find(key);
    if (found == store.folders.end()) found = store.folders.emplace(key, Entry{Read(key), std::nullopt}).first;
    return found->second;
}

}  // namespace

FolderListingScope::FolderListingScope() {
    Store& store = TheStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    ++store.scopes;
}

FolderListingScope::~FolderListingScope() {
    Store& store = TheStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    if (--store.scopes == 0) store.folders.clear();
}

std::shared_ptr<const FolderListing> ListFolder(const std::string& directory) {
    const std::string key = Key(directory);
    Store& store = TheStore();
    {
        const std::lock_guard<std::mutex> lock(store.mutex);
        if (store.scopes > 0) return Cached(store, key).listing;
    }
    return Read(key);
}

std::size_t FolderReads() { return reads.load(); }

namespace detail {

std::optional<std::string> CachedCaseVariant(const std::string& directory, std::string_view name,
                                             std::u32string (*fold)(std::string_view), bool& cached) {
    Store& store = TheStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    cached = store.scopes > 0;
    if (!cached) return std::nullopt;
    Entry& entry = Cached(store, Key(directory));
    if (!entry.byFoldedName) {
        entry.byFoldedName.emplace();
        // Names are in byte order: the first of each folded name is the smallest.
        for (const std::string& candidate : entry.listing->names)
            entry.byFoldedName->emplace(fold(candidate), candidate);
    }
    const auto found = entry.byFoldedName->find(fold(name));
    if (found == entry.byFoldedName->end()) return std::nullopt;
    return found->second;
}

}  // namespace detail

}  // namespace tonwerk::platform
