// The organisation's school and subject records: their forms, editor start values, checks and saves.

#include "Korvane/Admin/Organisation/OrganisationRecords.h"

#include <QUrl>
#include <QUrlQuery>

#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Records/StableHashID.h"

#include <charconv>
#include <regex>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// A missing member and one of another type both read as empty text, so a caller that must tell
// them apart checks the type first, as `decode` does for "id" and "title".
std::string textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? *member->stringValue() : std::string();
}

// A missing member, or one that holds no boolean, counts as false.
bool flagAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue().value_or(false);
}

// The result is a view into the caller's text, so that text has to outlive it; `editorPayload`
// copies it into a string for this reason.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Blanks alone end here, which guarantees that the search from the end below finds a
    // character.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A key without an entry reads as empty text, so a required field that is missing from the values
// fails its check just like one left blank.
std::string valueText(const EditorValues& values, std::string_view key)
{
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

} // namespace

// The form is taken whole or not at all: one field without a text "key" or "kind" rejects all of
// it. A missing "schema", "database" or "label" only becomes empty text, and missing flags become
// false.
std::optional<TenantFormSchema> TenantFormSchema::decode(const AnyValue& form)
{
    const auto isText = [](const AnyValue* value) { return value && value->stringValue(); };
    if (!form.mapValue() || !isText(form["id"]) || !isText(form["title"]) || !form["fields"] ||
        !form["fields"]->arrayValue())
        return std::nullopt;
    TenantFormSchema schema;
    schema.id = textAt(form, "id");
    schema.title = textAt(form, "title");
    schema.schema = textAt(form, "schema");
    schema.database = textAt(form, "database");
    schema.superOnly = flagAt(form, "superOnly");
    for (const auto& entry : *form["fields"]->arrayValue()) {
        if (!entry.mapValue() || !isText(entry["key"]) || !isText(entry["kind"])) return std::nullopt;
        TenantFormField field{textAt(entry, "key"), textAt(entry, "label"), textAt(entry, "kind"),
                              flagAt(entry, "required"), flagAt(entry, "immutable"), {}};
        if (const auto* options = entry["options"]; options && options->arrayValue()) {
            // The list is created before its entries are read, so an empty array still gives a
            // present but empty list, distinct from no options.
            auto& decoded = field.options.emplace();
            for (const auto& option : *options->arrayValue())
                decoded.push_back({textAt(option, "value"), textAt(option, "label")});
        }
        schema.fields.push_back(std::move(field));
    }
    return schema;
}

// The two texts are joined without a separator, number first, and hashed under a fixed namespace.
// Changing the order or the namespace would give a known register number another identifier, and
// the save would no longer meet the school already stored under the old one.
std::string newSchoolID(std::string_view brinNummer, std::string_view tenantKey)
{
    return stableHashID(std::string(brinNummer) + std::string(tenantKey), schoolIDNamespace);
}

// Each field of the form gets an entry, with a stored value of the wrong type treated like a
// missing one. A default shown for a stored record is not written by itself, because
// `editorPayload` skips fields the user left alone; for a new record it is sent.
EditorValues editorStartValues(const TenantFormSchema& form, const AdminManagedRecord& initial)
{
    EditorValues values;
    for (const auto& field : form.fields) {
        const auto stored = valueAtDottedPath(initial.data, field.key);
        std::string text;
        if (field.kind == "list") {
            if (stored && stored->arrayValue()) {
                bool allTexts = true;
                for (const auto& entry : *stored->arrayValue()) {
                    if (!entry.stringValue()) {
                        allTexts = false;
                        break;
                    }
                    if (!text.empty()) text += ", ";
                    text += *entry.stringValue();
                }
                // A list with even one entry that is not a text opens empty instead of showing
                // part of it. The stored list stays as it is until the user writes to the field.
                if (!allTexts) text.clear();
            }
        } else if (field.kind == "number") {
            // The fallback has to be a number, since `editorFieldValid` checks number fields even
            // when untouched and an empty text would block the save.
            if (stored && stored->numberValue()) text = stored->describe();
            else text = field.key == "fontSize" ? "11" : "0";
        } else if (stored && stored->stringValue()) {
            text = *stored->stringValue();
        } else if (field.key == "fontFamily") {
            text = "Helvetica";
        }
        values[field.key] = std::move(text);
    }
    return values;
}

// The sign is taken off first so the rest can be checked digit by digit: "+12" gives 12 and "-3"
// gives -3, while "", "-", " 5" and "1.5" give none.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with its sign so that the smallest 64-bit number is still in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), number);
    // Too many digits show up as an error here: "9223372036854775808" is one past the largest
    // value and gives none, while the same digits with a minus still fit.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return number;
}

bool isPlausibleEmail(std::string_view text)
{
    static const std::regex pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

// The checks run from general to specific, and the first three ignore `dirty`. An empty e-mail
// address passes unless the field is required.
bool editorFieldValid(const TenantFormField& field, const EditorValues& values, const EditorDirty& dirty, bool newRecord)
{
    const auto text = valueText(values, field.key);
    if (field.required && trimmed(text).empty()) return false;
    if (field.kind == "number" && !wholeNumber(text)) return false;
    if (field.kind == "email" && !text.empty() && !isPlausibleEmail(text)) return false;
    // An untouched field of a stored record stops here, so an older value that breaks the
    // configuration rules does not keep the user from saving another field.
    if (!newRecord && !dirty.contains(field.key)) return true;
    return configValueIsValid(text, field.key, field.kind);
}

bool editorCanSave(const TenantFormSchema& form, const EditorValues& values, const EditorDirty& dirty, bool newRecord)
{
    // Without a written field the payload of a stored record would be empty, so there is nothing
    // to save. A new record may be saved with its start values alone.
    if (!newRecord && dirty.empty()) return false;
    for (const auto& field : form.fields)
        if (!editorFieldValid(field, values, dirty, newRecord)) return false;
    return true;
}

// Expects values that passed `editorCanSave`. The keys stay as the form spells them, dots
// included, because the save compares and updates by those same paths.
Record editorPayload(const TenantFormSchema& form, const EditorValues& values, const EditorDirty& dirty, bool newRecord)
{
    Record payload;
    for (const auto& field : form.fields) {
        if (!newRecord && !dirty.contains(field.key)) continue;
        const auto text = valueText(values, field.key);
        if (field.kind == "number") {
            if (const auto number = wholeNumber(text)) payload[field.key] = AnyValue(*number);
        } else if (field.kind == "list") {
            AnyValue::Array list;
            // Pieces are split again from the joined text the editor showed, so "a, b" becomes two
            // entries and an empty text becomes an empty list, which clears the stored one.
            for (auto& piece : uniqueCommaSeparatedValues(text)) list.emplace_back(std::move(piece));
            payload[field.key] = AnyValue(std::move(list));
        } else {
            payload[field.key] = AnyValue(std::string(trimmed(text)));
        }
    }
    return payload;
}

std::optional<std::string> newRecordTitleKey(const TenantFormSchema& form)
{
    return form.isSchools() ? "FORMS.NEW_SCHOOL" : "ADMIN.VAKKEN.NEW_VAK";
}

bool organisationRecordMatches(const AdminManagedRecord& record, std::string_view query)
{
    return searchMatches(query, {recordName(record.data, record.id), recordTextOrEmpty(record.data, "brinNummer"),
                                 recordTextOrEmpty(record.data, "afkorting")});
}

std::string organisationRecordCaption(const AdminManagedRecord& record, bool schools)
{
    return recordTextOrEmpty(record.data, schools ? "brinNummer" : "afkorting");
}

SeatUsageLine seatUsageLine(const NativeSeatUsage& usage, const AdminTranslate& translate)
{
    const auto& limit = usage.maximum.limit;
    SeatUsageLine line;
    // Without a maximum the total reads "-", and the line can't become full further down.
    line.title = translate("ADMIN.SEATS_IN_USE", {{"used", std::to_string(usage.used)},
                                                  {"total", limit ? std::to_string(*limit) : std::string("-")}});
    switch (usage.maximum.source) {
    case NativeSeatSource::crm: line.title += " \u00b7 " + translate("ADMIN.SEAT_SOURCE.CRM", {}); break;
    case NativeSeatSource::fallback: line.title += " \u00b7 " + translate("ADMIN.SEAT_SOURCE.VANGNET", {}); break;
    case NativeSeatSource::none: break;
    }
    // Reaching the maximum is enough: 10 used of 10 is full, 9 of 10 is not, and a maximum of 0 is
    // full from the start.
    line.full = limit && usage.used >= *limit;
    return line;
}

// The result drops below zero when more is in use than allowed, for example 12 of 10 gives -2, so
// callers compare with a bound instead of testing for zero.
std::optional<std::int64_t> remainingSchoolCapacity(const std::optional<NativeSeatUsage>& usage)
{
    if (!usage || !usage->maximum.limit) return std::nullopt;
    return *usage->maximum.limit - usage->used;
}

bool corporateSeatsAllow(const std::optional<NativeSeatUsage>& usage, const Record* stored, const Record& updated,
                         std::string_view status, std::string_view staffDomainSuffix)
{
    const auto remaining = remainingSchoolCapacity(usage);
    // With seats left, or no known maximum, the answer is yes without looking at the person. Only
    // at zero or below does it matter whether the change takes a new seat.
    if (!remaining || *remaining > 0) return true;
    return !publishUsesNewSeat(stored, updated, status, staffDomainSuffix);
}

// An "entreeId" that is absent, empty or not a text gives no address, so a caller can't end up
// with a link that lacks its school.
std::optional<std::string> entreeLoginURL(std::string_view webAppLoginURL, std::string_view tenant, const Record& data)
{
    const auto found = data.find("entreeId");
    if (found == data.end() || !found->second.stringValue() || found->second.stringValue()->empty() ||
        webAppLoginURL.empty())
        return std::nullopt;
    QUrl address(QString::fromUtf8(webAppLoginURL.data(), static_cast<qsizetype>(webAppLoginURL.size())));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tenant"), QString::fromUtf8(tenant.data(), static_cast<qsizetype>(tenant.size())));
    query.addQueryItem(QStringLiteral("entree"), QString::fromStdString(*found->second.stringValue()));
    // This replaces a query the sign-in address may already carry. Building it through QUrlQuery
    // keeps characters such as "&" in a value from starting another parameter.
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace Korvane::Admin
