// Invoice processing's requests, capabilities, work item identity, review offer and failure texts.

#include "Korvane/Admin/Invoices/InvoiceRecords.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Localisation/HorizontalSpace.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Missing and non-text values both come back as the empty text here; code that must tell "none"
// apart goes through field() instead.
std::string textAt(const InvoiceRecord& record, std::string_view key)
{
    const auto* text = recordTextAt(record, key);
    return text ? *text : std::string();
}

// Compares with true instead of testing for a value, because an entry that holds the Boolean false
// also has a value.
bool isTrue(const InvoiceRecord& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    return found != record.end() && found->second.boolValue() == true;
}

} // namespace

InvoiceRecord invoiceRequest(std::string_view action, std::string_view tenant, InvoiceRecord keys)
{
    // Set after the caller's keys and with assignment, so an "action" or "tenant" already among
    // them is replaced; a plain insert would keep the caller's value.
    keys.insert_or_assign("action", AnyValue(std::string(action)));
    keys.insert_or_assign("tenant", AnyValue(std::string(tenant)));
    return keys;
}

AdminResult<AnyValue> callInvoiceProcessing(const AdminScope& scope, std::string_view action, InvoiceRecord keys)
{
    // The tenant is taken from the scope's context, so callers pass only the keys of their own
    // action.
    auto reply = BackendCallable(scope.services.functions, "invoiceProcessing")
                     .call(AnyValue(invoiceRequest(action, scope.context.tenant.tenant, std::move(keys))));
    if (!reply) {
        // The backend words this feature's refusals as "INVOICE." keys: keep its message as it is.
        auto info = errorInfo(reply.error());
        // A connection failure keeps the description errorInfo() gave it. Without this line a
        // refusal's key could be lost before invoiceErrorKey() looks for it.
        if (!reply.error().isConnectionFailure()) info.description = reply.error().message;
        return std::unexpected(std::move(info));
    }
    return std::move(*reply);
}

InvoiceCapabilities invoiceCapabilities(const AnyValue* value)
{
    const auto* map = value ? value->mapValue() : nullptr;
    if (!map) return {};
    // Every entry's type is checked before one is read, and the test is for being a Boolean, not
    // for being true. {read: true, update: "yes"} therefore gives no rights at all, while {read:
    // true, update: false} gives read.
    for (const auto& [name, entry] : *map)
        if (!entry.boolValue()) return {};
    const auto get = [&](const char* name) { return isTrue(*map, name); };
    // The order must follow the struct's fields: read, create, update. A name the map lacks counts
    // as false.
    return {get("read"), get("create"), get("update")};
}

std::string invoiceErrorKey(std::string_view description)
{
    // The dot is part of the prefix: "INVOICE.X" is kept as it is, while "INVOICES.X" becomes
    // "INVOICE.ERROR".
    return description.starts_with("INVOICE.") ? std::string(description) : std::string("INVOICE.ERROR");
}

std::string AdminInvoiceWorkRow::id() const
{
    // The slashes stay when a part is missing: "a1", no mailbox and "k7" give "a1//k7".
    return textAt(data, "administrationId") + "/" + textAt(data, "mailboxId") + "/" + textAt(data, "key");
}

std::string AdminInvoiceWorkRow::administrationId() const { return textAt(data, "administrationId"); }

InvoiceRecord AdminInvoiceWorkRow::identity() const
{
    return {{"administrationId", AnyValue(textAt(data, "administrationId"))},
            {"mailboxId", AnyValue(textAt(data, "mailboxId"))},
            {"key", AnyValue(textAt(data, "key"))}};
}

std::optional<std::string> field(const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view key)
{
    // While the detail is still empty, before its first load, the list's row answers, so the state
    // and delivery are already known.
    if (const auto* text = recordTextAt(detail, key)) return *text;
    if (const auto* text = recordTextAt(row.data, key)) return *text;
    return std::nullopt;
}

ReviewOffer reviewOffer(bool canUpdate, const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view reason, bool busy)
{
    ReviewOffer offer;
    const auto state = field(row, detail, "state");
    const auto delivery = field(row, detail, "delivery");
    // Only an exact "queued" hides the review; an item without a state still gets past this test.
    // The early return leaves every flag false.
    if (!canUpdate || (state && *state == "queued")) return offer;
    offer.reasonShown = true;
    offer.dryRunPresent = true;
    // A missing delivery is treated like one already sent: approve, retry and reject stay away and
    // only the dry run is offered.
    const bool unsent = delivery && *delivery == "not_sent";
    offer.approvePresent = unsent;
    offer.retryRejectPresent = unsent;
    // Both flags come from the detail alone, so approval waits for the load. State "ready",
    // delivery "not_sent" and accountingReady true enable it, also when requiresRecheck is absent,
    // since that reads as false.
    offer.approveEnabled = unsent && isTrue(detail, "accountingReady") && state && *state == "ready" && !isTrue(detail, "requiresRecheck");
    // Spaces (any separator) and tabs do not make a reason; line breaks do.
    const bool blank = isHorizontallyBlank(reason);
    offer.rowEnabled = !busy && !blank;
    // Approve has a flag of its own, so the row's state has to be carried over to it.
    if (!offer.rowEnabled) offer.approveEnabled = false;
    return offer;
}

InvoiceRecord reviewKeys(const AdminInvoiceWorkRow& row, const InvoiceRecord& detail, std::string_view decision, std::string_view reason)
{
    auto keys = row.identity();
    keys.insert_or_assign("decision", AnyValue(std::string(decision)));
    keys.insert_or_assign("reason", AnyValue(std::string(reason)));
    const auto version = detail.find("version");
    // The version is passed on with the type the backend gave it, not converted.
    keys.insert_or_assign("expectedVersion", version != detail.end() ? version->second : AnyValue(std::int64_t{0}));
    return keys;
}

std::string safeArtifactName(std::string_view proposed, std::string_view fallback)
{
    auto name = QString::fromUtf8(proposed.data(), static_cast<qsizetype>(proposed.size()));
    // lastIndexOf() gives -1 when a separator is absent, so a bare name starts at 0 and stays
    // whole. In "in/2024\a.pdf" the separators are at 2 and 7, and the name starts at 8: "a.pdf".
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    QString clean;
    // The format category holds the bidirectional marks, which can make a name read differently
    // from its real order.
    for (const auto c : name)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) clean.append(c);
    // Trimmed after the filter, so that spaces next to a removed character go as well.
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QStringLiteral(".") || clean == QStringLiteral("..")) {
        // Ends the recursion: the second call passes the fallback as both arguments. ".." with
        // fallback "x/b.xml" gives "b.xml"; with fallback "/" it gives "download".
        if (fallback == proposed) return "download";
        return safeArtifactName(fallback, fallback);
    }
    return clean.toStdString();
}

std::string invoiceText(const InvoiceRecord& record, std::string_view key) { return textAt(record, key); }

InvoiceBootstrap readInvoiceBootstrap(const AnyValue& data)
{
    InvoiceBootstrap result;
    const auto* map = data.mapValue();
    if (!map) return result;
    // The two parts are read independently: an environment that is not a map stays empty, and the
    // capabilities are still taken.
    if (const auto found = map->find("environment"); found != map->end() && found->second.mapValue())
        result.environment = *found->second.mapValue();
    const auto found = map->find("capabilities");
    result.capabilities = invoiceCapabilities(found != map->end() ? &found->second : nullptr);
    return result;
}

bool invoiceSwitchedOn(const std::optional<InvoiceRecord>& environment) { return environment && isTrue(*environment, "enabled"); }

std::vector<InvoiceRecord> readInvoiceList(const AnyValue& data)
{
    const auto* list = data.arrayValue();
    if (!list) return {};
    std::vector<InvoiceRecord> records;
    records.reserve(list->size());
    for (const auto& entry : *list) {
        // Records already collected are dropped too, so a partial list never passes for a whole
        // one. The caller sees the same empty result as for a list without entries.
        if (!entry.mapValue()) return {};
        records.push_back(*entry.mapValue());
    }
    return records;
}

const std::vector<std::string>& invoiceWorkStates()
{
    static const std::vector<std::string> states{"", "ready", "approved", "review", "rejected", "ignored", "failed", "queued"};
    return states;
}

InvoiceRecord administrationSaveKeys(const AdministrationDraft& draft)
{
    // The braces are sent as they stand; nothing here fills them in.
    const InvoiceRecord policy{{"vatDeductible", AnyValue(false)},
                               {"lineMode", AnyValue("single")},
                               {"costCenterMode", AnyValue("schoolRegistry")},
                               {"fixedCostCenter", AnyValue("")},
                               {"descriptionMaxLength", AnyValue(std::int64_t{200})},
                               {"periodFormat", AnyValue("{supplier}: {description} {period}")},
                               {"expenseFormat", AnyValue("{supplier}: {description}")},
                               {"volunteerFormat", AnyValue("{supplier}: {description} {period}")}};
    // Only the five draft values vary; the remaining entries are the same for each new
    // administration.
    const InvoiceRecord config{{"id", AnyValue(draft.id)},
                               {"name", AnyValue(draft.name)},
                               {"mailboxId", AnyValue(draft.mailbox)},
                               {"destination", AnyValue(draft.destination)},
                               {"active", AnyValue(draft.active)},
                               {"costCenters", AnyValue(AnyValue::Array{})},
                               {"schools", AnyValue(AnyValue::Array{})},
                               {"suppliers", AnyValue(AnyValue::Array{})},
                               {"policy", AnyValue(policy)},
                               {"version", AnyValue(std::int64_t{0})},
                               {"updatedAt", AnyValue("")},
                               {"updatedBy", AnyValue("")}};
    return {{"config", AnyValue(config)}, {"expectedVersion", AnyValue(std::int64_t{0})}};
}

std::vector<std::string> invoiceTexts(const InvoiceRecord& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    if (found == record.end() || !found->second.arrayValue()) return {};
    std::vector<std::string> texts;
    for (const auto& entry : *found->second.arrayValue()) {
        if (!entry.stringValue()) return {};
        texts.push_back(*entry.stringValue());
    }
    return texts;
}

std::vector<InvoiceRecord> invoiceMaps(const InvoiceRecord& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    return found == record.end() ? std::vector<InvoiceRecord>{} : readInvoiceList(found->second);
}

std::string historyLine(const InvoiceRecord& entry)
{
    std::string line;
    bool first = true;
    for (const auto* key : {"createdAt", "actor", "reason"}) {
        const auto* text = recordTextAt(entry, key);
        if (!text) continue;
        if (!first) line += " \u2014 ";
        line += *text;
        first = false;
    }
    return line;
}

std::optional<std::string> decodeStrictBase64(std::string_view text)
{
    // "=" is accepted at any position here; whether the padding stands in the right place is left
    // to Qt's decoder.
    const auto alphabet = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='; };
    // Unpadded text is refused too: a file cut short must not save as a shorter file.
    if (text.size() % 4 != 0 || !std::all_of(text.begin(), text.end(), alphabet)) return std::nullopt;
    // By default Qt skips characters it can't decode; this option makes it fail instead. "QUI="
    // decodes to "AB", while "QUI" has already been refused for its length of 3. Empty input
    // passes and gives an empty file, not a failure.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // The length goes along with the bytes, so zero bytes inside a file are kept.
    return decoded.decoded.toStdString();
}

} // namespace Korvane::Admin
