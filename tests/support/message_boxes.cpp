/*
 * Collects message boxes through the platform's hook, which the constructor sets and the
 * destructor sets to null. The hook captures this and may run on other threads, so the list is
 * touched only under the mutex.
 */
#include "tests/support/message_boxes.h"

#include "platform/platform.h"

namespace tonwerk::testing {

MessageBoxRecorder::MessageBoxRecorder() {
    // Boxes may come from playback threads.
    tonwerk::platform::SetMessageBoxHook([this](const std::string& text, const std::string& caption) {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.push_back({text, caption});
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { tonwerk::platform::SetMessageBoxHook(nullptr); }

std::vector<MessageBoxRecorder::Box> MessageBoxRecorder::Boxes() {
    std::lock_guard<std::mutex> lock(mutex);
    return boxes;
}

std::vector<std::string> MessageBoxRecorder::Texts() {
    std::vector<std::string> texts;
    // Boxes takes the lock itself and returns a copy, so this must not hold the mutex.
    for (const Box& box : Boxes()) texts.push_back(box.caption.empty() ? box.text : box.caption + ": " + box.text);
    return texts;
}

void MessageBoxRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    boxes.clear();
}

}  // namespace tonwerk::testing
