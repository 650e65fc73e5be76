/*
 * Implements the name and text readers on pugixml nodes. Searches and text gathering use the
 * non-recursive walkers. The child readers build on each other: childText trims, nonEmptyChildText
 * also rejects empty text, and childIsTrue compares the result.
 */
#include "storage/xml_fields.h"

#include <cstring>
#include <string>

namespace xml_fields {

const char *localNameOf(const char *qualified)
{
    // The last colon counts, so "a:b:c" gives "c"; a name without a colon is returned whole.
    const char *colon = std::strrchr(qualified, ':');
    return colon ? colon + 1 : qualified;
}

QString localName(const pugi::xml_node &node)
{
    return QString::fromUtf8(localNameOf(node.name()));
}

bool hasLocalName(const pugi::xml_node &node, const char *name)
{
    // The element check matters for an empty `name`: text nodes have an empty name too.
    return node.type() == pugi::node_element && std::strcmp(localNameOf(node.name()), name) == 0;
}

pugi::xml_node firstElementNamed(const pugi::xml_node &top, const char *name)
{
    pugi::xml_node found;
    forEachElement(top, [&](const pugi::xml_node &n) {
        if (hasLocalName(n, name)) {
            found = n;
            // Returning false ends the walk, so the first match in document order wins; `top`
            // itself is checked as well.
            return false;
        }
        return true;
    });
    return found;
}

pugi::xml_node directChild(const pugi::xml_node &element, const char *name)
{
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (hasLocalName(c, name))
            return c;
    }
    return {};
}

QString innerText(const pugi::xml_node &node)
{
    std::string out;
    forEachNode(node, [&](const pugi::xml_node &n) {
        // Comments and processing instructions add nothing; whitespace-only text is included when
        // the document was parsed with parseOptions.
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            out += n.value();
        return true;
    });
    return QString::fromStdString(out);
}

std::optional<QString> childText(const pugi::xml_node &element, const char *name)
{
    const pugi::xml_node c = directChild(element, name);
    if (!c)
        return std::nullopt;
    return innerText(c).trimmed();
}

std::optional<QString> nonEmptyChildText(const pugi::xml_node &element, const char *name)
{
    std::optional<QString> text = childText(element, name);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

bool childIsTrue(const pugi::xml_node &element, const char *name)
{
    const std::optional<QString> text = childText(element, name);
    // Compared after trimming, so " TRUE " counts, "1" or "yes" do not, and a missing child gives
    // false.
    return text && text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString stripDeclaration(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    QString s = text.mid(start);
    // The first U+FEFF is removed wherever it stands, not only at the start.
    const qsizetype bom = s.indexOf(QChar(0xFEFF));
    if (bom >= 0)
        s.remove(bom, 1);
    if (!s.startsWith(QLatin1String("<?xml")))
        return s;
    const qsizetype end = s.indexOf(QLatin1String("?>"));
    // Without "?>", the untouched original comes back, leading whitespace and BOM included.
    if (end < 0)
        return text;
    qsizetype after = end + 2;
    while (after < s.size() && s[after].isSpace())
        ++after;
    return s.mid(after);
}

} // namespace xml_fields
