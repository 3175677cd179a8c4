/*
 * Parses a configuration file with pugixml and answers name-path lookups and typed reads on the
 * tree. A Document owns the tree, its Root gives the first Node, and each lookup splits its path
 * once and then walks down one component per recursion. Nodes are bare handles into that tree,
 * while an Attribute is a copy of two texts on which the number conversions work. Lookups prefer
 * child elements to attributes and follow the first child of a matching name without ever turning
 * back.
 */
#include "release13/config/kestXml.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/platform.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestText.h"

namespace kest::Xml {

namespace {

// atoi as the original runtime has it: 32-bit, clamped on overflow. strtol keeps the
// out-of-range case defined (long is 64-bit here, so clamp again to 32 bits).
std::int32_t RuntimeAtoi(const std::string& text) {
    // Base 10 is fixed, so a leading zero does not mean octal: "010" is 10.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed > INT32_MAX) return INT32_MAX;
    if (parsed < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(parsed);
}

// No second clamp is needed, since strtoll already stops at the 64-bit limits.
std::int64_t RuntimeAtoi64(const std::string& text) {
    return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// strtod takes more than the integer reads do: exponents, hexadecimal and the words "inf" and
// "nan".
double RuntimeAtof(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool NameIs(const char* name, const std::string& wanted) { return wanted == name; }

bool IsCharacterData(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

std::vector<std::string> SplitXmlPath(const std::string& path) {
    const std::string normalised = kestReplace(path, "\\", "/", true, false);
    kestStrings parts = kestSplit(normalised, '/', true, true);
    // Without any slash kestSplit hands back the text untouched, which may be empty.
    kestRemoveEmpty(parts);
    return parts;
}

// ---------------------------------------------------------------- Attribute

Attribute::Attribute(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}

// The narrow reads clamp to 32 bits first and then keep only the low bits: "300" gives 44 here,
// and "-1" gives 255 in AsUInt8.
std::int8_t Attribute::AsInt8(std::int8_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::int8_t>(RuntimeAtoi(value));
}
std::uint8_t Attribute::AsUInt8(std::uint8_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::uint8_t>(RuntimeAtoi(value));
}
std::int16_t Attribute::AsInt16(std::int16_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::int16_t>(RuntimeAtoi(value));
}
std::uint16_t Attribute::AsUInt16(std::uint16_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::uint16_t>(RuntimeAtoi(value));
}
std::int32_t Attribute::AsInt32(std::int32_t defaultValue) const {
    return value.empty() ? defaultValue : RuntimeAtoi(value);
}
// The clamp is that of the signed read, so "3000000000" gives 2147483647.
std::uint32_t Attribute::AsUInt32(std::uint32_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::uint32_t>(RuntimeAtoi(value));
}
std::int64_t Attribute::AsInt64(std::int64_t defaultValue) const {
    return value.empty() ? defaultValue : RuntimeAtoi64(value);
}
std::uint64_t Attribute::AsUInt64(std::uint64_t defaultValue) const {
    return value.empty() ? defaultValue : static_cast<std::uint64_t>(RuntimeAtoi64(value));
}
// Only digits count: "true" has none, reads as 0 and gives false.
bool Attribute::AsBool(bool defaultValue) const { return value.empty() ? defaultValue : RuntimeAtoi(value) != 0; }

float Attribute::AsFloat(float defaultValue) const {
    if (value.empty()) return defaultValue;
    const double parsed = RuntimeAtof(value);
    // Converting an out-of-range double to float is undefined; IEEE hardware gives infinity.
    if (std::isfinite(parsed) && std::fabs(parsed) > std::numeric_limits<float>::max())
        return parsed > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    // Infinities and NaN skip the range test above and convert as they are.
    return static_cast<float>(parsed);
}

double Attribute::AsDouble(double defaultValue) const { return value.empty() ? defaultValue : RuntimeAtof(value); }

// ---------------------------------------------------------------- Node

Node::Node(pugi::xml_node element) : kind(Kind::Element), element(element) {}
// The kind is set from the constructor chosen, not from the handle, so a null handle does not make
// the Node empty.
Node::Node(pugi::xml_attribute attribute) : kind(Kind::Attribute), attribute(attribute) {}

pugi::xml_node Node::Element() const { return IsElement() ? element : pugi::xml_node(); }
pugi::xml_attribute Node::XmlAttribute() const { return IsAttribute() ? attribute : pugi::xml_attribute(); }

std::string Node::Name() const {
    if (IsElement()) return element.name();
    if (IsAttribute()) return attribute.name();
    return std::string();
}

Node Node::FindNode(const std::string& path) const { return FindNode(SplitXmlPath(path), 0); }

Node Node::FindNode(const std::vector<std::string>& components, std::size_t first) const {
    // A path without components finds nothing, not the node itself.
    if (!IsElement() || first >= components.size()) return Node();
    const std::string& component = components[first];
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || !NameIs(child.name(), component)) continue;
        if (first + 1 == components.size()) return Node(child);
        // The first match decides: with two children named a, of which only the second holds b,
        // the path "a/b" gives an empty Node.
        return Node(child).FindNode(components, first + 1);
    }
    for (pugi::xml_attribute candidate : element.attributes()) {
        // Returned even when components remain, so "file/x" gives the attribute file if no child
        // has that name.
        if (NameIs(candidate.name(), component)) return Node(candidate);
    }
    return Node();
}

NodeList Node::FindNodes(const std::string& path) const {
    NodeList result;
    FindNodes(SplitXmlPath(path), 0, result);
    return result;
}

void Node::FindNodes(const std::vector<std::string>& components, std::size_t first, NodeList& result) const {
    if (!IsElement() || first >= components.size()) return;
    const std::string& component = components[first];
    const bool last = first + 1 == components.size();
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || !NameIs(child.name(), component)) continue;
        if (!last) {
            Node(child).FindNodes(components, first + 1, result);
            // Only the first matching child is entered above the last level, so "Sounds/Sound"
            // collects from one Sounds element. NumberSounds uses XPath instead to reach them all.
            return;
        }
        result.emplace_back(child);
    }
    // Attributes count only for the last component here, while FindNode accepts one at any level.
    if (!last) return;
    for (pugi::xml_attribute candidate : element.attributes()) {
        if (NameIs(candidate.name(), component)) result.emplace_back(candidate);
    }
}

bool Node::Exists(const std::string& path) const { return Exists(SplitXmlPath(path), 0); }

// Walks as FindNode does but never looks at attributes, so it can be false for a path that
// FindNode resolves.
bool Node::Exists(const std::vector<std::string>& components, std::size_t first) const {
    if (!IsElement() || first >= components.size()) return false;
    const std::string& component = components[first];
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || !NameIs(child.name(), component)) continue;
        if (first + 1 == components.size()) return true;
        return Node(child).Exists(components, first + 1);
    }
    return false;
}

// The name is compared whole and not split, so this is no path lookup and child elements cannot
// hide the attribute.
Attribute Node::GetAttribute(const std::string& name) const {
    if (!IsElement()) return Attribute();
    for (pugi::xml_attribute candidate : element.attributes()) {
        if (NameIs(candidate.name(), name)) return Attribute(candidate.name(), candidate.value());
    }
    return Attribute();
}

Attribute Node::AsAttribute() const {
    if (IsAttribute()) return Attribute(attribute.name(), attribute.value());
    // child_value is the first text or CDATA child only: "a<b/>c" gives "a", and an element
    // holding nothing but elements gives an empty text.
    if (IsElement()) return Attribute(element.name(), element.child_value());
    return Attribute();
}

bool Node::SetValue(const std::string& value) {
    if (IsAttribute()) return attribute.set_value(value.c_str());
    // The null handle is tested apart because the root of an empty document is still of the
    // element kind.
    if (!IsElement() || !element) return false;
    bool any = false;
    bool ok = true;
    for (pugi::xml_node child : element.children()) {
        if (!IsCharacterData(child)) continue;
        any = true;
        // The call stands before ok so that it runs for every text child, even after one has
        // failed. Setting x on "a<b/>c" gives "x<b/>x".
        ok = child.set_value(value.c_str()) && ok;
    }
    if (!any) return element.append_child(pugi::node_pcdata).set_value(value.c_str());
    return ok;
}

bool Node::SetName(const std::string& name) {
    if (IsAttribute()) return attribute.set_name(name.c_str());
    if (IsElement()) return element.set_name(name.c_str());
    return false;
}

Node Node::AppendAttribute(const std::string& name, const std::string& value) {
    if (!IsElement()) return Node();
    // An existing attribute of the same name is not looked for; the new one goes last, so
    // GetAttribute keeps finding the older one.
    pugi::xml_attribute added = element.append_attribute(name.c_str());
    if (!added) return Node();
    added.set_value(value.c_str());
    return Node(added);
}

bool Node::RemoveChild(const std::string& name) {
    if (!IsElement()) return false;
    for (pugi::xml_node child : element.children()) {
        // The whole subtree goes with the child, and Nodes that point into it must not be used
        // afterwards.
        if (child.type() == pugi::node_element && NameIs(child.name(), name)) return element.remove_child(child);
    }
    return false;
}

bool Node::RemoveAttribute(const std::string& name) {
    if (!IsElement()) return false;
    pugi::xml_attribute found;
    for (pugi::xml_attribute candidate : element.attributes()) {
        if (NameIs(candidate.name(), name)) {
            found = candidate;
            break;
        }
    }
    return found && element.remove_attribute(found);
}

bool Node::RemoveText() {
    if (!IsElement()) return false;
    for (pugi::xml_node child : element.children()) {
        // Only one piece of text is removed; if another follows, AsAttribute then reads that one.
        if (IsCharacterData(child)) return element.remove_child(child);
    }
    return false;
}

bool Node::HasChildren() const { return IsElement() && element.first_child(); }
bool Node::HasAttributes() const { return IsElement() && element.first_attribute(); }
// Text counts as a child, so an element with text is no leaf, whereas the null root of an empty
// document is one.
bool Node::IsLeaf() const { return IsElement() && !element.first_child(); }

// ---------------------------------------------------------------- Document

Document::Document(const kest::Entity::Path& path) {
    using tonwerk::platform::ReadStatus;
    const tonwerk::platform::WholeFile file =
        tonwerk::platform::ReadWholeFile(tonwerk::platform::Utf16ToUtf8(path.FullPath()));
    if (file.status != ReadStatus::Ok) {
        // Too large or cut short counts as an unreadable file, not as a short document.
        result.status = file.status == ReadStatus::NotFound ? pugi::status_file_not_found : pugi::status_io_error;
        return;
    }
    // load_buffer parses a copy of its own, so the bytes may go when the constructor ends.
    result = document.load_buffer(file.bytes.data(), file.bytes.size(), pugi::parse_default, pugi::encoding_auto);
    loaded = static_cast<bool>(result);
    // A failed parse can leave a partial tree; the reset drops it so that lookups find nothing,
    // while result keeps the reason.
    if (!loaded) document.reset();
}

// The default parse options drop declarations, comments and doctype, so the first child is the
// root element even if those come before it.
Node Document::Root() const { return Node(document.first_child()); }

}  // namespace kest::Xml
