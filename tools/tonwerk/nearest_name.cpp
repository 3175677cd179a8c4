#include "tools/tonwerk/nearest_name.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

#include "platform/folder_listing.h"

namespace tonwerk::tool {
namespace {

// Letter case of A to Z only, whatever the locale: names are compared byte by byte.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Typos are short: a long name with three changes is another name.
std::size_t Tolerance(std::string_view name) { return name.size() <= 4 ? 1 : 2; }

// Below this many candidates, or before this many questions, a scan is cheaper than an index.
constexpr std::size_t kIndexFrom = 256;
constexpr std::size_t kQuestionsBeforeIndex = 4;
// Longer names have too many deletion variants to index; they are few, and scanned.
constexpr std::size_t kLongestIndexed = 48;

std::uint32_t Hash(std::string_view text) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text)); }

// Every text that up to two deletions leave of text (some more than once).
template <typename Take>
void Deletions(const std::string& text, const Take& take) {
    take(std::string_view(text));
    std::string one, two;
    for (std::size_t i = 0; i < text.size(); ++i) {
        one = text.substr(0, i) + text.substr(i + 1);
        take(std::string_view(one));
        for (std::size_t j = i; j < one.size(); ++j) {
            two = one.substr(0, j) + one.substr(j + 1);
            take(std::string_view(two));
        }
    }
}

}  // namespace

std::size_t EditDistance(std::string_view from, std::string_view to) {
    return BoundedEditDistance(from, to, std::max(from.size(), to.size()));
}

std::size_t BoundedEditDistance(std::string_view from, std::string_view to, std::size_t limit) {
    const std::size_t gap = from.size() > to.size() ? from.size() - to.size() : to.size() - from.size();
    if (gap > limit) return limit + 1;
    // Optimal string alignment: three rows of the table suffice, kept between calls.
    const std::size_t columns = to.size() + 1;
    thread_local std::vector<std::size_t> before, previous, current;
    if (before.size() < columns) {
        before.resize(columns);
        previous.resize(columns);
        current.resize(columns);
    }
    for (std::size_t j = 0; j < columns; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        std::size_t least = current[0];
        for (std::size_t j = 1; j < columns; ++j) {
            const std::size_t cost = from[i - 1] == to[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
            least = std::min(least, current[j]);
        }
        // A row never falls below the one before it by more than what a swap takes back: once
        // two rows in turn exceed the limit, so does the end.
        if (least > limit && i > 1 && *std::min_element(previous.begin(), previous.begin() + columns) > limit) {
            return limit + 1;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[to.size()], limit + 1);
}

std::optional<std::string> NearestName(std::string_view name, const std::vector<std::string>& candidates) {
    if (std::find(candidates.begin(), candidates.end(), name) != candidates.end()) return std::nullopt;
    const std::string lower = Lower(name);
    for (const std::string& candidate : candidates) {
        if (Lower(candidate) == lower) return candidate;
    }
    std::optional<std::string> best;
    std::size_t bestDistance = Tolerance(name) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = BoundedEditDistance(lower, Lower(candidate), bestDistance);
        if (distance < bestDistance && distance <= Tolerance(candidate)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

NameFinder::NameFinder(std::vector<std::string> names) : candidates(std::move(names)) {
    lower.reserve(candidates.size());
    for (const std::string& candidate : candidates) lower.push_back(Lower(candidate));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        exact.insert(candidates[i]);
        firstOfLower.emplace(lower[i], i);
    }
}

std::optional<std::string> NameFinder::Nearest(std::string_view name) {
    if (exact.count(name)) return std::nullopt;
    const std::string wanted = Lower(name);
    if (const auto same = firstOfLower.find(wanted); same != firstOfLower.end()) return candidates[same->second];
    if (!indexed && candidates.size() >= kIndexFrom && ++questions > kQuestionsBeforeIndex &&
        wanted.size() <= kLongestIndexed) {
        BuildIndex();
    }
    if (!indexed || wanted.size() > kLongestIndexed) return Scan(wanted);

    // A candidate within two edits shares with the name a text that two deletions leave of
    // each (a swap deletes one of its two letters on both sides).
    std::vector<std::size_t> near = unindexed;
    Deletions(wanted, [&](std::string_view variant) {
        const std::uint32_t hash = Hash(variant);
        auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(hash, std::uint32_t{0}));
        for (; at != index.end() && at->first == hash; ++at) near.push_back(at->second);
    });
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::optional<std::size_t> best;
    std::size_t bestDistance = Tolerance(name) + 1;
    for (const std::size_t i : near) {
        const std::size_t distance = BoundedEditDistance(wanted, lower[i], bestDistance);
        if (distance < bestDistance && distance <= Tolerance(candidates[i])) {
            best = i;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return candidates[*best];
}

std::optional<std::string> NameFinder::Scan(const std::string& wanted) const {
    std::optional<std::size_t> best;
    std::size_t bestDistance = Tolerance(wanted) + 1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // More edits than the difference in length is never needed, and never fewer.
        const std::size_t distance = BoundedEditDistance(wanted, lower[i], bestDistance);
        if (distance < bestDistance && distance <= Tolerance(candidates[i])) {
            best = i;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return candidates[*best];
}

void NameFinder::BuildIndex() {
    indexed = true;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (lower[i].size() > kLongestIndexed) {
            unindexed.push_back(i);
            continue;
        }
        Deletions(lower[i],
                  [&](std::string_view variant) { index.emplace_back(Hash(variant), static_cast<std::uint32_t>(i)); });
    }
    // By hash, in two passes of sixteen bits: millions of entries for a large folder. Stable, so
    // the entries of one candidate and hash stay together and duplicates are neighbours.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted(index.size());
    for (const int shift : {0, 16}) {
        std::vector<std::size_t> starts(65537, 0);
        for (const auto& entry : index) ++starts[((entry.first >> shift) & 0xFFFF) + 1];
        for (std::size_t digit = 1; digit < starts.size(); ++digit) starts[digit] += starts[digit - 1];
        for (const auto& entry : index) sorted[starts[(entry.first >> shift) & 0xFFFF]++] = entry;
        index.swap(sorted);
    }
    index.erase(std::unique(index.begin(), index.end()), index.end());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    return tonwerk::platform::ListFolder(folder.empty() ? "." : folder)->names;
}

std::optional<std::string> NearestEntry(const std::string& folder, std::string_view name) {
    // The finders of the folders asked about lately, each for the listing it was built from:
    // while the platform keeps that listing (a listing scope is open), its finder is reused;
    // once the platform lets go of it, the finder goes too.
    struct Kept {
        std::string folder;
        std::weak_ptr<const tonwerk::platform::FolderListing> listing;
        std::shared_ptr<NameFinder> finder;
    };
    static std::mutex mutex;
    static std::vector<Kept> kept;
    constexpr std::size_t kKeptFolders = 8;

    const std::shared_ptr<const tonwerk::platform::FolderListing> listing =
        tonwerk::platform::ListFolder(folder.empty() ? "." : folder);
    const std::lock_guard<std::mutex> lock(mutex);
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const Kept& entry) {
                                  const auto held = entry.listing.lock();
                                  return !held || (entry.folder == folder && held != listing);
                              }),
               kept.end());
    std::shared_ptr<NameFinder> finder;
    for (const Kept& entry : kept) {
        if (entry.folder == folder) finder = entry.finder;
    }
    if (!finder) {
        finder = std::make_shared<NameFinder>(listing->names);
        if (kept.size() >= kKeptFolders) kept.erase(kept.begin());
        kept.push_back({folder, listing, finder});
    }
    return finder->Nearest(name);
}

}  // namespace tonwerk::tool
