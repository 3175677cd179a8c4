// A temporary folder made the current directory, with the folders of the debug log, and
// reading of the log's lines. Shared by the release 1.4 test programs.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace tonwerk::testing {

inline const char* const kLogFile = "Assets/Pellmore/Tonwerk/merrow_Tonwerk.Debug.txt";

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::make_unique<tonwerk::testing::TempDir>();
        dir->MakeDir("Assets/Pellmore/Tonwerk");
        cwd = std::make_unique<tonwerk::testing::ScopedCurrentDirectory>(dir->Path());
    }
    void TearDown() override {
        cwd.reset();
        dir.reset();
    }

    std::string LogText() const { return tonwerk::testing::ReadFile(*dir / kLogFile); }

    // The messages of the log's lines, each checked for the time stamp "h:m:s >> " (no leading
    // zeros) and the "\r\n" ending. A bare "\r\n" (system texts end in their own) gives "".
    std::vector<std::string> LogMessages() const {
        static const std::regex stamp("^(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?) >> ");
        std::vector<std::string> messages;
        const std::string text = LogText();
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "line without \\r\\n: " << text.substr(at);
                break;
            }
            std::string line = text.substr(at, end - at);
            std::smatch match;
            if (line.empty()) {
                messages.push_back(line);  // the second line ending of a system text
            } else if (!std::regex_search(line, match, stamp)) {
                ADD_FAILURE() << "line without time stamp: " << line;
                messages.push_back(line);
            } else {
                messages.push_back(match.suffix());
            }
            at = end + 2;
        }
        return messages;
    }

    std::unique_ptr<tonwerk::testing::TempDir> dir;
    std::unique_ptr<tonwerk::testing::ScopedCurrentDirectory> cwd;
};

}  // namespace tonwerk::testing
