// kest::Xml: a small layer over pugixml (narrow build) through which release 1.3 reads its
// sound configurations. Elements and attributes are found by slash-separated name paths
// ("Sounds/", "ReverbEffects/ReverbEffect"). Nothing here throws on a missing name: lookups
// give an empty Node, an empty NodeList, false, or an Attribute with empty texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace kest::Entity {
class Path;
}

namespace kest::Xml {

// The components of a name path: backslashes count as slashes, every part is trimmed and
// empty parts are dropped ("/ Sounds \\" gives {"Sounds"}). An empty or blank text gives
// no component.
std::vector<std::string> SplitXmlPath(const std::string& path);

// A name and value pair, copied out of the document (it may outlive it).
class Attribute {
public:
    Attribute() = default;
    Attribute(std::string name, std::string value);

    const std::string& Name() const { return name; }
    std::string ValueText() const { return value; }

    // Typed reads with the runtime's atoi/_atoi64/atof rules: leading blanks, a sign, digits up
    // to the first other character ("7up" is 7, "seven" is 0, "0x2" is 0). Only the empty
    // value gives the default; a blank value is 0. Integers out of the 32-bit (64-bit) range
    // are clamped to it, as the runtime's atoi does, and then narrowed to the width.
    std::int8_t AsInt8(std::int8_t defaultValue = 0) const;
    std::uint8_t AsUInt8(std::uint8_t defaultValue = 0) const;
    std::int16_t AsInt16(std::int16_t defaultValue = 0) const;
    std::uint16_t AsUInt16(std::uint16_t defaultValue = 0) const;
    std::int32_t AsInt32(std::int32_t defaultValue = 0) const;
    // The same 32 bits as AsInt32, unsigned: "-1" gives 0xFFFFFFFF.
    std::uint32_t AsUInt32(std::uint32_t defaultValue = 0) const;
    std::int64_t AsInt64(std::int64_t defaultValue = 0) const;
    std::uint64_t AsUInt64(std::uint64_t defaultValue = 0) const;
    bool AsBool(bool defaultValue = false) const;  // atoi result not zero
    // atof; a value beyond float's range becomes an infinity of its sign.
    float AsFloat(float defaultValue = 0.0f) const;
    double AsDouble(double defaultValue = 0.0) const;

    std::string name;
    std::string value;
};

class Node;
using NodeList = std::vector<Node>;

// A handle into a Document: empty, an element or an attribute. Valid only while the Document
// lives. A Node made from an element handle is an element even when the handle is null
// (the root of an empty document); only the empty kind is invalid.
class Node {
public:
    enum class Kind { Empty, Element, Attribute };

    Node() = default;
    explicit Node(pugi::xml_node element);
    explicit Node(pugi::xml_attribute attribute);

    Kind GetKind() const { return kind; }
    bool IsElement() const { return kind == Kind::Element; }
    bool IsAttribute() const { return kind == Kind::Attribute; }
    bool IsValid() const { return kind != Kind::Empty; }

    // The pugixml handles, null unless the kind matches; for queries the layer does not wrap.
    pugi::xml_node Element() const;
    pugi::xml_attribute XmlAttribute() const;

    // Element or attribute name; empty for an empty node.
    std::string Name() const;

    // The first component names a child element of this node or, when no child has that name,
    // an attribute of it. Only the first child of a name is followed, even when the rest of
    // the path is not found below it; an attribute ends the walk whatever components remain.
    Node FindNode(const std::string& path) const;
    // Like FindNode down to the last component, which collects every child element of that
    // name and then every attribute of that name, in document order.
    NodeList FindNodes(const std::string& path) const;
    // Whether the path names a child element (attributes never count).
    bool Exists(const std::string& path) const;

    // The first attribute of exactly this name (case-sensitive) of an element; empty texts
    // otherwise.
    Attribute GetAttribute(const std::string& name) const;
    // An attribute node: its name and value. An element: its name and its text content
    // (pugixml child_value). An empty node: empty texts.
    Attribute AsAttribute() const;

    // ---- editing and inspection; nothing in the configuration reader uses these.
    // Attribute: its value. Element: the value of every character-data child; an element
    // without one gets a new one. False for an empty node or when pugixml refuses.
    bool SetValue(const std::string& value);
    bool SetName(const std::string& name);
    // Appends an attribute to an element; the new attribute, or an empty node.
    Node AppendAttribute(const std::string& name, const std::string& value);
    // Remove the first child element / attribute of that name; false when there is none.
    bool RemoveChild(const std::string& name);
    bool RemoveAttribute(const std::string& name);
    // Removes the first character-data child (text or CDATA); false when there is none.
    bool RemoveText();
    bool HasChildren() const;
    bool HasAttributes() const;
    bool IsLeaf() const;  // an element without children

private:
    Node FindNode(const std::vector<std::string>& components, std::size_t first) const;
    void FindNodes(const std::vector<std::string>& components, std::size_t first, NodeList& result) const;
    bool Exists(const std::vector<std::string>& components, std::size_t first) const;

    Kind kind = Kind::Empty;
    pugi::xml_node element;
    pugi::xml_attribute attribute;
};

// One loaded configuration file. Never throws on a missing or broken file: IsLoaded tells,
// and the document is then empty. Neither copied nor moved; Nodes point into it.
class Document {
public:
    // Reads the file that path's FullPath names (Windows-style, resolved by the platform)
    // and parses it with pugixml's default options and automatic encoding detection.
    explicit Document(const kest::Entity::Path& path);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool IsLoaded() const { return loaded; }
    // What pugixml said: its status and description, and the byte offset where parsing
    // stopped. A file that could not be opened gives status_file_not_found, one that could not
    // be read status_io_error. For tools that explain a failed load; the reader never looks.
    const pugi::xml_parse_result& ParseResult() const { return result; }
    // The first child of the document node, the root element; a null element handle when
    // the document is empty. Its name is never looked at.
    Node Root() const;
    Node FindNode(const std::string& path) const { return Root().FindNode(path); }
    NodeList FindNodes(const std::string& path) const { return Root().FindNodes(path); }

private:
    pugi::xml_document document;
    pugi::xml_parse_result result;
    bool loaded = false;
};

}  // namespace kest::Xml
