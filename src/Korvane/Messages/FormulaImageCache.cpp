// The key a typeset formula is cached under.

#include "Korvane/Messages/FormulaImageCache.h"

#include <charconv>

namespace Korvane {

// Joins both flags, the size and the source with bars. The LaTeX comes last, so bars inside it
// cannot be mistaken for separators.
QString formulaCacheKey(bool display, double fontSize, bool dark, QStringView latex)
{
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, fontSize);
    QString size = error == std::errc{} ? QString::fromLatin1(digits, end - digits) : QStringLiteral("0.0");
    // A whole number such as 14 becomes "14.0"; exponents, "nan" and "inf" stay as written.
    if (!size.contains(u'.') && !size.contains(u'e') && !size.contains(u'n') && !size.contains(u'i'))
        size += QStringLiteral(".0");
    const QString flags[] = {QStringLiteral("false"), QStringLiteral("true")};
    return flags[display] + u'|' + size + u'|' + flags[dark] + u'|' + latex.toString();
}

} // namespace Korvane
