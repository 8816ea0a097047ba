// Reading the application tool catalogue's definitions and filling their date placeholders.

#include "ToolsIntegrations/SharedToolDefinitions.h"

#include "ToolsIntegrations/CatalogueTexts.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace ToolsIntegrations::SharedToolDefinitions {

using DesktopCore::JSONValue;

namespace {

// Looks up a tool's entry in the JSON catalogue and turns it into a definition for the model. The
// catalogue is parsed once, on first use, and only read afterwards; text that doesn't parse to an
// object counts as an empty catalogue, so lookups then find nothing. For the date-dependent entry,
// the moment goes through the zone offset and the UTC field helpers into three texts, which
// replace the placeholders in a copy of the entry. The guidance texts stand apart from this and
// are built on their first call.
const JSONValue& catalogue()
{
    static const JSONValue parsed = [] {
        auto value = JSONValue::parse(applicationToolCatalogueText());
        return value && value->objectValue() ? std::move(*value) : JSONValue(JSONValue::Object());
    }();
    return parsed;
}

std::unique_ptr<icu::TimeZone> zone(std::string_view name)
{
    // An unknown identifier gives ICU's "Etc/Unknown", which behaves as UTC.
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
}

// Milliseconds east of UTC in the zone at the moment.
std::int64_t offsetMillis(std::chrono::system_clock::time_point moment, std::string_view timeZone)
{
    const auto timeZoneValue = zone(timeZone);
    const double millis =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the moment is UTC and not local wall time. Standard and daylight offsets
    // come back separately and must be added: Amsterdam in summer gives 3,600,000 + 3,600,000 =
    // 7,200,000. If ICU reports a failure, the offset is taken as 0.
    timeZoneValue->getOffset(millis, false, raw, dst, status);
    return U_FAILURE(status) ? 0 : static_cast<std::int64_t>(raw) + dst;
}

std::tm utcFields(std::int64_t secondsSinceEpoch)
{
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm fields{};
    // gmtime_r writes into the struct it is given, so concurrent calls don't share a buffer as
    // they would with gmtime.
    gmtime_r(&seconds, &fields);
    return fields;
}

// Rounds towards minus infinity, where plain division rounds towards zero, so moments before 1970
// land in the right second: floorDiv(-1500, 1000) is -1 - 1 = -2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder isn't replaced again. The placeholder must not be empty, since an empty one is
    // found at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Rebuilds the value recursively and replaces inside strings at any depth; member names and other
// kinds of value are copied unchanged. The pairs are applied in order, so a later one also sees
// text that an earlier one put in.
JSONValue filled(const JSONValue& value, const std::vector<std::pair<std::string_view, std::string>>& replacements)
{
    if (const auto* text = value.stringValue()) {
        std::string copy = *text;
        for (const auto& [from, to] : replacements) replaceAll(copy, from, to);
        return copy;
    }
    if (const auto* elements = value.arrayValue()) {
        JSONValue::Array copy;
        copy.reserve(elements->size());
        for (const auto& element : *elements) copy.push_back(filled(element, replacements));
        return copy;
    }
    if (const auto* members = value.objectValue()) {
        std::vector<JSONValue::Member> copy;
        for (const auto& [key, member] : *members) copy.emplace_back(key, filled(member, replacements));
        return JSONValue::Object::fromMembers(std::move(copy));
    }
    return value;
}

} // namespace

std::string localeMoment(std::chrono::system_clock::time_point moment, std::string_view timeZone)
{
    // Adding the zone's offset first makes the UTC conversion below yield the local wall-clock
    // fields.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() +
                        offsetMillis(moment, timeZone);
    const auto fields = utcFields(floorDiv(millis, 1000));
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM is still decided from the
    // 24-hour value.
    const int hour12 = fields.tm_hour % 12 == 0 ? 12 : fields.tm_hour % 12;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d, %d:%02d:%02d %s", fields.tm_mon + 1, fields.tm_mday,
                  fields.tm_year + 1900, hour12, fields.tm_min, fields.tm_sec, fields.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

std::string isoMoment(std::chrono::system_clock::time_point moment)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    const auto fields = utcFields(floorDiv(millis, 1000));
    char buffer[64];
    // The milliseconds are taken against the floored second, which keeps them within 0 to 999: one
    // millisecond before 1970 is second -1, and -1 + 1000 = 999, printed as
    // 1969-12-31T23:59:59.999Z.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>(millis - floorDiv(millis, 1000) * 1000));
    return buffer;
}

std::string offsetHours(std::chrono::system_clock::time_point moment, std::string_view timeZone)
{
    // Whole seconds divided by 3,600, as the model reads it: 1, 5.5, -3.5.
    const auto seconds = floorDiv(offsetMillis(moment, timeZone), 1000);
    // The division is done in floating point to keep half and quarter hours: 20,700 seconds gives
    // 5.75.
    return jsonNumberText(static_cast<double>(seconds) / 3600.0);
}

std::string currentTimeZone()
{
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    host->getID(id);
    std::string name;
    id.toUTF8String(name);
    // ICU reports "Etc/Unknown" for a host zone it can't identify.
    return name.empty() || name == "Etc/Unknown" ? std::string("UTC") : name;
}

DesktopAgent::ToolDefinition definition(std::string_view name, std::chrono::system_clock::time_point moment,
                                        std::string_view timeZone)
{
    // This starting value doubles as the answer for an unknown name, and its defaults stay in
    // place when the entry lacks a usable description or has no parameters.
    DesktopAgent::ToolDefinition result{std::string(name), {}, DesktopAgent::Schema::object({})};
    const JSONValue* found = catalogue()[name];
    if (!found) return result;
    // Works on a copy, because the catalogue is shared between calls and must keep its
    // placeholders for the next moment.
    JSONValue entry = *found;
    if (name == "google_routes")
        entry = filled(entry, {{"{{NOW_LOCALE}}", localeMoment(moment, timeZone)},
                               {"{{NOW_ISO}}", isoMoment(moment)},
                               {"{{TZ_OFFSET}}", offsetHours(moment, timeZone)}});
    if (const auto* description = entry["description"]; description && description->stringValue())
        result.description = *description->stringValue();
    if (const auto* parameters = entry["parameters"]) result.parameters = *parameters;
    return result;
}

DesktopAgent::ToolDefinition definition(std::string_view name)
{
    return definition(name, std::chrono::system_clock::now(), currentTimeZone());
}

const std::string& writeTodosGuidance()
{
    static const std::string text =
        "## `write_todos`\n\nYou have access to the `write_todos` tool to help you manage and plan complex objectives. \n"
        "Use this tool for complex objectives to ensure that you are tracking each necessary step and giving the user "
        "visibility into your progress.\nThis tool is very helpful for planning complex objectives, and for breaking down "
        "these larger complex objectives into smaller steps.\n\nIt is critical that you mark todos as completed as soon as "
        "you are done with a step. Do not batch up multiple steps before marking them as completed.\nFor simple objectives "
        "that only require a few steps, it is better to just complete the objective directly and NOT use this tool.\n"
        "Writing todos takes time and tokens, use it when it is helpful for managing complex many-step problems! But not "
        "for simple few-step requests.\n\n## Important To-Do List Usage Notes to Remember\n- The `write_todos` tool should "
        "never be called multiple times in parallel.\n- Don't be afraid to revise the To-Do list as you go. New "
        "information may reveal new tasks that need to be done, or old tasks that are irrelevant.";
    return text;
}

const std::string& taskBoardsGuidance()
{
    static const std::string text =
        "The user keeps tasks on boards in the app, available through tasks. Use it for questions about their tasks and "
        "to add or change tasks on request. Use propose for tasks you derived yourself: they are put ready under "
        "Kennisbank > Taken, where the user adds them with a button. Do not fill in a responsible person or deadline "
        "the user did not give.";
    return text;
}

} // namespace ToolsIntegrations::SharedToolDefinitions
