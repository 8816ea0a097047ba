// Each edition's staff e-mail domain.

#include "Korvane/Edition/StaffEmailDomain.h"

#include "DesktopCore/JSONValue.h"

#include <algorithm>
#include <mutex>

namespace Korvane {

namespace {

// Keeps one staff e-mail domain per edition in process-wide state and turns it into the suffix
// that staff addresses end with. staffEmailDomains only parses settings text and stores nothing;
// its results reach the shared array through setStaffEmailDomain, which keeps the text as given.
// staffEmailSuffix normalises on each read through staffEmailSuffixOf, so before a domain is set
// it returns an empty string. One mutex guards the array for both the setter and the reader.
struct Domains {
    std::mutex mutex;
    std::array<std::string, 3> values;
};

Domains& domains()
{
    static Domains held;
    return held;
}

} // namespace

std::string staffEmailSuffixOf(std::string_view domain)
{
    std::string text(domain);
    // Blanks are erased anywhere in the text, not just at its ends, and before the "@" test, so "
    // @Example.NL" ends as "@example.nl".
    std::erase_if(text, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (text.starts_with('@')) text.erase(0, 1);
    // Without this return, an empty domain would give a bare "@".
    if (text.empty()) return {};
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return "@" + text;
}

std::array<std::string, 3> staffEmailDomains(std::string_view settingsJSON)
{
    std::array<std::string, 3> found;
    const auto parsed = DesktopCore::JSONValue::parse(settingsJSON);
    const auto* root = parsed ? parsed->objectValue() : nullptr;
    const auto* editionsValue = root ? root->find("editions") : nullptr;
    const auto* editions = editionsValue ? editionsValue->objectValue() : nullptr;
    // Text that does not parse, a root that is no object and an "editions" that is no object all
    // end here, with three empty strings.
    if (!editions) return found;
    for (const auto brand : DesktopBrand::allCases) {
        const auto* entry = editions->find(DesktopBrand(brand).rawValue());
        const auto* edition = entry ? entry->objectValue() : nullptr;
        const auto* domain = edition ? edition->find("staffEmailDomain") : nullptr;
        if (domain && domain->stringValue()) found[brand] = *domain->stringValue();
    }
    return found;
}

void setStaffEmailDomain(DesktopBrand brand, std::string domain)
{
    auto& held = domains();
    std::lock_guard lock(held.mutex);
    held.values[brand.value()] = std::move(domain);
}

std::string staffEmailSuffix(DesktopBrand brand)
{
    auto& held = domains();
    std::lock_guard lock(held.mutex);
    return staffEmailSuffixOf(held.values[brand.value()]);
}

} // namespace Korvane
