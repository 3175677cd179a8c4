#include "tools/tonwerk/check_report.h"

namespace tonwerk::tool::check {

int Release::Problems() const {
    if (failure) return 1;
    // A file without a single Sound plays nothing at all.
    int count = static_cast<int>(unusedDefaults.size()) + (sounds.empty() ? 1 : 0);
    for (const Sound& sound : sounds) {
        if (!sound.play.index) ++count;
        if (sound.silent) ++count;
        for (const PhaseFile& file : sound.files) {
            if (file.reason) ++count;
        }
    }
    return count;
}

int Report::Problems() const {
    int count = 0;
    for (const Release& release : releases) count += release.Problems();
    return count;
}

}  // namespace tonwerk::tool::check
