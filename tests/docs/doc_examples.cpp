/*
 * Finds the runnable examples in a Markdown text and the output that their code announces.
 * FindExamples splits the text with Lines, takes kind and arguments from each directive with
 * Words, and collects the fenced block on the next line. ExpectedPrints then works on such a
 * block's code.
 */
#include "tests/docs/doc_examples.h"

#include <sstream>

namespace tonwerk::testing {
namespace {

// Its length is the 13 that FindExamples cuts off; change both together.
constexpr const char* kDirective = "<!-- example:";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<DocExample> FindExamples(const std::string& markdown) {
    const std::vector<std::string> lines = Lines(markdown);
    std::vector<DocExample> examples;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(kDirective, 0) != 0) continue;
        const std::size_t close = line.find("-->");
        DocExample example;
        example.line = static_cast<int>(i + 1);
        std::vector<std::string> words =
            Words(line.substr(13, close == std::string::npos ? std::string::npos : close - 13));
        if (!words.empty()) {
            example.kind = words.front();
            example.args.assign(words.begin() + 1, words.end());
        }
        // The fence must be on the very next line; even a blank line between leaves language
        // empty.
        const std::size_t fence = i + 1;
        if (fence < lines.size() && lines[fence].rfind("```", 0) == 0) {
            const std::vector<std::string> info = Words(lines[fence].substr(3));
            // A fence without a language gives "text", as empty means no block.
            example.language = info.empty() ? "text" : info.front();
            std::size_t j = fence + 1;
            for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) example.code += lines[j] + "\n";
            // Resumes after the closing fence, so directives inside the code are not found. An
            // unclosed block runs to the end of the document.
            i = j;
        }
        examples.push_back(example);
    }
    return examples;
}

std::vector<std::string> ExpectedPrints(const std::string& code) {
    std::vector<std::string> expected;
    for (const std::string& line : Lines(code)) {
        const std::size_t marker = line.find("-->");
        if (marker == std::string::npos) continue;
        std::string text = line.substr(marker + 3);
        // Removes one blank only, so further indentation is expected in the output.
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        expected.push_back(text);
    }
    return expected;
}

}  // namespace tonwerk::testing
