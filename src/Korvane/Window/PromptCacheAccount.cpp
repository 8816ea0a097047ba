// Reading and writing an account's prompt-cache answer in its accounts document.

#include "Korvane/Window/PromptCacheAccount.h"

#include "CloudBackend/ResourcePaths.h"

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// The record is a flat map of texts and numbers; anything else in it is not written.
AnyValue::Map recordFields(const JSONValue& record)
{
    // A record that is not an object leaves this map empty.
    AnyValue::Map fields;
    if (const auto* object = record.objectValue())
        for (const auto& [key, value] : *object) {
            // Texts are tried first. Numbers lose their fraction: 3.7 is stored as 3.
            if (const auto* text = value.stringValue()) fields.emplace(key, AnyValue(*text));
            else if (const auto number = value.doubleValue()) fields.emplace(key, AnyValue(static_cast<std::int64_t>(*number)));
        }
    return fields;
}

} // namespace

// Both functions hold their own copies of the id and the provider, so they can outlive this call.
PromptCacheConsent::Services PromptCacheAccount::services(std::string uid, FlamelinkStore::DatabaseProvider databases)
{
    PromptCacheConsent::Services services;
    services.read = [uid, databases]() -> std::expected<std::optional<JSONValue>, std::string> {
        if (!databases) return std::unexpected("no database");
        // The id becomes a segment of the document's path, so it is checked before the path is
        // built.
        if (!CloudBackend::isValidPathSegmentID(uid)) return std::unexpected("invalid account id");
        const auto stored = databases(std::nullopt)->collection("accounts").document(uid).get();
        if (!stored) return std::unexpected(stored.error().description());
        const auto found = stored->data().find(std::string(member));
        // A document without the member means no answer yet, which callers can tell apart from a
        // failed read.
        if (found == stored->data().end()) return std::nullopt;
        return JSONValue::fromAny(found->second);
    };
    // Unlike the read, a failure here carries no reason, only false.
    services.write = [uid, databases](const JSONValue& record) {
        if (!databases) return false;
        FlamelinkStore store(uid, std::string(tenant), databases);
        return store.updateDocument("accounts", uid, {{"id", AnyValue(uid)}, {std::string(member), AnyValue(recordFields(record))}})
            .has_value();
    };
    return services;
}

} // namespace Korvane
