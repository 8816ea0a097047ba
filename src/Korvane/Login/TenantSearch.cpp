// The environment chooser's search, list height and remembered environment.

#include "Korvane/Login/TenantSearch.h"

#include "Korvane/Localisation/Utf8Text.h"

#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace Korvane::TenantSearch {

namespace {

// Grapheme clusters: what the user sees as characters.
qsizetype visibleCharacters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and each call moves to the end of the next cluster, with -1
    // once the text is used up. An "e" followed by a combining accent counts as one, and an empty
    // text as zero.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

bool searchIsLongEnough(std::string_view search, NativeBrand brand)
{
    return brand.isSchool() || visibleCharacters(qt(search)) > 2;
}

std::vector<LoginTenant> matchingTenants(std::string_view search, const std::vector<LoginTenant>& tenants,
                                         NativeBrand brand)
{
    // Three blanks pass this check outside the education edition, then split into no words, so
    // every tenant is returned.
    if (!searchIsLongEnough(search, brand)) return {};
    const auto words = qt(search).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<LoginTenant> result;
    for (const auto& tenant : tenants) {
        const auto title = qt(tenant.titel).toLower();
        // Words match anywhere in the title and in any order: "lin ber" finds "Berlin". With no
        // words, all_of is true.
        if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return title.contains(word); }))
            result.push_back(tenant);
    }
    return result;
}

int listHeight(std::size_t matches)
{
    constexpr std::size_t cap = 180;
    // No match gives 8, three give 86 and six give 164; seven would give 190 and are held at 180.
    return static_cast<int>(std::min(cap, 26 * matches + 8));
}

std::optional<LoginTenant> rememberedTenant(const std::optional<std::string>& remembered,
                                            const std::vector<LoginTenant>& tenants)
{
    if (!remembered) return std::nullopt;
    const auto found = std::find_if(tenants.begin(), tenants.end(),
                                    [&](const LoginTenant& tenant) { return tenant.tenant == *remembered; });
    if (found == tenants.end()) return std::nullopt;
    return *found;
}

} // namespace Korvane::TenantSearch
