// How the local server searches and pages the platform's logbook.

#include "CloudBackend/Server/LogbookFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

// Answers a staff query over the logbook by reading the whole collection, filtering and sorting it
// in memory and cutting out one page. Caller and request are checked before anything is read. No
// state is kept between calls: the cursor is an offset into the filtered, sorted list, so a
// follow-up call must send the same filters for its pages to join up.
constexpr std::size_t pageSize = 25;

// A missing field and one that is not text both come back empty, so the checks below need no
// separate case for them.
std::string textOr(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

Reply listLogbook(LocalBackend& engine, const AnyValue& request, const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    const auto* super = claims["super"];
    // A caller without a tenant, from another tenant, or whose "super" claim is missing or not the
    // boolean true gets the same refusal.
    if (!*tenant || **tenant != "default" || !super || super->boolValue() != true)
        return std::unexpected(functionsError(StatusCode::permissionDenied, "platform staff only"));
    const auto& payload = callPayload(request);
    const auto search = lowered(textOr(payload, "search"));
    if (search.size() > 400) return std::unexpected(functionsError(StatusCode::invalidArgument, "search of at most 100 characters"));
    // Only a missing type means "all"; one that is not text becomes empty and is refused below.
    const auto type = payload["type"] ? textOr(payload, "type") : std::string("all");
    if (type != "all" && type != "success" && type != "failure")
        return std::unexpected(functionsError(StatusCode::invalidArgument, "type all, success or failure"));
    const auto from = textOr(payload, "from");
    const auto until = textOr(payload, "until");
    std::int64_t offset = 0;
    if (const auto* cursor = payload["cursor"]; cursor && !cursor->isNull()) {
        const auto* at = (*cursor)["offset"];
        // A negative offset is refused here because it is cast to an unsigned size further down,
        // where it would become huge.
        if (!at || !at->intValue() || *at->intValue() < 0) return std::unexpected(functionsError(StatusCode::invalidArgument, "cursor"));
        offset = *at->intValue();
    }
    auto found = engine.firestore()->collection("adminLogbook").get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<Map> entries;
    for (const auto& document : found->documents) {
        auto data = document.data();
        data["id"] = AnyValue(std::string(document.id()));
        const AnyValue entry(data);
        const auto error = textOr(entry, "error");
        if ((type == "success" && !error.empty()) || (type == "failure" && error.empty())) continue;
        const auto datum = textOr(entry, "datum");
        // Dates are compared as text, which follows time order as long as they share one ISO form.
        // An entry without "datum" drops out once "from" is given, but passes a lone "until".
        if ((!from.empty() && datum < from) || (!until.empty() && datum >= until)) continue;
        if (!search.empty()) {
            const bool hit = std::ranges::any_of(std::initializer_list<const char*>{"functieNaam", "themeName", "bericht", "error", "email"},
                                                 [&](const char* key) { return lowered(textOr(entry, key)).find(search) != std::string::npos; });
            if (!hit) continue;
        }
        entries.push_back(std::move(data));
    }
    // Stable, so entries with equal dates keep the order the collection gave them and do not
    // change places within the result.
    std::ranges::stable_sort(entries, [](const Map& a, const Map& b) { return textOr(AnyValue(a), "datum") > textOr(AnyValue(b), "datum"); });
    AnyValue::Array page;
    // An offset past the end gives an empty page instead of an error. With 60 matches, offset 25
    // gives entries 25 to 49, cursor 50 and more to come; offset 50 gives the last ten, cursor 60
    // and no more.
    const auto start = std::min<std::size_t>(static_cast<std::size_t>(offset), entries.size());
    const auto end = std::min(entries.size(), start + pageSize);
    for (auto i = start; i < end; ++i) page.emplace_back(entries[i]);
    return AnyValue(Map{{"entries", AnyValue(std::move(page))},
                        {"cursor", AnyValue(Map{{"offset", AnyValue(static_cast<std::int64_t>(end))}})},
                        {"hasMore", AnyValue(end < entries.size())}});
}

} // namespace

void registerLogbookFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    // The function is stored in the backend's own registry, so it holds the backend weakly; a
    // shared pointer there would keep the backend alive through itself.
    backend->functionRegistry().registerFunction(
        "listAdminLogbook", [weak = std::weak_ptr<LocalBackend>(backend)](const AnyValue& request, const CallContext& context,
                                                                          const StreamMessageHandler&) -> Reply {
            // The locked pointer keeps the backend alive until this call has returned.
            const auto engine = weak.lock();
            if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
            return listLogbook(*engine, request, context);
        });
}

} // namespace CloudBackend
