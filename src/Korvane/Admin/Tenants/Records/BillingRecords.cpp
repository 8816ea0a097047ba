#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <set>

namespace Korvane::Admin::Bookkeeping {

using DesktopCore::AnyValue;

std::vector<BillingEntry> billingEntries(const AnyValue& value)
{
    std::vector<BillingEntry> entries;
    const auto* list = value.arrayValue();
    if (!list) return entries;
    std::set<std::string, std::less<>> seen;
    for (const auto& element : *list) {
        const auto* map = element.mapValue();
        const auto* id = map ? element["id"] : nullptr;
        if (!id || !id->stringValue() || id->stringValue()->empty()) continue;
        if (!seen.insert(*id->stringValue()).second) continue;
        entries.push_back({*id->stringValue(), *map});
    }
    return entries;
}

std::optional<std::string> billingPortalURL(std::string_view text, std::string_view domain)
{
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString service = QString::fromUtf8(domain.data(), static_cast<qsizetype>(domain.size())).toLower();
    if (service.isEmpty() || (host != service && !host.endsWith(QLatin1Char('.') + service))) return std::nullopt;
    return std::string(text);
}

std::vector<AnyValue::Map> billingProductLines(const AnyValue::Map& data)
{
    for (const char* key : {"subscription_products", "details"}) {
        const auto found = data.find(key);
        if (found == data.end() || !found->second.arrayValue()) continue;
        const auto& list = *found->second.arrayValue();
        if (!std::all_of(list.begin(), list.end(), [](const AnyValue& line) { return line.mapValue() != nullptr; }))
            continue;
        std::vector<AnyValue::Map> lines;
        for (const auto& line : list) lines.push_back(*line.mapValue());
        return lines;
    }
    return {};
}

std::string billingEntryTitle(const AnyValue::Map& data, std::string_view fallback)
{
    const auto lines = billingProductLines(data);
    if (!lines.empty()) {
        const AnyValue first(lines.front());
        if (const auto* product = first["product"]; product && (*product)["title"] && (*product)["title"]->stringValue())
            return *(*product)["title"]->stringValue();
        if (const auto* description = first["description"]; description && description->stringValue())
            return *description->stringValue();
    }
    if (const auto found = data.find("reference"); found != data.end() && found->second.stringValue())
        return *found->second.stringValue();
    return std::string(fallback);
}

} // namespace Korvane::Admin::Bookkeeping
