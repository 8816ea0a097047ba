// Invoice processing's records and rules: the request, capabilities, work items, review decisions and file names.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Invoice processing's records and rules: the request envelope, capabilities, the work item's identity,
// which review decisions the detail offers, the text of a failure and a safe name for a saved file.
namespace Korvane::Admin {

using InvoiceRecord = DesktopCore::AnyValue::Map;

// The own keys with "action" and "tenant" set over them.
InvoiceRecord invoiceRequest(std::string_view action, std::string_view tenant, InvoiceRecord keys = {});
// Blocking; any thread. "invoiceProcessing" with that request; a backend refusal's description is its message.
AdminResult<DesktopCore::AnyValue> callInvoiceProcessing(const AdminScope& scope, std::string_view action, InvoiceRecord keys = {});

struct InvoiceCapabilities {
    bool read = false;
    bool create = false;
    bool update = false;
};
// A map of Booleans only; anything else gives none at all.
InvoiceCapabilities invoiceCapabilities(const DesktopCore::AnyValue* value);

// The localisation key of a failure's description: itself when it starts "INVOICE.", else "INVOICE.ERROR".
std::string invoiceErrorKey(std::string_view description);

// A work item exactly as the backend sent it; readers look its keys up, nothing is converted.
struct AdminInvoiceWorkRow {
    InvoiceRecord data;

    // "administrationId/mailboxId/key", each the empty text when missing or not text.
    std::string id() const;
    std::string administrationId() const;
    // {administrationId, mailboxId, key} as texts: what every call about the item opens with.
    InvoiceRecord identity() const;
};

// The text under the key in the detail, else in the row's data; none when neither holds text there.
std::optional<std::string> field(const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view key);

// What the work item detail offers: the reason field and the four review buttons.
struct ReviewOffer {
    bool reasonShown = false;
    bool approvePresent = false;
    bool approveEnabled = false;
    bool dryRunPresent = false;
    bool retryRejectPresent = false;
    // The row as a whole: not busy and a reason that is not only spaces and tabs.
    bool rowEnabled = false;
};
// "state" and "delivery" from the detail, else from the row; the rest from the detail alone.
ReviewOffer reviewOffer(bool canUpdate, const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view reason, bool busy);
// The review's own keys: the identity, the decision, the reason as typed and the detail's version (0 without one).
InvoiceRecord reviewKeys(const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view decision, std::string_view reason);

// The name a save panel proposes for a backend's file name: its last path part without control
// characters, else the artefact's own name.
std::string safeArtifactName(std::string_view proposed, std::string_view fallback);

// The text under the key, or the empty text when it is missing or not text.
std::string invoiceText(const InvoiceRecord& record, std::string_view key);

// The bootstrap reply: the environment when it is a map (else empty) and the capabilities.
struct InvoiceBootstrap {
    InvoiceRecord environment;
    InvoiceCapabilities capabilities;
};
InvoiceBootstrap readInvoiceBootstrap(const DesktopCore::AnyValue& data);
// Switched on only when an environment is there and its "enabled" is the Boolean true.
bool invoiceSwitchedOn(const std::optional<InvoiceRecord>& environment);
// A list reply: the maps in order when every element is one, else nothing at all.
std::vector<InvoiceRecord> readInvoiceList(const DesktopCore::AnyValue& data);

// The work list's filter values in menu order, "" (all states) first.
const std::vector<std::string>& invoiceWorkStates();

// What the new-administration editor holds; the texts exactly as typed.
struct AdministrationDraft {
    std::string id;
    std::string name;
    std::string mailbox;
    std::string destination;
    bool active = true;
};
// {"config": the whole new administration with the policy defaults, "expectedVersion": 0}.
InvoiceRecord administrationSaveKeys(const AdministrationDraft& draft);

// The texts of a list under the key; none when it is missing or one element is not text.
std::vector<std::string> invoiceTexts(const InvoiceRecord& record, std::string_view key);
// The maps of a list under the key; none when it is missing or one element is not a map.
std::vector<InvoiceRecord> invoiceMaps(const InvoiceRecord& record, std::string_view key);
// "createdAt", "actor" and "reason", those present as text, joined with " — ".
std::string historyLine(const InvoiceRecord& entry);
// Strict Base64: anything outside the alphabet and its padding, line breaks included, gives none.
std::optional<std::string> decodeStrictBase64(std::string_view text);

} // namespace Korvane::Admin
