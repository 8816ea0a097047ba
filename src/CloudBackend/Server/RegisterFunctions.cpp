// The local server's school register import: the tenant's board and a stand-in of the register's search.

#include "CloudBackend/Server/RegisterFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Wire/CallableWire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Reply = std::expected<AnyValue, BackendError>;

// Serves the school register import with two functions that share one permission check: one reads
// a tenant's board, the other searches stored register rows with filters, sorting and paging. A
// search passes through two caches in RegisterRows, first the finished result of the same search
// and then the rows of the resource. Both caches belong to one document generation and are emptied
// when it changes. The cached entries hold pointers into the engine's documents, so shared
// ownership of those documents travels with them. Only the requested page is turned into a reply.
constexpr std::int64_t defaultLimit = 100;
// The largest page a caller may ask for; the error text in datastoreSearch repeats this number and
// must change with it.
constexpr std::int64_t maximumLimit = 32'000;

// True only for a claim that is the Boolean true; an absent claim or one of another type counts as
// not having the role.
bool flag(const CallContext& context, std::string_view role)
{
    const auto found = context.claims.find(role);
    return found != context.claims.end() && found->second.boolValue() == true;
}

// A cell as the register compares it: whole numbers by their digits, texts as they are.
std::string cellText(const AnyValue* value)
{
    // A missing column and a null both become the empty text, so a filter on null also matches
    // rows without that column and rows with an empty text.
    if (!value || value->isNull()) return {};
    if (const auto* text = value->stringValue()) return *text;
    if (const auto truth = value->boolValue()) return *truth ? "true" : "false";
    if (const auto number = value->numberValue()) {
        // 42.0 becomes "42" and so equals the text "42", while the text "0042" stays different.
        // The bound keeps the cast within 64 bits and the whole numbers exact; larger ones,
        // infinities and NaN go to the format below.
        if (std::floor(*number) == *number && std::abs(*number) < 1e15)
            return std::to_string(static_cast<std::int64_t>(*number));
        char buffer[32];
        // Fifteen significant digits hide binary rounding, so 0.1 is written "0.1". The longest
        // such text is well under 32 characters.
        std::snprintf(buffer, sizeof buffer, "%.15g", *number);
        return buffer;
    }
    return value->describe();
}

// Numbers before texts; numbers by value, texts by code point.
bool cellBefore(const AnyValue* a, const AnyValue* b)
{
    const auto x = a ? a->numberValue() : std::nullopt;
    const auto y = b ? b->numberValue() : std::nullopt;
    // Compared by value, 9 comes before 10; as texts "10" would come first.
    if (x && y) return *x < *y;
    // Unequal here means that exactly one of the two is a number, and that one goes first. Two
    // cells without a number are equal at this point and fall through to the text comparison,
    // where a missing cell counts as empty text and leads the texts.
    if (x != y) return x.has_value();
    return cellText(a) < cellText(b);
}

// The caller may import for the tenant: its own "badmin" or "super", or "super" of "default".
std::expected<void, BackendError> mayImport(LocalBackend& engine, const CallContext& context, const std::string* tenant)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    // Three outcomes are told apart: the lookup failed, the account has no known tenant, or the
    // tenant's key is there. Hence the two checks before "**own" is read.
    auto own = callerTenantKey(engine, claims);
    if (!own) return std::unexpected(own.error());
    if (!*own) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    const bool super = flag(context, "super");
    // Tested before the tenant comparison, because this is the one case in which another tenant
    // may be named.
    if (**own == "default" && super) return {};
    // A null tenant means the request names none, and then the role alone decides. A "badmin" of
    // tenant "a" passes for "a" and is refused for "b"; being "badmin" of "default" opens only
    // "default".
    if (!(super || flag(context, "badmin")) || (tenant && *tenant != **own))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "board and super administrators only"));
    return {};
}

// Checks the tenant's name, then the caller's rights, and only then reads the board, so a refused
// caller learns nothing about whether a board exists.
Reply importContext(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const auto* tenant = payload["tenant"] ? payload["tenant"]->stringValue() : nullptr;
    // The name becomes part of a document path below, so it has to be a valid single segment.
    if (!tenant || !isValidPathSegmentID(*tenant))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
    if (auto allowed = mayImport(engine, context, tenant); !allowed) return std::unexpected(allowed.error());
    auto board = engine.firestore()->document("duoBesturen/" + *tenant).get(Source::server);
    if (!board) return std::unexpected(board.error());
    if (!board->exists()) return std::unexpected(functionsError(StatusCode::failedPrecondition, "no school board is known"));
    AnyValue::Map out;
    // A field the document lacks is left out of the reply rather than sent as null.
    for (const auto* key : {"nummer", "naam"})
        if (const auto* value = board->get(key)) out.emplace(key, *value);
    return AnyValue::map({{"bestuur", AnyValue(std::move(out))}});
}

// The rows of each resource, read once while no document changes: a client pages through a
// resource of tens of thousands of rows in a few calls, and each would read them all again.
class RegisterRows {
public:
    // The rows point into the engine's kept documents, which `documents` holds alive.
    struct Kept {
        // Must stay together with "rows": those pointers are valid only as long as these documents
        // are held.
        std::shared_ptr<const std::vector<DocumentSnapshot>> documents;
        std::vector<const AnyValue*> rows;
    };
    using Rows = std::shared_ptr<const Kept>;

    // Returns the rows of one resource from the cache or by a query. The lock is released during
    // the query, so two callers may both run it; each gets a usable result and the first one
    // stored is kept.
    std::expected<Rows, BackendError> rows(LocalBackend& engine, const std::string& resource)
    {
        // Read before the query, so that a document change during the query can be noticed
        // afterwards.
        const auto generation = engine.documentGeneration();
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) {
                // Both caches are emptied together, as the search results are built from the rows.
                // Callers still holding an entry keep it alive through their shared pointer.
                kept_.clear();
                found_.clear();
                generation_ = generation;
            }
            if (const auto found = kept_.find(resource); found != kept_.end()) return found->second;
        }
        const auto query = engine.firestore()->collection("duoRegister").where("resource", FilterOperator::equal, AnyValue(resource));
        auto stored = engine.queryInPlace(query.spec());
        if (!stored) return std::unexpected(stored.error());
        auto rows = std::make_shared<Kept>();
        rows->documents = std::move(stored->kept);
        for (const auto* document : stored->documents) {
            if (!document->fields) continue;
            // Documents without a map in "rij" are skipped, so they do not count in a search's
            // total either.
            if (auto row = document->fields->find("rij"); row != document->fields->end() && row->second.mapValue())
                rows->rows.push_back(&row->second);
        }
        std::lock_guard lock(mutex_);
        // A caller may name any resource: only a few are kept at once.
        if (kept_.size() >= 16) kept_.clear();
        // Kept only if no document changed during the query and no other caller moved the cache to
        // another generation meanwhile. Otherwise the rows still go to this caller but are not
        // reused.
        if (generation == generation_ && engine.documentGeneration() == generation) kept_.emplace(resource, rows);
        return rows;
    }

    // The rows a search keeps, in its order, while no document changes: the pages of one search
    // come in calls of their own, and each would filter and sort all rows of the resource again.
    struct Found {
        // Not read by the search itself, but it keeps alive the documents that "found" points
        // into, even after kept_ is cleared.
        Rows rows;
        std::vector<const AnyValue*> found;
    };
    std::shared_ptr<const Found> found(const std::string& search, std::uint64_t generation)
    {
        std::lock_guard lock(mutex_);
        // A result from another generation is not used; the caller then builds its own.
        if (generation != generation_) return nullptr;
        const auto at = found_.find(search);
        return at == found_.end() ? nullptr : at->second;
    }
    void keep(std::string search, std::uint64_t generation, std::shared_ptr<const Found> found)
    {
        std::lock_guard lock(mutex_);
        // The caller's generation was read before it fetched rows. If the cache has moved on
        // since, say from 5 to 6, a result labelled 5 is dropped and not stored among those of 6.
        if (generation != generation_) return;
        // Search texts are chosen by callers, so their number is bounded as well.
        if (found_.size() >= 16) found_.clear();
        found_.insert_or_assign(std::move(search), std::move(found));
    }

private:
    // Guards the three members below. It is held for map work only, not while querying, filtering
    // or sorting.
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::map<std::string, Rows> kept_;
    std::map<std::string, std::shared_ptr<const Found>> found_;
};

// Validates the request, finds or builds the full ordered result, then returns one page of it.
// Paging therefore costs a cache lookup after the first call, for as long as no document changes.
Reply datastoreSearch(RegisterRows& cache, LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    // The request names no tenant, so any tenant's administrator with the right role may search.
    if (auto allowed = mayImport(engine, context, nullptr); !allowed) return std::unexpected(allowed.error());
    const auto* resource = payload["resourceKey"] ? payload["resourceKey"]->stringValue() : nullptr;
    if (!resource || resource->empty() || resource->size() > 200)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the resource"));
    // An absent or null value gives the fallback; a value that is not a whole number gives
    // nothing, which the range check below refuses.
    const auto whole = [&](std::string_view key, std::int64_t fallback) -> std::optional<std::int64_t> {
        const auto* value = payload[key];
        if (!value || value->isNull()) return fallback;
        return value->intValue();
    };
    const auto limit = whole("limit", defaultLimit);
    const auto offset = whole("offset", 0);
    if (!limit || *limit < 1 || *limit > maximumLimit || !offset || *offset < 0)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "limit 1 to 32000, offset from 0"));
    std::vector<std::pair<std::string, std::string>> filters;
    if (const auto* given = payload["filters"]; given && !given->isNull()) {
        if (!given->mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "filters are a map"));
        // Filter values are turned into text once here, so that each row only needs its own cell
        // converted.
        for (const auto& [column, value] : *given->mapValue()) filters.emplace_back(column, cellText(&value));
    }
    std::optional<std::pair<std::string, bool>> sort;
    if (const auto* given = payload["sort"]; given && !given->isNull()) {
        if (!given->stringValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "sort is a text"));
        std::string column = *given->stringValue();
        bool descending = false;
        // "naam desc" becomes the column "naam" in descending order; a text without either suffix
        // is taken whole as the column, ascending.
        for (const std::string_view suffix : {" desc", " asc"})
            if (column.ends_with(suffix)) {
                descending = suffix == " desc";
                column.resize(column.size() - suffix.size());
            }
        sort.emplace(std::move(column), descending);
    }

    // The search without its page: resource, filters and order, each part length-prefixed.
    std::string search;
    // The lengths keep different searches apart whatever their texts contain. Resource "scholen",
    // filter plaats = "Ede" and sort "naam desc" give "7:scholen6:plaats3:Eded4:naam".
    const auto part = [&](std::string_view text) { search.append(std::to_string(text.size())).append(":").append(text); };
    part(*resource);
    for (const auto& [column, value] : filters) {
        part(column);
        part(value);
    }
    // A letter or dash cannot start a length, so it marks where the filters end. Limit and offset
    // are left out on purpose, which lets all pages share one entry.
    search.append(sort ? (sort->second ? "d" : "a") : "-");
    if (sort) part(sort->first);

    // Taken before the rows are fetched, so that keep() can tell whether they may belong to a
    // later state.
    const auto generation = engine.documentGeneration();
    auto found = cache.found(search, generation);
    if (!found) {
        auto stored = cache.rows(engine, *resource);
        if (!stored) return std::unexpected(stored.error());
        auto made = std::make_shared<RegisterRows::Found>();
        made->rows = *stored;
        auto& rows = made->found;
        for (const auto* row : (*stored)->rows) {
            // All filters must match; without filters every row is kept.
            if (std::ranges::all_of(filters, [&](const auto& filter) { return cellText((*row)[filter.first]) == filter.second; }))
                rows.push_back(row);
        }
        if (sort)
            std::ranges::stable_sort(rows, [&](const AnyValue* a, const AnyValue* b) {
                // Descending swaps the two cells instead of reversing the result, so rows with
                // equal cells keep their stored order in both directions. That makes pages line up
                // when an entry has to be built again.
                return sort->second ? cellBefore((*b)[sort->first], (*a)[sort->first]) : cellBefore((*a)[sort->first], (*b)[sort->first]);
            });
        // Stored before it is moved into "found"; from then on it is shared between calls and must
        // not be changed.
        cache.keep(search, generation, made);
        found = std::move(made);
    }
    // Only the page's rows are copied.
    const auto& rows = found->found;
    const auto total = static_cast<std::int64_t>(rows.size());
    const auto first = std::min(*offset, total);
    // With 250 rows, offset 200 and limit 100, the page runs from 200 up to 250 and has 50
    // records. An offset of 400 gives 250 for both ends, an empty page with the total still 250.
    const auto last = std::min(*offset + *limit, total);
    if (context.resultText) {
        // Written from the kept rows themselves: a page of thousands is neither copied nor freed.
        std::string& text = *context.resultText;
        text.clear();
        DesktopCore::JSONWriter writer(text);
        writer.beginObject();
        // The outer "result" is the envelope of a callable's reply; the inner one is the
        // function's own field. The text reads
        // {"result":{"result":{"records":[…],"total":…},"success":true}} and must match the map
        // built further down.
        writer.key("result");
        writer.beginObject();
        writer.key("result");
        writer.beginObject();
        writer.key("records");
        writer.beginArray();
        bool written = true;
        // Stops at the first row that cannot be written.
        for (auto index = first; written && index < last; ++index)
            written = RestWire::writeCallableValue(writer, *rows[static_cast<std::size_t>(index)]).has_value();
        writer.endArray();
        writer.key("total");
        writer.number(static_cast<double>(total));
        writer.endObject();
        writer.key("success");
        writer.boolean(true);
        writer.endObject();
        writer.endObject();
        // The empty value is returned because the reply is already in the text.
        if (written && writer.ok()) return AnyValue();
        // A row without a JSON form: the reply is built and fails as any other result would.
        text.clear();
    }
    AnyValue::Array page;
    // The clamp keeps an offset beyond the end from becoming a huge unsigned size: 250 rows at
    // offset 400 give -150, which becomes 0.
    page.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(total - *offset, 0, *limit)));
    for (auto index = *offset; index < total && index < *offset + *limit; ++index)
        page.push_back(*rows[static_cast<std::size_t>(index)]);
    // Moved into the reply: a map built from a list of members would copy the page twice.
    AnyValue::Map result;
    result.emplace("records", AnyValue(std::move(page)));
    result.emplace("total", AnyValue(total));
    AnyValue::Map reply;
    reply.emplace("success", AnyValue(true));
    reply.emplace("result", AnyValue(std::move(result)));
    return AnyValue(std::move(reply));
}

} // namespace

void registerRegisterFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getDuoImportContext", engineFunction(backend, &importContext));
    // One cache is made here and shared by all calls of this function. It sits behind a shared
    // pointer because its mutex makes it uncopyable, while the handler holding it may be copied.
    registry.registerFunction("duoCkanDatastoreSearch",
                              engineFunction(backend, [cache = std::make_shared<RegisterRows>()](LocalBackend& engine, const AnyValue& payload,
                                                                                                 const CallContext& context) {
                                  return datastoreSearch(*cache, engine, payload, context);
                              }));
}

} // namespace CloudBackend
