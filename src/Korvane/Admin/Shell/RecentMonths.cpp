// The console's month picker of this month and the eleven before it.

#include "Korvane/Admin/Shell/RecentMonths.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Pricing/ModelPricing.h"

#include <QComboBox>

#include <algorithm>
#include <chrono>

namespace Korvane::Admin {

// A month whose key cannot be worked out is skipped, so the list can be shorter than twelve.
std::vector<std::pair<QString, QString>> recentMonthOptions(const L10n& l10n)
{
    const auto locale = TranslationLanguage::platformForm(l10n.language()->value());
    // Read once, so all keys count back from the same moment even if the month turns meanwhile. In
    // March 2026 they run from 2026-03 to 2025-04.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::pair<QString, QString>> options;
    for (int back = 0; back < 12; ++back)
        if (const auto key = monthKeyBefore(back, UserCalendar{}, now))
            options.emplace_back(QString::fromStdString(monthLabel(*key, locale, UserCalendar{})), QString::fromStdString(*key));
    return options;
}

void fillRecentMonths(QComboBox& picker, const L10n& l10n, const std::string& chosen)
{
    for (const auto& [label, key] : recentMonthOptions(l10n)) picker.addItem(label, key);
    // findData() gives -1 for a key that is not listed, which max() turns into 0, the newest
    // month.
    picker.setCurrentIndex(std::max(0, picker.findData(QString::fromStdString(chosen))));
}

} // namespace Korvane::Admin
