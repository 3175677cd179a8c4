// Finding the name an author meant: a configuration's element or attribute name among a
// release's fixed names, a file name among the names in a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tonwerk::tool {

// Edits (insert, delete, replace, swap two neighbours) that turn one text into the other,
// byte by byte.
std::size_t EditDistance(std::string_view from, std::string_view to);
// The same when it is at most limit; otherwise limit + 1, found without finishing the table.
std::size_t BoundedEditDistance(std::string_view from, std::string_view to, std::size_t limit);

// The candidate the author most likely meant by name: the same name in another letter case
// first, else the nearest by edits once letter case is ignored, when it is near enough for a
// typo (one edit in short names, two in longer ones); of equally near ones the first. Nothing
// when no candidate is that near or when name itself is a candidate.
std::optional<std::string> NearestName(std::string_view name, const std::vector<std::string>& candidates);

// The same answers for many names among one set of candidates (a folder's entries): after a
// few questions it indexes the candidates by what is left of them after up to two deletions,
// so that each further question costs the name's length, not the folder's size.
class NameFinder {
public:
    explicit NameFinder(std::vector<std::string> candidates);
    NameFinder(const NameFinder&) = delete;  // it points into its own texts
    NameFinder& operator=(const NameFinder&) = delete;
    std::optional<std::string> Nearest(std::string_view name);

private:
    std::optional<std::string> Scan(const std::string& lower) const;
    void BuildIndex();

    std::vector<std::string> candidates;
    std::vector<std::string> lower;
    std::unordered_set<std::string_view> exact;
    std::unordered_map<std::string_view, std::size_t> firstOfLower;
    std::size_t questions = 0;
    bool indexed = false;
    // Hash of each text left after up to two deletions, and the candidate it came from, sorted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
    std::vector<std::size_t> unindexed;  // candidates too long to index, always scanned
};

// The entries of a folder (names only, no links followed), in byte order; empty when it cannot
// be read. Read once per folder while a listing scope of the platform is open.
std::vector<std::string> FolderEntries(const std::string& folder);

// The nearest entry of folder to name, as NearestName finds it; while a listing scope is open
// the folder is read and indexed once for all questions.
std::optional<std::string> NearestEntry(const std::string& folder, std::string_view name);

}  // namespace tonwerk::tool
