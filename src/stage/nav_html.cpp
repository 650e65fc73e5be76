#include "nav_html.h"

namespace stage {

QString decodeHtmlEntities(const QString &text)
{
    return text;
}

QString contentFontFamily(const QString &family)
{
    const QString trimmed = family.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Arimo") : trimmed;
}

} // namespace stage
