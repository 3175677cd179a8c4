// A temporary folder that is the current directory for one test, with helpers to write
// configurations into it and load them as the library does (relative paths only).
#pragma once

#include <memory>
#include <string>

#include "release13/config/kestXml.h"
#include "release13/kest/kestEntityPath.h"
#include "tests/support/temp_dir.h"

namespace tonwerk::testing {

class ConfigFolder {
public:
    ConfigFolder() : current(folder.Path()) {}

    const TempDir& Folder() const { return folder; }
    std::string Write(const std::string& relative, const std::string& text) const {
        return folder.Write(relative, text);
    }
    // Writes text to relative and loads it through a kest path.
    std::unique_ptr<kest::Xml::Document> Load(const std::string& text, const std::string& relative = "c.xml") const {
        folder.Write(relative, text);
        return Open(relative);
    }
    static std::unique_ptr<kest::Xml::Document> Open(const std::string& relative) {
        return std::make_unique<kest::Xml::Document>(kest::Entity::Path(relative.c_str()));
    }

private:
    TempDir folder;
    ScopedCurrentDirectory current;
};

}  // namespace tonwerk::testing
