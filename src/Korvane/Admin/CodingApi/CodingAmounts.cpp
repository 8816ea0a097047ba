// How dollars from cents are formatted in a language's currency pattern, one formatter per language.

#include "Korvane/Admin/CodingApi/CodingAmounts.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include <unicode/numfmt.h>

#include <memory>

namespace Korvane::Admin {

// Dollars from cents in the interface language's currency pattern.
QString formatCents(std::int64_t cents, const L10n& l10n)
{
    return formatCents(cents, l10n.language() ? l10n.language()->resolveInitialCode() : std::string("en"));
}

QString formatCents(std::int64_t cents, const std::string& code)
{
    // One formatter per language: making one costs more than a whole table row.
    static std::string formatterCode;
    static std::unique_ptr<icu::NumberFormat> format;
    if (!format || code != formatterCode) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale(code.c_str()), status));
        if (U_SUCCESS(status) && format) format->setCurrency(u"USD", status);
        if (U_FAILURE(status)) format.reset();
        formatterCode = code;
    }
    if (!format) return QStringLiteral("$%1").arg(static_cast<double>(cents) / 100.0, 0, 'f', 2);
    icu::UnicodeString text;
    format->format(static_cast<double>(cents) / 100.0, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace Korvane::Admin
