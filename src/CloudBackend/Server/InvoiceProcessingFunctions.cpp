// The console's invoice processing: the tenant's administrations and the pipeline's work items and their review.

#include "CloudBackend/Server/InvoiceProcessingFunctions.h"

#include "CloudBackend/Server/AdminCaller.h"

#include <chrono>
#include <functional>
#include <string>

namespace CloudBackend {
namespace {

using namespace AdminCalls;

// The clock is cut to whole seconds, so the text carries no fraction. It is used only for the
// "createdAt" of a review's history entry.
std::string describeNow()
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return AnyValue(DesktopCore::Timestamp::fromTimePoint(seconds)).describe();
}

// Invoice processing: the tenant's administrations ("factuurAdministraties") and the pipeline's work items
// ("factuurWerk", one document per administration, mailbox and message key). Refusals are "INVOICE." keys.
BackendError invoiceError(StatusCode code, std::string key) { return functionsError(code, std::move(key)); }

// One work item's identifier is built from three payload fields, in the order the pipeline's
// documents are named: "a1", "m1" and "k1" give "a1__m1__k1". Changing the order or the separator
// makes stored items unfindable.
std::string workDocumentID(const AnyValue& payload)
{
    return textOr(payload, "administrationId") + "__" + textOr(payload, "mailboxId") + "__" + textOr(payload, "key");
}

// Each action is a block that returns by itself, so a request runs through one block, and an
// action matching none reaches the refusal at the end. Errors from the database are handed on
// unchanged; the function's own refusals go through invoiceError.
Reply invoiceProcessing(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    const auto action = textOr(payload, "action");
    const auto database = tenantDatabase(engine, tenant);
    // Reads the whole collection and filters it here in memory, not in the query. The items are
    // the documents' data alone, so an identifier shows up only if it is stored as a field, as
    // saveAdministration does with "id".
    const auto list = [&](std::string_view collection, const std::function<bool(const AnyValue&)>& keep) -> Reply {
        auto found = database->collection(collection).get(Source::server);
        if (!found) return std::unexpected(found.error());
        AnyValue::Array items;
        for (const auto& document : found->documents) {
            AnyValue data(document.data());
            if (keep(data)) items.push_back(std::move(data));
        }
        return AnyValue(std::move(items));
    };
    if (action == "availability") {
        auto document = database->document("integraties/factuurverwerking").get(Source::server);
        if (!document) return std::unexpected(document.error());
        return AnyValue(AnyValue::Map{{"available", AnyValue(flag(AnyValue(document->data()), "available"))}});
    }
    // Reads the same document as "availability", but hands its data over whole as "environment"
    // and adds what the caller may do.
    if (action == "bootstrap") {
        auto document = database->document("integraties/factuurverwerking").get(Source::server);
        if (!document) return std::unexpected(document.error());
        // A caller whose only role is "admin" gets "create": false here, while "read" and "update"
        // are true for everyone who comes this far.
        const bool board = who.rootSuper() || flag(who.claims, "badmin") || flag(who.claims, "super");
        return AnyValue(AnyValue::Map{{"environment", AnyValue(document->data())},
                                      {"capabilities", AnyValue(AnyValue::Map{{"read", AnyValue(true)},
                                                                              {"create", AnyValue(board)},
                                                                              {"update", AnyValue(true)}})}});
    }
    if (action == "administrations") return list("factuurAdministraties", [](const AnyValue&) { return true; });
    // An empty "state" lists every work item, while an absent one is refused, so a client has to
    // ask for the full list explicitly.
    if (action == "workItems") {
        const auto* state = text(payload, "state");
        if (!state) return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.STATE_REQUIRED"));
        return list("factuurWerk", [&](const AnyValue& item) { return state->empty() || textOr(item, "state") == *state; });
    }
    if (action == "saveAdministration") {
        const auto* config = payload["config"];
        const auto* expectedValue = payload["expectedVersion"];
        const auto expectedOptional = expectedValue ? expectedValue->intValue() : std::nullopt;
        // A missing or non-integer version becomes -1 and is refused below together with negative
        // ones. A client that creates an administration therefore has to send 0 itself.
        const std::int64_t expected = expectedOptional.value_or(-1);
        if (!config || !config->mapValue() || expected < 0) return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        const auto id = trimmed(textOr(*config, "id"));
        const auto destination = trimmed(textOr(*config, "destination"));
        // The destination needs text before its "@" and a "." after it that is not the last
        // character: "a@b" and "a@b." are both refused. The search for "@" is tested first, so
        // back() is not reached for an empty text.
        const auto at = destination.find('@');
        if (!isValidPathSegmentID(id) || trimmed(textOr(*config, "name")).empty() || trimmed(textOr(*config, "mailboxId")).empty() ||
            at == std::string::npos || at == 0 || destination.find('.', at) == std::string::npos || destination.back() == '.')
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        auto document = database->collection("factuurAdministraties").document(id);
        auto stored = document.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        // A document that does not exist is read as an empty map, so its version comes out as 0
        // below, the number a first save must send.
        const AnyValue storedData(stored->exists() ? stored->data() : AnyValue::Map{});
        const auto* current = storedData["version"];
        // Stored version 3 with expected 3 is written as 4; expected 2 is a conflict, because
        // someone saved in between. A first save expects 0 and stores 1.
        const std::int64_t storedVersion = current && current->intValue() ? *current->intValue() : 0;
        // A new administration is written at version 0 only when nothing is stored under its id.
        if (storedVersion != expected || (stored->exists() && expected == 0))
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.VERSION_CONFLICT"));
        // The record starts as a copy of the client's config, so its other fields are kept as
        // sent. The three assignments come after the copy so that "id", "version" and "updatedBy"
        // are the server's values even if the config carried its own.
        auto record = *config->mapValue();
        record["id"] = AnyValue(id);
        record["version"] = AnyValue(expected + 1);
        record["updatedBy"] = AnyValue(who.uid);
        if (auto written = document.set(record); !written) return std::unexpected(written.error());
        return AnyValue(std::move(record));
    }
    // These three actions work on one existing item, so they share the lookup and its not-found
    // reply.
    if (action == "workDetail" || action == "workArtifact" || action == "reviewWork") {
        auto document = database->collection("factuurWerk").document(workDocumentID(payload));
        auto stored = document.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        if (!stored->exists()) return std::unexpected(invoiceError(StatusCode::notFound, "INVOICE.NOT_FOUND"));
        // "item" is the copy that a review changes and writes back; "read" stays as the item was
        // stored, so later checks and the old history come from the unchanged state.
        auto item = stored->data();
        const AnyValue read(item);
        if (action == "workDetail") return AnyValue(std::move(item));
        // The first artifact with the requested name wins. An item without an artifact list and a
        // list without that name get the same not-found reply.
        if (action == "workArtifact") {
            const auto name = textOr(payload, "name");
            const auto* artifacts = read["artifacts"];
            if (artifacts && artifacts->arrayValue())
                for (const auto& artifact : *artifacts->arrayValue())
                    if (textOr(artifact, "name") == name)
                        return AnyValue(AnyValue::Map{{"name", AnyValue(name)}, {"base64", AnyValue(textOr(artifact, "base64"))}});
            return std::unexpected(invoiceError(StatusCode::notFound, "INVOICE.NOT_FOUND"));
        }
        // The checks run from the request to the item: a known decision, a reason, the version,
        // then readiness. Nothing is written until all have passed.
        const auto decision = textOr(payload, "decision");
        if (decision != "approve" && decision != "dryRun" && decision != "retry" && decision != "reject")
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        if (trimmed(textOr(payload, "reason")).empty())
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.REASON_REQUIRED"));
        // A review answers the version it was read at; an item changed since is refused.
        const auto* version = read["version"];
        const auto* expected = payload["expectedVersion"];
        // An item stored without a version counts as 0, so its first review must send 0 and leaves
        // it at 1.
        const auto storedVersion = version && version->intValue() ? *version->intValue() : 0;
        // An expectedVersion that is not an integer yields an empty optional, which equals no
        // number, so it is refused as a conflict too.
        if (!expected || expected->intValue() != storedVersion)
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.VERSION_CONFLICT"));
        // Only an approval depends on the item's state; "dryRun", "retry" and "reject" are
        // accepted in whatever state it is.
        if (decision == "approve" && (textOr(AnyValue(item), "state") != "ready" || !flag(AnyValue(item), "accountingReady")))
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.NOT_READY"));
        // "dryRun" has no line here: it leaves the state alone, yet still adds a history entry and
        // raises the version.
        if (decision == "approve") item["state"] = AnyValue("approved");
        if (decision == "reject") item["state"] = AnyValue("rejected");
        if (decision == "retry") item["state"] = AnyValue("queued");
        AnyValue::Array history;
        // Earlier entries are copied first so the new one lands at the end; a missing or malformed
        // history starts as an empty list.
        if (const auto* old = read["history"]; old && old->arrayValue()) history = *old->arrayValue();
        // The decision is put before the reason as it was sent, for example "reject: wrong
        // supplier".
        history.push_back(AnyValue(AnyValue::Map{{"createdAt", AnyValue(describeNow())},
                                                 {"actor", AnyValue(textOr(who.claims, "email"))},
                                                 {"reason", AnyValue(decision + ": " + textOr(payload, "reason"))}}));
        item["history"] = AnyValue(std::move(history));
        // Raising the version makes a second review that was read at the same version fail with a
        // conflict.
        item["version"] = AnyValue(storedVersion + 1);
        if (auto written = document.set(item); !written) return std::unexpected(written.error());
        return AnyValue(std::move(item));
    }
    return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.UNKNOWN_ACTION"));
}

} // namespace

void registerInvoiceProcessingFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    // "tenant" is the payload field that names the tenant; the role check happens in this wrapper,
    // before invoiceProcessing runs.
    backend->functionRegistry().registerFunction("invoiceProcessing", administering(backend, "tenant", invoiceProcessing));
}

} // namespace CloudBackend
