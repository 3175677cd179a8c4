// Records the message boxes shown while it lives, instead of letting them reach standard error.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tonwerk::testing {

class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<Box> Boxes();
    // Each box as "caption: text", or the text alone when it has no caption.
    std::vector<std::string> Texts();
    void Clear();

private:
    std::mutex mutex;
    std::vector<Box> boxes;
};

}  // namespace tonwerk::testing
