#include "release13/audio/AssetTree.h"

#include "platform/platform.h"

namespace release13 {

bool InAssetTree(const kest::Entity::Path& path) {
    // The text the loaders and the XML layer hand to the platform.
    return tonwerk::platform::IsInTree(tonwerk::platform::Utf16ToUtf8(path.FullPath()));
}

}  // namespace release13
