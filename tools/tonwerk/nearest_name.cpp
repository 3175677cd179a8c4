#include "tools/tonwerk/nearest_name.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tonwerk::tool {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Typos are short: a long name with three changes is another name.
std::size_t Tolerance(std::string_view name) { return name.size() <= 4 ? 1 : 2; }

}  // namespace

std::size_t EditDistance(std::string_view from, std::string_view to) {
    // Optimal string alignment: three rows of the table suffice.
    const std::size_t columns = to.size() + 1;
    std::vector<std::size_t> before(columns), previous(columns), current(columns);
    for (std::size_t j = 0; j < columns; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j < columns; ++j) {
            const std::size_t cost = from[i - 1] == to[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[to.size()];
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
        const std::size_t distance = EditDistance(lower, Lower(candidate));
        if (distance < bestDistance && distance <= Tolerance(candidate)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tonwerk::tool
