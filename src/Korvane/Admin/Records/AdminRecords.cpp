#include "Korvane/Admin/Records/AdminRecords.h"

#include "Korvane/Groups/GroupRecords.h"
#include "Korvane/Knowledge/KnowledgeRecords.h"

#include "DesktopCore/PercentEncoding.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t number = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || rest != end) return std::nullopt;
    // from_chars accepts "-" followed by digits only, so blanks and fractions are refused above.
    return number;
}

} // namespace

std::optional<AdminSearchHit> AdminSearchHit::decode(const AnyValue& record)
{
    const auto* type = textAt(record, "type");
    const auto* id = textAt(record, "id");
    if (!type || !id) return std::nullopt;
    AdminSearchHit hit;
    hit.type = *type;
    hit.id = *id;
    const auto* label = textAt(record, "label");
    hit.label = label ? *label : *id;
    if (const auto* context = textAt(record, "context")) hit.context = *context;
    if (const auto* value = textAt(record, "searchValue")) hit.searchValue = *value;
    if (const auto* target = record["targetTenant"]; target && target->mapValue())
        if (const auto* tenant = textAt(*target, "tenant")) hit.targetTenant = *tenant;
    if (const auto* customer = textAt(record, "customerId")) hit.customerID = *customer;
    return hit;
}

bool isValidRecordID(std::string_view id)
{
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool allRecordIDsValid(const std::vector<std::string>& ids)
{
    return std::ranges::all_of(ids, [](const std::string& id) { return isValidRecordID(id); });
}

std::optional<AdminDate> adminDate(const AnyValue* value)
{
    if (!value) return std::nullopt;
    switch (value->kind()) {
    case AnyValue::Kind::Timestamp: return value->timestampValue()->timePoint();
    case AnyValue::Kind::String:
        if (value->stringValue()->empty()) return std::nullopt;
        return firestoreDate(value);
    case AnyValue::Kind::Map: {
        const auto* seconds = (*value)["_seconds"];
        if (!seconds) seconds = (*value)["seconds"];
        if (!seconds || (seconds->kind() != AnyValue::Kind::Integer && seconds->kind() != AnyValue::Kind::Double))
            return std::nullopt;
        const double count = *seconds->numberValue();
        if (!std::isfinite(count) || std::abs(count) > 1e11) return std::nullopt;
        return AdminDate{} + std::chrono::duration_cast<AdminDate::duration>(std::chrono::duration<double>(count));
    }
    default: return std::nullopt;
    }
}

std::vector<Record> roleDefinitions(const AnyValue& catalogue)
{
    std::vector<Record> definitions;
    const auto* roles = catalogue.mapValue();
    if (!roles) return definitions;
    for (const auto& [key, definition] : *roles) {
        const auto* map = definition.mapValue();
        if (!map) continue;
        auto copy = *map;
        copy.try_emplace("id", key);
        definitions.push_back(std::move(copy));
    }
    return definitions;
}

std::vector<AdminRole> assignableRoles(const std::vector<Record>& definitions, const std::vector<std::string>& userRoles)
{
    auto sorted = definitions;
    const auto order = [](const Record& record) {
        const auto found = record.find("order");
        if (found == record.end() || found->second.kind() == AnyValue::Kind::Bool) return 0.0;
        return found->second.numberValue().value_or(0.0);
    };
    std::ranges::stable_sort(sorted, {}, order);
    const auto holds = [&](std::string_view role) { return std::ranges::find(userRoles, role) != userRoles.end(); };
    std::vector<AdminRole> roles;
    for (const auto& definition : sorted) {
        const AnyValue value(definition);
        const auto* id = textAt(value, "id");
        const auto* grantor = textAt(value, "kanToegekendWordenDoor");
        if (!id || !grantor) continue;
        if (!holds(*grantor) && !holds("super")) continue;
        if (*id == "super") continue;
        if (const auto* claims = value["claims"]; claims && claims->mapValue())
            if (const auto* super = (*claims)["super"]; super && super->boolValue() == true) continue;
        const auto* name = textAt(value, "name");
        roles.push_back({*id, name ? *name : *id});
    }
    return roles;
}

std::optional<std::int64_t> seatNumberValue(const AnyValue* value)
{
    if (!value || (value->kind() != AnyValue::Kind::Integer && value->kind() != AnyValue::Kind::Double))
        return std::nullopt;
    const double number = *value->numberValue();
    if (!std::isfinite(number) || number < 0) return std::nullopt;
    const double floored = std::floor(number);
    if (floored > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int64_t>(floored);
}

SeatMaximum seatCount(const AnyValue* own, const std::vector<AnyValue>& fallbacks)
{
    if (const auto limit = seatNumberValue(own)) return {limit, SeatSource::crm};
    if (!fallbacks.empty())
        if (const auto limit = seatNumberValue(&fallbacks.front())) return {limit, SeatSource::fallback};
    return {std::nullopt, SeatSource::none};
}

bool configValueIsValid(std::string_view value, std::string_view fieldKey, std::string_view fieldKind)
{
    if (fieldKey == "fontSize") {
        const auto number = wholeNumber(value);
        return number && *number >= 9 && *number <= 12;
    }
    if (fieldKey == "fontFamily") return value == "Helvetica" || value == "Times New Roman" || value == "Courier";
    if (fieldKey == "order") {
        const auto number = wholeNumber(value);
        return number && *number >= 0 && *number <= 100000;
    }
    if (fieldKind == "color") {
        static const std::regex colour("^#[a-fA-F0-9]{6}$");
        return value.empty() || std::regex_match(value.begin(), value.end(), colour);
    }
    if (fieldKind == "url") {
        if (value.empty()) return true;
        const QUrl url(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), QUrl::StrictMode);
        if (!url.isValid()) return false;
        // QUrl lower-cases the scheme it reads: compare the text as typed.
        const auto colon = value.find(':');
        const auto scheme = value.substr(0, colon);
        if (scheme != "https" && scheme != "http") return false;
        return !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
    }
    return true;
}

bool localizedStandardLess(std::string_view a, std::string_view b)
{
    // One ICU collator per thread: a collator's compare is not safe across threads.
    static thread_local const TitleOrder order;
    return order(a, b);
}

void sortTenantsByTitle(std::vector<LoginTenant>& tenants)
{
    std::ranges::stable_sort(tenants, [](const LoginTenant& a, const LoginTenant& b) {
        return localizedStandardLess(a.titel, b.titel);
    });
}

void sortRecordsByName(std::vector<AdminManagedRecord>& records)
{
    const auto name = [](const AdminManagedRecord& record) -> const std::string& {
        const auto found = record.data.find("naam");
        if (found != record.data.end())
            if (const auto* text = found->second.stringValue()) return *text;
        return record.id;
    };
    std::ranges::stable_sort(records, [&](const AdminManagedRecord& a, const AdminManagedRecord& b) {
        return localizedStandardLess(name(a), name(b));
    });
}

std::optional<std::string> adminVideoAddress(std::string_view webOrigin, std::string_view sourceID)
{
    while (!webOrigin.empty() && webOrigin.back() == '/') webOrigin.remove_suffix(1);
    if (webOrigin.empty() || sourceID.empty()) return std::nullopt;
    return std::string(webOrigin) + "/auth/videos/" + DesktopCore::percentEncode(sourceID);
}

std::optional<std::string> referenceID(const AnyValue* value)
{
    if (!value || !value->referenceValue()) return std::nullopt;
    const auto& path = value->referenceValue()->path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool recordReachesSchool(const Record& record, std::string_view schoolID)
{
    const AnyValue value(record);
    if (referenceID(value["hoofdvestiging"]) == schoolID) return true;
    if (referenceID(value["school"]) == schoolID) return true;
    if (const auto* all = value["alleVestigingen"]; all && all->arrayValue())
        for (const auto& entry : *all->arrayValue())
            if (referenceID(&entry) == schoolID) return true;
    return false;
}

bool isPublishedAndActive(const Record& record)
{
    const AnyValue value(record);
    const auto* meta = value["_fl_meta_"];
    if (!meta || !meta->mapValue()) return false;
    const auto* status = textAt(*meta, "status");
    if (!status || *status != "publish") return false;
    const auto* active = value["isActive"];
    return !(active && active->boolValue() == false);
}

} // namespace Korvane::Admin
