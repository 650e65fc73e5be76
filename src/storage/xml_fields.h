#pragma once

// Field readers for XML documents read from disk or the wire (pugixml DOM): names compared by
// their local part (namespace prefixes ignored), element text, the XML declaration in front of
// a document. Each gives a value or an empty/null result, never throws, and never recurses, so
// that deeply nested input cannot exhaust the stack.

#include <QString>

#include <pugixml.hpp>

#include <optional>

namespace xml_fields {

// Parse options for the documents read here: whitespace-only text between elements is kept,
// so that "all descendant text joined" is exactly that.
inline constexpr unsigned parseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// The part of a qualified name after the last ":" ("soap:Body" → "Body").
const char *localNameOf(const char *qualified);
QString localName(const pugi::xml_node &node);

// Whether `node` is an element whose local name is `name` (UTF-8).
bool hasLocalName(const pugi::xml_node &node, const char *name);

// Visits `top` and every node below it in document order without recursion. `visit` returns
// false to stop.
template <typename Visit>
void forEachNode(const pugi::xml_node &top, Visit visit)
{
    if (!top || !visit(top))
        return;
    pugi::xml_node node = top.first_child();
    while (node) {
        if (!visit(node))
            return;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            return;
        node = node.next_sibling();
    }
}

// The same for element nodes only.
template <typename Visit>
void forEachElement(const pugi::xml_node &top, Visit visit)
{
    forEachNode(top, [&](const pugi::xml_node &n) { return n.type() != pugi::node_element || visit(n); });
}

// The first element at `top` or below (document order) with that local name; a null node when none.
pugi::xml_node firstElementNamed(const pugi::xml_node &top, const char *name);

// The first direct child element of `element` with that local name; a null node when none.
pugi::xml_node directChild(const pugi::xml_node &element, const char *name);

// All text below `node` (text and CDATA of every descendant, in document order), untrimmed.
QString innerText(const pugi::xml_node &node);

// Trimmed inner text of directChild(element, name); none when there is no such child.
std::optional<QString> childText(const pugi::xml_node &element, const char *name);

// childText, but none also when the trimmed text is empty.
std::optional<QString> nonEmptyChildText(const pugi::xml_node &element, const char *name);

// Whether childText(element, name) is "true" in any letter case.
bool childIsTrue(const pugi::xml_node &element, const char *name);

// Removes leading whitespace, then the first U+FEFF found, and when the text then starts with
// "<?xml", everything up to and including the first "?>" plus the whitespace after it.
// A text that starts with "<?xml" but has no "?>" is returned as given.
QString stripDeclaration(const QString &text);

} // namespace xml_fields
