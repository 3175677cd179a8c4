// The XML access layer on real files: loading, the name-path walks and the typed reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "release13/config/kestXml.h"
#include "tests/release13/config/config_fixture.h"

namespace {

using kest::Xml::Attribute;
using kest::Xml::Node;
using tonwerk::testing::ConfigFolder;

// "E:name=text" for an element, "A:name=value" for an attribute, "-" for an empty node.
std::string Describe(const Node& node) {
    // Tested first, so that an empty node gets its own mark instead of looking like an attribute
    // with no name.
    if (!node.IsValid()) return "-";
    const Attribute pair = node.AsAttribute();
    // AsAttribute turns an element into a pair as well, with its first character data as the
    // value, so the kind has to be taken from the node. An element without text, such as <b/>,
    // becomes "E:b=".
    return std::string(node.IsElement() ? "E:" : "A:") + pair.Name() + "=" + pair.ValueText();
}

std::string Describe(const kest::Xml::NodeList& nodes) {
    std::string text;
    // Keeps the list's order, so the expected text also pins the order in which FindNodes returns
    // its matches.
    for (const Node& node : nodes) text += (text.empty() ? "" : " ") + Describe(node);
    return text.empty() ? "-" : text;
}

// ---------------------------------------------------------------- walks

enum class Walk { FindNode, FindNodes, Exists };

struct WalkCase {
    const char* name;
    const char* xml;
    // Chooses the lookup to call, and with it the notation of expected: node descriptions for the
    // first two, "true" or "false" for Exists.
    Walk walk;
    const char* path;      // started at the root
    const char* expected;  // Describe(...) or "true"/"false"
};

// Slashes and backslashes both separate names, and blanks around a name are dropped. At each step
// only the first child of that name is followed, without going back: "a/b" on <a/><a><b>x</b></a>
// enters the empty first a and finds nothing. FindNode falls back to an attribute when no child
// matches and stops there, so "a/b/c" on <T a="v"/> returns a with b and c unused. FindNodes
// ignores attributes on the way but lists them after the matching children at the last name.
// Exists looks at elements only.
const WalkCase kWalkCases[] = {
    {"ElementBeforeAttribute", R"(<T Sounds="attr"><Sounds>elem</Sounds></T>)", Walk::FindNode, "Sounds/",
     "E:Sounds=elem"},
    {"LeadingSlashAndBlanks", R"(<T><Sounds>elem</Sounds></T>)", Walk::FindNode, "  / Sounds  ", "E:Sounds=elem"},
    {"TrailingBackslash", R"(<T><Sounds>elem</Sounds></T>)", Walk::FindNode, "Sounds\\", "E:Sounds=elem"},
    {"ChildNamedIndexBeforeAttribute", R"(<T><S index="3"><index>9</index></S></T>)", Walk::FindNode, "S/index",
     "E:index=9"},
    {"OnlyFirstSameNameChildIsTried", R"(<T><a/><a><b>x</b></a></T>)", Walk::FindNode, "a/b", "-"},
    {"AttributeEndsTheWalk", R"(<T a="v"/>)", Walk::FindNode, "a/b/c", "A:a=v"},
    {"AttributeAtDepth", R"(<T><a><b c="1"/></a></T>)", Walk::FindNode, "a\\b/c", "A:c=1"},
    {"NamesAreCaseSensitive", R"(<T><sounds/></T>)", Walk::FindNode, "Sounds/", "-"},
    {"EmptyPathFindsNothing", R"(<T>text<a/></T>)", Walk::FindNode, " / ", "-"},
    {"BlankPathFindsNothing", R"(<T>text<a/></T>)", Walk::FindNode, "", "-"},
    {"ListOfFirstContainerOnly",
     R"(<T><ReverbEffects><ReverbEffect slot="1"/><X/><ReverbEffect slot="2"/></ReverbEffects>)"
     R"(<ReverbEffects><ReverbEffect slot="3"/></ReverbEffects></T>)",
     Walk::FindNodes, "ReverbEffects/ReverbEffect", "E:ReverbEffect= E:ReverbEffect="},
    {"ListChildrenThenAttributes", R"(<T Sound="attr"><Sound>1</Sound><x/><Sound>2</Sound></T>)", Walk::FindNodes,
     "Sound/", "E:Sound=1 E:Sound=2 A:Sound=attr"},
    {"ListIgnoresAttributesOnTheWay", R"(<T a="x"/>)", Walk::FindNodes, "a/b", "-"},
    {"ListOnlyBelowFirstSameNameChild", R"(<T><a/><a><b/></a></T>)", Walk::FindNodes, "a/b", "-"},
    {"ListEmptyPath", R"(<T><a/></T>)", Walk::FindNodes, "/", "-"},
    {"ExistsChildElement", R"(<T><Main file="m.wav"/></T>)", Walk::Exists, "Main/", "true"},
    {"ExistsIgnoresAttributes", R"(<T index="1"/>)", Walk::Exists, "index", "false"},
    {"ExistsOnlyBelowFirstSameNameChild", R"(<T><a/><a><b/></a></T>)", Walk::Exists, "a/b", "false"},
    {"ExistsDeep", R"(<T><a><b><c/></b></a></T>)", Walk::Exists, "a/b/c", "true"},
    {"ExistsEmptyPath", R"(<T><a/></T>)", Walk::Exists, "", "false"},
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, FromRoot) {
    const WalkCase& c = GetParam();
    ConfigFolder folder;
    const auto document = folder.Load(c.xml);
    // Fatal, so that a document that fails to parse is not mistaken for a walk that finds nothing.
    ASSERT_TRUE(document->IsLoaded());
    const Node root = document->Root();
    std::string got;
    switch (c.walk) {
    case Walk::FindNode:
        got = Describe(root.FindNode(c.path));
        break;
    case Walk::FindNodes:
        got = Describe(root.FindNodes(c.path));
        break;
    case Walk::Exists:
        got = root.Exists(c.path) ? "true" : "false";
        break;
    }
    EXPECT_EQ(got, c.expected);
    // The document's own lookups start at the root.
    if (c.walk == Walk::FindNode) {
        // The same path on the document must give the same answer as on its root element.
        EXPECT_EQ(Describe(document->FindNode(c.path)), c.expected);
    } else if (c.walk == Walk::FindNodes) {
        EXPECT_EQ(Describe(document->FindNodes(c.path)), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Xml, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlWalk, NonElementNodesFindNothing) {
    ConfigFolder folder;
    const auto document = folder.Load(R"(<T a="v"><x/></T>)");
    // The walk stops at the attribute a and ignores the rest of the path, which is a simple way to
    // get a node that holds an attribute.
    const Node attribute = document->FindNode("a/b/c");  // the attribute a
    ASSERT_TRUE(attribute.IsAttribute());
    // An empty node and an attribute node have no children to search, so every lookup has to
    // answer with its empty result.
    for (const Node& node : {Node(), attribute}) {
        EXPECT_FALSE(node.FindNode("b").IsValid());
        EXPECT_TRUE(node.FindNodes("b").empty());
        EXPECT_FALSE(node.Exists("b"));
        EXPECT_EQ(node.GetAttribute("a").ValueText(), "");
    }
    EXPECT_EQ(attribute.AsAttribute().ValueText(), "v");
    EXPECT_EQ(Node().AsAttribute().Name(), "");
}

TEST(XmlAttributes, GetAttributeIsExactAndTextContentIsTheFirstCharacterData) {
    ConfigFolder folder;
    // The first character data of e is the CDATA section: the comment and the x element before it
    // are skipped, and "tail" comes too late to count.
    const auto document =
        folder.Load(R"(<T File="upper" file="lower" file="ignored"><e><!-- c --><x/><![CDATA[cdata]]>tail</e></T>)");
    ASSERT_TRUE(document->IsLoaded());  // pugixml keeps duplicate attributes; the first counts
    const Node root = document->Root();
    EXPECT_EQ(root.GetAttribute("file").ValueText(), "lower");
    EXPECT_EQ(root.GetAttribute("File").ValueText(), "upper");
    EXPECT_EQ(root.GetAttribute("FILE").Name(), "");
    EXPECT_EQ(root.FindNode("e").AsAttribute().ValueText(), "cdata");
}

// ---------------------------------------------------------------- loading

struct LoadCase {
    const char* name;
    // A std::string rather than a char pointer, because the UTF-16 case contains zero bytes that
    // would end a C string.
    std::string bytes;
    bool loaded;
    const char* rootName;    // of the first child of the document node
    // Also looked up when loading failed; the expected text is then empty.
    const char* soundsFile;  // FindNode("Sounds/Main").GetAttribute("file") when loaded
};

// Writes the byte order mark and then each unit with its low byte first: U+00E4 becomes E4 00.
// Characters outside the 16-bit range arrive as two units and need no special treatment.
std::string Utf16LittleEndianWithBom(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Parsing converts to UTF-8, so U+00E4 from the UTF-16 file is read back as the two bytes C3 A4.
// An empty file and bare text have no root element and count as failed loads, just like the
// mismatched end tag.
const LoadCase kLoadCases[] = {
    {"WellFormedAnyRootName",
     R"(<?xml version="1.0"?><!-- x --><Anything><Sounds><Main file="m.wav"/></Sounds></Anything>)", true, "Anything",
     "m.wav"},
    {"Utf16WithByteOrderMark",
     Utf16LittleEndianWithBom(u"<Tonwerk><Sounds><Main file=\"\u00e4.wav\"/></Sounds></Tonwerk>"), true, "Tonwerk",
     "\xC3\xA4.wav"},
    {"Malformed", "<Tonwerk><Sounds></Tonwerk>", false, "", ""},
    {"EmptyFile", "", false, "", ""},
    {"TextOnly", "just words", false, "", ""},
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, RecordsTheOutcome) {
    const LoadCase& c = GetParam();
    ConfigFolder folder;
    const auto document = folder.Load(c.bytes, "Assets/cfg.xml");
    EXPECT_EQ(document->IsLoaded(), c.loaded);
    const Node root = document->Root();
    EXPECT_TRUE(root.IsElement());  // even when the handle is null
    EXPECT_EQ(root.Name(), c.rootName);
    EXPECT_EQ(static_cast<bool>(root.Element()), c.loaded);  // a failed load leaves nothing behind
    // The chain runs on failed documents too: the lookup gives an empty node, its attribute is
    // empty, and the value is an empty text.
    EXPECT_EQ(document->FindNode("Sounds/Main").GetAttribute("file").ValueText(), c.soundsFile);
}

INSTANTIATE_TEST_SUITE_P(Xml, LoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlLoad, MissingFileAndFolderAreNotLoaded) {
    ConfigFolder folder;
    // A folder whose name looks like a configuration file: the path exists, yet it must not count
    // as loaded.
    folder.Folder().MakeDir("Assets/dir.xml");
    for (const char* relative : {"Assets/missing.xml", "Assets/dir.xml", "Nowhere/at/all.xml"}) {
        // Open writes nothing, unlike Load, so the paths stay missing. They are resolved against
        // the folder that the fixture made current.
        const auto document = ConfigFolder::Open(relative);
        EXPECT_FALSE(document->IsLoaded()) << relative;
        EXPECT_FALSE(document->Root().Element()) << relative;
        EXPECT_FALSE(document->FindNode("Sounds/").IsValid()) << relative;
    }
}

TEST(XmlLoad, WindowsStylePathFindsFileInOtherLetterCase) {
    ConfigFolder folder;
    folder.Write("Assets/Merrow/Set1.xml", "<T><Sounds/></T>");
    // The path differs from the written file in its separators and in the case of both the folder
    // and the file name, so it opens on a case-sensitive file system only if the path class
    // resolves both.
    const auto document = ConfigFolder::Open("Assets\\merrow\\SET1.xml");
    EXPECT_TRUE(document->IsLoaded());
    EXPECT_TRUE(document->FindNode("Sounds/").IsElement());
}

// ---------------------------------------------------------------- typed reads

struct ReadCase {
    // An empty value yields the default given to each read; any other text is converted, even if
    // it holds no number.
    const char* value;
    std::int32_t asInt32;    // default 42
    // Follows the signed 32-bit read: "-3" keeps its bits as 0xFFFFFFFD, and 99999999999 stops at
    // 0x7FFFFFFF, not at the unsigned maximum.
    std::uint32_t asUInt32;  // default 0xFFFFFFFF
    std::int64_t asInt64;    // default 42
    // The low eight bits of the 32-bit result: 300 - 256 = 44, and the clamped INT32_MAX ends in
    // 0xFF, which is -1.
    std::int8_t asInt8;      // default 42
    // True when the integer read is not zero, so "0x2" is false although its double value is 2.0.
    bool asBool;             // default true
    double asDouble;         // default 4.5
};

// Too large for 32 bits but well within 64, so it separates the clamped reads from the exact one.
constexpr std::int64_t kBig = 99999999999LL;

const ReadCase kReadCases[] = {
    {"", 42, 0xFFFFFFFFu, 42, 42, true, 4.5},
    {"-3", -3, 0xFFFFFFFDu, -3, -3, true, -3.0},
    {" 7", 7, 7u, 7, 7, true, 7.0},
    {"   ", 0, 0u, 0, 0, false, 0.0},  // blanks are not empty
    {"seven", 0, 0u, 0, 0, false, 0.0},
    {"7up", 7, 7u, 7, 7, true, 7.0},
    {"0x2", 0, 0u, 0, 0, false, 2.0},  // atof reads hexadecimal, atoi does not
    {"-1", -1, 0xFFFFFFFFu, -1, -1, true, -1.0},
    {"+5", 5, 5u, 5, 5, true, 5.0},
    {"2.9", 2, 2u, 2, 2, true, 2.9},
    {"300", 300, 300u, 300, 44, true, 300.0},                                // narrowed to eight bits
    {"99999999999", INT32_MAX, 0x7FFFFFFFu, kBig, -1, true, 99999999999.0},  // clamped, not undefined
    {"-99999999999", INT32_MIN, 0x80000000u, -kBig, 0, true, -99999999999.0},
};

// The quotes keep the empty and the blank value visible in a failure message.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class TypedReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TypedReadTest, RuntimeConversions) {
    const ReadCase& c = GetParam();
    // Built from a name and a value alone; the conversions need no document.
    const Attribute attribute("v", c.value);
    EXPECT_EQ(attribute.AsInt32(42), c.asInt32);
    EXPECT_EQ(attribute.AsUInt32(0xFFFFFFFFu), c.asUInt32);
    EXPECT_EQ(attribute.AsInt64(42), c.asInt64);
    // The unsigned read has the same bits as the signed one, so "-3" is expected as 2^64 - 3.
    EXPECT_EQ(attribute.AsUInt64(42), static_cast<std::uint64_t>(c.asInt64));
    EXPECT_EQ(attribute.AsInt8(42), c.asInt8);
    EXPECT_EQ(attribute.AsBool(true), c.asBool);
    EXPECT_DOUBLE_EQ(attribute.AsDouble(4.5), c.asDouble);
    EXPECT_FLOAT_EQ(attribute.AsFloat(4.5f), static_cast<float>(c.asDouble));
    // Without a default the default is 0.
    EXPECT_EQ(attribute.AsInt32(), *c.value ? c.asInt32 : 0);
}

// No name generator here: values such as "" or "-3" are not valid test names, so gtest numbers the
// cases.
INSTANTIATE_TEST_SUITE_P(Xml, TypedReadTest, ::testing::ValuesIn(kReadCases));

// 1e300 fits a double but lies far above the largest float, about 3.4e38; the narrowed result must
// be infinity with the sign kept.
TEST(XmlTypedRead, FloatBeyondItsRangeIsInfinite) {
    EXPECT_EQ(Attribute("v", "1e300").AsFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Attribute("v", "-1e300").AsFloat(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Attribute("v", "1e300").AsDouble(), 1e300);
}

// ---------------------------------------------------------------- editing

TEST(XmlEditing, ChangesTheTreeThroughTheHandles) {
    ConfigFolder folder;
    // e starts with two character-data children, the text "one" and the CDATA "two", followed by
    // the element k. The steps below depend on this and on each other's changes, so their order
    // matters.
    const auto document = folder.Load(R"(<T a="1" b="2"><e>one<![CDATA[two]]><k/></e><f/><f/><g/></T>)");
    Node root = document->Root();

    Node e = root.FindNode("e");
    EXPECT_TRUE(e.SetValue("new"));  // every character-data child
    EXPECT_EQ(e.AsAttribute().ValueText(), "new");
    // Each call removes one character-data child: first the text, then the CDATA section. The
    // third call finds none and returns false, although k is still there.
    EXPECT_TRUE(e.RemoveText());
    EXPECT_EQ(e.AsAttribute().ValueText(), "new");  // the CDATA child is left
    EXPECT_TRUE(e.RemoveText());
    EXPECT_FALSE(e.RemoveText());
    EXPECT_EQ(e.AsAttribute().ValueText(), "");

    Node g = root.FindNode("g");
    EXPECT_TRUE(g.IsLeaf());
    EXPECT_TRUE(g.SetValue("text"));  // no character data yet: one is added
    EXPECT_EQ(g.AsAttribute().ValueText(), "text");
    // The added text counts as a child, so g stops being a leaf without gaining an element.
    EXPECT_TRUE(g.HasChildren());
    EXPECT_FALSE(g.IsLeaf());

    // Here the node is an attribute, so SetValue changes its value. Reading it back through root
    // shows that the handles work on one shared tree and not on copies.
    Node a = root.FindNode("a");
    EXPECT_TRUE(a.SetValue("10"));
    EXPECT_EQ(root.GetAttribute("a").AsInt32(), 10);
    EXPECT_TRUE(root.AppendAttribute("c", "3").IsAttribute());
    EXPECT_EQ(root.GetAttribute("c").ValueText(), "3");
    EXPECT_TRUE(root.RemoveAttribute("b"));
    // A second removal finds nothing and reports false instead of failing.
    EXPECT_FALSE(root.RemoveAttribute("b"));
    EXPECT_EQ(Describe(root.FindNodes("b")), "-");

    EXPECT_TRUE(root.RemoveChild("f"));  // only the first
    EXPECT_EQ(root.FindNodes("f").size(), 1u);
    EXPECT_TRUE(root.FindNode("e").SetName("renamed"));
    EXPECT_FALSE(root.Exists("e"));
    EXPECT_TRUE(root.Exists("renamed"));

    // Editing through an empty node must change nothing and report it by false or by another empty
    // node.
    Node empty;
    EXPECT_FALSE(empty.SetValue("x"));
    EXPECT_FALSE(empty.AppendAttribute("x", "y").IsValid());
    EXPECT_FALSE(empty.HasAttributes());
    EXPECT_TRUE(root.HasAttributes());
}

}  // namespace
