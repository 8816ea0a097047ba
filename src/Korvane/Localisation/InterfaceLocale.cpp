// Numbers, months and counts as the interface language writes them, whatever locale the process has.

#include "Korvane/Localisation/InterfaceLocale.h"

#include "Korvane/Localisation/L10n.h"

namespace Korvane {

QLocale interfaceLocale(const L10n& l10n)
{
    const auto& language = l10n.language();
    return QLocale(QString::fromStdString(TranslationLanguage::platformForm(language ? language->value() : std::string("nl"))));
}

QString progressCountText(const L10n& l10n, std::uint64_t done, std::uint64_t total)
{
    const auto locale = interfaceLocale(l10n);
    return locale.toString(static_cast<qulonglong>(done)) + QStringLiteral(" / ") + locale.toString(static_cast<qulonglong>(total));
}

} // namespace Korvane
