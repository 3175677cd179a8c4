// Which element an author left open, where the parser only says "tags mismatch".

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "tools/tonwerk/xml_scan.h"

namespace tonwerk::testing {
namespace {

struct UnclosedCase {
    const char* name;
    std::string text;
    std::optional<std::string> element;  // nothing: the first fault is another one
    std::size_t offset = 0;
    bool tagUnfinished = false;
};

void PrintTo(const UnclosedCase& c, std::ostream* out) { *out << c.name; }

class Unclosed : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(Unclosed, NamesTheElementOpenedBeforeTheParentsEnd) {
    const UnclosedCase& c = GetParam();
    // Every case is a document the parser refuses.
    pugi::xml_document document;
    ASSERT_FALSE(document.load_buffer(c.text.data(), c.text.size()));
    const std::optional<tool::check::UnclosedElement> found = tool::check::FindUnclosedElement(c.text);
    ASSERT_EQ(found.has_value(), c.element.has_value());
    if (!found) return;
    EXPECT_EQ(found->name, *c.element);
    EXPECT_EQ(found->offset, c.offset);
    EXPECT_EQ(found->tagUnfinished, c.tagUnfinished);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unclosed,
    ::testing::Values(UnclosedCase{"ClosedByTheParent", "<T><S><Sound a=\"1\"></S></T>", "Sound", 6},
                      UnclosedCase{"ClosedByTheRoot", "<T>\n<S>\n<Sound main='a.wav'>\n</T>\n", "Sound", 8},
                      UnclosedCase{"OpenAtTheEnd", "<T><S><Sound/><Sound>", "Sound", 14},
                      // What looks like a tag inside comments, CDATA, declarations and values is no tag.
                      UnclosedCase{"MarkupThatIsNoTag",
                                   "<?xml version='1.0'?><!DOCTYPE T [<!ENTITY e 'x'>]><T><!-- <S> --><![CDATA[<S>]]>"
                                   "<S v='</T>' w=\"a>b\"><Sound></S></T>",
                                   "Sound", 101},
                      UnclosedCase{"StartTagWithoutItsEnd", "<T><S><Sound main=\"a.wav\"\n<Sound/></S></T>", "Sound", 6,
                                   true},
                      UnclosedCase{"AClosingTagThatClosesNothing", "<T><S></Sundz></T>", std::nullopt},
                      UnclosedCase{"NotXmlAtAll", "plain text", std::nullopt}),
    [](const ::testing::TestParamInfo<UnclosedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonwerk::testing
