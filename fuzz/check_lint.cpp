// The checker's lint and reports on a configuration that holds the input: the findings with
// their places, the never-closed element, the encodings the parser takes, and the three
// printed forms. Checks what must hold for any input: every place lies in the text, the text
// the places are counted in is the one the parser read, and no printed form carries a control
// byte that a terminal would obey.
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/tonwerk/check_lint.h"
#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/text_positions.h"
#include "tools/tonwerk/xml_scan.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// What a printer wrote, read back from a temporary file (portable, unlike memory streams).
template <typename Print>
std::string Printed(const Print& print) {
    std::FILE* stream = std::tmpfile();
    if (!stream) Fail("no temporary file");
    print(stream);
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;) text.append(block, got);
    std::fclose(stream);
    return text;
}

// No C0 control but the line break, no DEL, no C1 control in UTF-8.
void ExpectPrintable(const std::string& text, const char* form) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
            std::fprintf(stderr, "fuzz: the %s form printed the control byte 0x%02X at %zu\n", form, byte, i);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t{1} << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    namespace check = tonwerk::tool::check;

    const check::ParsedText parsed = check::AsParsed(bytes);
    const check::TextPositions positions(parsed.utf8);
    (void)check::FindUnclosedElement(positions.Text());

    // The parser's offsets are counted in the converted text: each element's name is there.
    pugi::xml_document document;
    if (document.load_buffer(bytes.data(), bytes.size())) {
        int checked = 0;
        for (pugi::xml_node node = document.first_child(); node && checked < 256;) {
            if (node.type() == pugi::node_element) {
                const std::ptrdiff_t offset = node.offset_debug();
                const std::size_t length = std::strlen(node.name());
                if (offset < 0 || static_cast<std::size_t>(offset) + length > positions.Text().size() ||
                    positions.Text().compare(static_cast<std::size_t>(offset), length, node.name()) != 0) {
                    Fail("an element's offset does not point at its name in the text as parsed");
                }
                ++checked;
            }
            if (node.first_child()) {
                node = node.first_child();
            } else {
                while (node && !node.next_sibling()) node = node.parent();
                if (node) node = node.next_sibling();
            }
        }
    }

    const std::string location = "Assets/Merrow/Tonwerk/Tonwerk/F/G/N.xml";
    const check::NumberOf numberOf = [](const std::string&, std::ptrdiff_t offset) -> std::optional<long long> {
        return offset % 3 == 0 ? std::optional<long long>(offset) : std::nullopt;
    };
    check::Report report;
    report.prefix = "Merrow/Tonwerk/";
    report.folder1 = "F";
    report.folder2 = "G";
    report.config = "N";
    report.locations.play = {location, true};
    report.findings = check::Lint(location, bytes, positions, {"1.3", "1.4"}, numberOf);

    int lines = 1;
    for (const char c : positions.Text()) lines += c == '\n';
    for (const check::Finding& finding : report.findings) {
        if (finding.line < 1 || finding.line > lines || finding.column < 1) Fail("a finding lies outside the text");
        if (finding.message.empty()) Fail("a finding says nothing");
    }

    ExpectPrintable(Printed([&](std::FILE* stream) { check::PrintText(report, stream); }), "grouped");
    ExpectPrintable(Printed([&](std::FILE* stream) { check::PrintLines(report, stream); }), "lines");
    const std::string json = Printed([&](std::FILE* stream) { check::PrintJson(report, stream); });
    ExpectPrintable(json, "JSON");
    return 0;
}
