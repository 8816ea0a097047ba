// Loading one step's settings into the step sheet's state and building the step back from it.

#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include "CloudBackend/Wire/CallableMarks.h"
#include "DesktopAgent/Support/AgentText.h"
#include "DesktopCore/JSONValue.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using SchemaField = WorkflowStepSheetState::SchemaField;

namespace {

// Converts a step's stored settings into editable sheet state and builds a step back from it.
// loadConfiguration fills the fields, using defaults for absent keys, and turns the disabled lists
// into on/off maps for what the offer holds. buildStep copies the stored configuration, drops the
// managed keys and writes back those that apply, from the sheet or, where the step type does not
// edit them, from the stored values. It relies on the original step that loadConfiguration kept in
// the state. changeSnapshot renders the editable state as one text, so two states can be compared.
const AnyValue* at(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}

const std::string* textAt(const Map& map, std::string_view key)
{
    const auto* value = at(map, key);
    return value ? value->stringValue() : nullptr;
}

std::string textOr(const Map& map, std::string_view key, std::string fallback = {})
{
    const auto* text = textAt(map, key);
    return text ? *text : std::move(fallback);
}

// A JSON number through its integer value, the fraction dropped toward zero.
std::optional<long long> integerAt(const Map& map, std::string_view key)
{
    const auto* value = at(map, key);
    if (!value) return std::nullopt;
    if (const auto whole = value->intValue()) return *whole;
    // The size is tested before the cast because converting a double outside the range of long
    // long is undefined; 9.0e18 lies just below that limit. A double of 3.7 gives 3 and -3.7 gives
    // -3.
    if (const auto number = value->doubleValue(); number && std::isfinite(*number) && std::fabs(*number) < 9.0e18)
        return static_cast<long long>(std::trunc(*number));
    return std::nullopt;
}

const Map* mapAt(const Map& map, std::string_view key)
{
    const auto* value = at(map, key);
    return value ? value->mapValue() : nullptr;
}

// An array whose every element is a text, else empty.
std::vector<std::string> textsAt(const Map& map, std::string_view key)
{
    const auto* value = at(map, key);
    const auto* array = value ? value->arrayValue() : nullptr;
    if (!array || !std::ranges::all_of(*array, [](const AnyValue& v) { return v.stringValue() != nullptr; })) return {};
    std::vector<std::string> texts;
    for (const auto& element : *array) texts.push_back(*element.stringValue());
    return texts;
}

AnyValue textArray(const std::vector<std::string>& texts)
{
    AnyValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return AnyValue(std::move(array));
}

// Length of the space (any Unicode space separator) or tab starting at `at`, 0 when none.
std::size_t spaceAt(std::string_view text, std::size_t at)
{
    // `at` must lie inside the text, since this byte is read without a check.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t') return 1;
    // These are compared as UTF-8 byte sequences, so the length returned is more than one byte:
    // two for U+00A0, three for U+3000.
    static constexpr std::array<std::string_view, 16> wide{"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                           "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                           "\u200a", "\u202f", "\u205f", "\u3000"};
    for (const auto space : wide)
        if (text.substr(at).starts_with(space)) return space.size();
    return 0;
}

// Spaces and tabs off both ends; line breaks stay.
std::string trimSpaces(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto n = spaceAt(text, start);
        if (n == 0) break;
        start += n;
    }
    auto end = text.size();
    while (end > start) {
        // Step back over one UTF-8 character and test it.
        auto back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        const auto n = spaceAt(text, back);
        // The space must reach exactly to `end`; in malformed text, a blank followed by stray
        // continuation bytes is therefore not cut off.
        if (n == 0 || back + n != end) break;
        end = back;
    }
    return std::string(text.substr(start, end - start));
}

bool isBlank(std::string_view text) { return DesktopAgent::trimWhitespaceAndNewlines(text).empty(); }

std::vector<std::string> splitAtCommas(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // After a trailing comma `start` equals the size; that last round finds an empty piece, drops
    // it and ends. "a,,b" gives a and b, while a piece of blanks is kept, so callers trim and test
    // for themselves.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// A quote or backslash inside a value is escaped: written bare, it would end the value early and
// leave the backend a schema text it cannot read. enumValue undoes the escapes.
std::string quoted(std::string_view value)
{
    std::string out = "'";
    for (const char c : value) {
        // The value it's is written as 'it\'s', and one backslash as two.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// One value of a stored enum text: a quoted value loses its one pair of quotes and its escapes;
// an unquoted one loses stray quotes at its ends.
std::string enumValue(std::string_view piece)
{
    if (piece.size() >= 2 && (piece.front() == '\'' || piece.front() == '"')) {
        const char quote = piece.front();
        auto inner = piece.substr(1);
        std::size_t escapes = 0;
        // Counts the backslashes right before the last character. An even number pairs off into
        // escaped backslashes, so a quote there ends the value; an odd number means that the quote
        // itself is escaped and the value has no closing quote.
        for (auto i = inner.size(); i > 1 && inner[i - 2] == '\\'; --i) ++escapes;
        if (inner.back() == quote && escapes % 2 == 0) {
            inner.remove_suffix(1);
            std::string value;
            for (std::size_t i = 0; i < inner.size(); ++i) {
                // The backslash is skipped and the character after it taken literally, so an
                // escaped backslash gives one backslash and cannot escape what follows.
                if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
                value += inner[i];
            }
            return value;
        }
    }
    while (!piece.empty() && (piece.front() == '\'' || piece.front() == '"')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\'' || piece.back() == '"')) piece.remove_suffix(1);
    // Unquoted text ends up here, and so does a value whose closing quote is missing, of the other
    // kind or escaped.
    return std::string(piece);
}

// Reads what was typed literally: a quote in the text is part of the value, and quoted() escapes
// it when the schema is written.
std::vector<std::string> enumValuesTyped(const std::string& values)
{
    std::vector<std::string> kept;
    for (const auto& piece : splitAtCommas(values))
        if (auto value = trimSpaces(piece); !value.empty()) kept.push_back(std::move(value));
    return kept;
}

// The blank after each comma is only for display; enumValuesTyped trims it off again when the text
// is read back.
std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i];
    return text;
}

// Unlike trimSpaces this removes only plain spaces and tabs, not the wider Unicode separators.
std::string trimTabsAndSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool isMember(const std::vector<std::string>& list, const std::string& value)
{
    return std::ranges::find(list, value) != list.end();
}

// The stored tool choices with text values only.
std::map<std::string, std::string> storedToolChoices(const Map& config)
{
    // The result is empty both when nothing is stored and when no stored mode is a text;
    // loadConfiguration reads either case as every offered tool being on.
    std::map<std::string, std::string> choices;
    if (const auto* settings = mapAt(config, "toolSettings"))
        for (const auto& [id, mode] : *settings)
            if (const auto* text = mode.stringValue()) choices.emplace(id, *text);
    return choices;
}

// buildStep erases these keys from its copy of the configuration before writing them anew. A key
// not listed here passes through a save untouched; a key added here must also be written by
// buildStep, or saving loses it.
constexpr std::array<std::string_view, 22> managedKeys{
    "promptSuggestie", "systemPrompt", "prompt",         "question",        "eindBericht",          "returnRoute",
    "returnLabel",     "wachtOpInput", "itemsSource",    "itemLabelField",  "maxParallel",          "resultMemoryKey",
    "maxIterations",   "intakeForm",   "outputType",     "outputSchema",    "outputContract",       "branches",
    "toolSettings",    "disabledMcpServers",              "disabledBestandsNamen", "disabledAfbeeldingNamen"};

} // namespace

namespace {

// A value the JSON writer has no form for: bytes, or a moment or reference left unmarked.
bool holdsUnwritable(const AnyValue& value)
{
    if (value.bytesValue() || value.kind() == AnyValue::Kind::Timestamp || value.kind() == AnyValue::Kind::Reference) return true;
    if (const auto* array = value.arrayValue()) return std::ranges::any_of(*array, holdsUnwritable);
    if (const auto* map = value.mapValue())
        return std::ranges::any_of(*map, [](const auto& entry) { return holdsUnwritable(entry.second); });
    return false;
}

// Never equal to any written text, nor to an earlier call's: an unwritable state always counts as changed.
std::string unwritableText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

} // namespace

std::string sortedJSONText(const AnyValue& value)
{
    // Only a map or a list gets a comparable text. Any other top-level value gets a fresh one on
    // each call, so not even the same value compares equal to itself.
    if (!value.mapValue() && !value.arrayValue()) return unwritableText();
    // Moments and references as the backend marks them, so a date never equals its number of milliseconds.
    const auto marked = CloudBackend::CallableMarks::marked(value, "__date");
    // Tested after the marking, so only values that the marking left without a written form count
    // as unwritable.
    if (holdsUnwritable(marked)) return unwritableText();
    auto written = DesktopCore::JSONValue::fromAny(marked).write();
    if (!written) return unwritableText();
    // "/" occurs only inside texts, where the sorted-keys form writes it escaped.
    std::string escaped;
    escaped.reserve(written->size());
    for (const char c : *written) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// --- schema ---

WorkflowStepSheetState::SchemaField WorkflowStepSheetState::SchemaField::fromSchemaEntry(const std::string& name, const AnyValue& stored)
{
    SchemaField field;
    field.id = WorkflowGraph::newID();
    field.name = name;
    field.original = stored;
    // A stored value that matches none of the forms below stays "custom"; `original` holds it so
    // that write() can put it back.
    field.type = "custom";
    const auto t = trimSpaces(stored.stringValue() ? std::string_view(*stored.stringValue()) : std::string_view());
    const auto open = t.find('[');
    const auto close = t.rfind(']');
    if (t.starts_with("z.enum") && open != std::string::npos && close != std::string::npos && close > open) {
        std::vector<std::string> values;
        // For z.enum(['a', 'b']) the part between the brackets is split, trimmed and unquoted into
        // a and b, and the sheet shows "a, b".
        for (const auto& piece : splitAtCommas(std::string_view(t).substr(open + 1, close - open - 1)))
            values.push_back(enumValue(trimSpaces(piece)));
        field.type = "enum";
        field.values = joined(values);
    } else if (t == "z.string()" || t == "string") {
        field.type = "string";
    } else if (t == "z.number()" || t == "number") {
        field.type = "number";
    } else if (t == "z.boolean()" || t == "boolean") {
        field.type = "boolean";
    }
    // Remembers type and values as they were loaded, which is how write() tells an untouched field
    // from an edited one.
    field.loaded = std::pair(field.type, field.values);
    return field;
}

namespace WorkflowOutputSchema {

std::string text(const std::string& type, const std::vector<std::string>& enumValues)
{
    if (type == "number") return "z.number()";
    if (type == "boolean") return "z.boolean()";
    // Every type other than number, boolean and enum, "custom" included, is written as a string.
    if (type != "enum") return "z.string()";
    std::string out = "z.enum([";
    for (std::size_t i = 0; i < enumValues.size(); ++i) out += (i ? ", " : "") + quoted(enumValues[i]);
    return out + "])";
}

// Rows without a name are skipped, and of two rows with the same trimmed name the later one wins.
Map write(const std::vector<SchemaField>& fields)
{
    Map schema;
    for (const auto& field : fields) {
        const auto name = trimTabsAndSpaces(field.name);
        if (name.empty()) continue;
        AnyValue value;
        // A field whose type and values equal the loaded ones goes back exactly as stored, so a
        // custom schema or another spelling such as "string" survives. The name is not compared,
        // so renaming a field keeps its stored value too.
        if (field.original && field.loaded && field.loaded->first == field.type && field.loaded->second == field.values)
            value = *field.original;
        else
            value = AnyValue(text(field.type, field.type == "enum" ? enumValuesTyped(field.values) : std::vector<std::string>{}));
        schema.insert_or_assign(name, std::move(value));
    }
    return schema;
}

// Picks the schema by step type: evaluate writes the edited fields, llm keeps the stored schema
// while structured_json is chosen, and other steps keep theirs whatever is chosen. The stored
// values are read from `old`, because buildStep has already erased the output keys from `into`.
void apply(const std::string& stepType, const std::string& chosenType, const std::vector<SchemaField>& fields, const Map& old,
           Map& into)
{
    const bool modelStep = stepType == "llm" || stepType == "evaluate";
    const auto* storedSchema = mapAt(old, "outputSchema");
    Map schema;
    if (stepType == "evaluate") {
        if (chosenType == "structured_json") schema = write(fields);
    } else if (stepType == "llm") {
        if (chosenType == "structured_json" && storedSchema) schema = *storedSchema;
    } else if (storedSchema) {
        schema = *storedSchema;
    }
    if (modelStep) into.insert_or_assign("outputType", AnyValue(schema.empty() ? chosenType : std::string("structured_json")));
    Map contract;
    // Starts from the stored contract, so keys other than type, schema and required are carried
    // over.
    if (const auto* stored = mapAt(old, "outputContract")) contract = *stored;
    if (!schema.empty()) {
        into.insert_or_assign("outputSchema", AnyValue(schema));
        contract.insert_or_assign("type", AnyValue("structured_json"));
        const auto storedText = sortedJSONText(AnyValue(storedSchema ? *storedSchema : Map{}));
        // The contract's schema and required list are rebuilt only when the schema changed or the
        // contract has none. Otherwise a stored required list that names just some of the fields
        // stays as it is, where a rebuild would make every field required.
        if (!contract.contains("schema") || sortedJSONText(AnyValue(schema)) != storedText) {
            AnyValue::Array required;
            for (const auto& [name, value] : schema) required.emplace_back(name); // the map is sorted by name
            contract.insert_or_assign("schema", AnyValue(schema));
            contract.insert_or_assign("required", AnyValue(std::move(required)));
        }
    } else if (modelStep) {
        // For a model step without a schema, a schema or required list left in the contract would
        // contradict the chosen type, so both go. The contract of other steps is left as stored.
        contract.insert_or_assign("type", AnyValue(chosenType));
        contract.erase("schema");
        contract.erase("required");
    }
    if (!contract.empty()) into.insert_or_assign("outputContract", AnyValue(std::move(contract)));
}

} // namespace WorkflowOutputSchema

// --- offer ---

std::vector<std::string> WorkflowStepOffer::availableTools() const
{
    std::vector<std::string> ids;
    // A tool whose mode is another text, or no text at all, is not offered.
    for (const auto& [id, mode] : tools)
        if (const auto* text = mode.stringValue(); text && (*text == "enabled" || *text == "auto")) ids.push_back(id);
    std::ranges::sort(ids);
    return ids;
}

AnyValue::Array WorkflowStepOffer::availableServers() const
{
    AnyValue::Array kept;
    for (const auto& server : servers) {
        const auto* enabled = server["enabled"];
        // Only an explicit false excludes a server. A missing flag, or one that holds no boolean,
        // leaves it available, since an empty optional does not equal false.
        if (enabled && enabled->boolValue() == false) continue;
        kept.push_back(server);
    }
    return kept;
}

// --- state ---

WorkflowStepSheetState WorkflowStepSheetState::loadConfiguration(const WorkflowStep& step, const WorkflowStepOffer& offer)
{
    const auto& c = step.config;
    WorkflowStepSheetState s;
    // Keeps the whole original step; buildStep takes from it the settings that the sheet does not
    // edit for this type.
    s.step = step;
    s.label = step.label;
    s.explanation = step.description;
    // A stored "systemPrompt" wins even when it is empty; "prompt" is read only when there is no
    // such text.
    s.systemPrompt = textAt(c, "systemPrompt") ? *textAt(c, "systemPrompt") : textOr(c, "prompt");
    s.question = textOr(c, "question");
    s.endMessage = textOr(c, "eindBericht");
    s.returnRoute = textOr(c, "returnRoute");
    s.returnLabel = textOr(c, "returnLabel");
    const auto* wait = at(c, "wachtOpInput");
    s.waitForInput = wait && wait->boolValue() == true;
    s.itemsSource = textOr(c, "itemsSource", "state.leerlingbestanden_json");
    s.itemLabelField = textOr(c, "itemLabelField", "naam");
    s.maxParallel = integerAt(c, "maxParallel").value_or(4);
    s.resultMemoryKey = textOr(c, "resultMemoryKey", "subagent_resultaten");
    s.maxIterations = integerAt(c, "maxIterations");
    // Only an evaluate step gets a default here. For other types an absent limit stays absent.
    if (!s.maxIterations && step.type == "evaluate") s.maxIterations = 3;
    const auto* contract = mapAt(c, "outputContract");
    // The type in the contract takes precedence over the separate "outputType" key, which in turn
    // comes before the default for the step type.
    if (const auto* kind = contract ? textAt(*contract, "type") : nullptr) s.outputType = *kind;
    else s.outputType = textOr(c, "outputType", step.type == "evaluate" ? "structured_json" : "message");
    if (const auto* schema = mapAt(c, "outputSchema"))
        for (const auto& [name, value] : *schema) s.schema.push_back(SchemaField::fromSchemaEntry(name, value));
    s.branches = step.conditionBranches();
    s.branchOrigins.clear();
    // Each loaded branch remembers its position in the stored step, kept in a list parallel to
    // `branches`; rows added later have no origin.
    for (std::size_t i = 0; i < s.branches.size(); ++i) s.branchOrigins.emplace_back(static_cast<int>(i));

    const auto choices = storedToolChoices(c);
    for (const auto& id : offer.availableTools()) {
        const auto found = choices.find(id);
        // With no stored choices every offered tool is on. As soon as one choice is stored, an
        // offered tool without an entry of its own is off.
        s.toolsOn[id] = choices.empty() || (found != choices.end() && (found->second == "enabled" || found->second == "auto"));
    }
    // Servers, files and images work the other way round from tools: the configuration lists what
    // is off, so an item that is not listed is on.
    const auto disabledServers = textsAt(c, "disabledMcpServers");
    for (const auto& server : offer.availableServers())
        if (const auto* id = server["id"] ? server["id"]->stringValue() : nullptr) s.serversOn[*id] = !isMember(disabledServers, *id);
    const auto disabledFiles = textsAt(c, "disabledBestandsNamen");
    for (const auto& name : offer.files) s.filesOn[name] = !isMember(disabledFiles, name);
    const auto disabledImages = textsAt(c, "disabledAfbeeldingNamen");
    for (const auto& name : offer.images) s.imagesOn[name] = !isMember(disabledImages, name);
    if (const auto* form = mapAt(c, "intakeForm")) s.intakeForm = *form;
    return s;
}

WorkflowStep WorkflowStepSheetState::buildStep(const WorkflowStepOffer& offer) const
{
    const auto& old = step.config;
    const auto& type = step.type;
    Map config = old;
    // Erasing first makes a text that was emptied in the sheet disappear from the result, because
    // putText writes nothing for an empty value and the old one would otherwise remain.
    for (const auto key : managedKeys) config.erase(std::string(key));
    const auto putText = [&config](std::string_view key, const std::string& value) {
        if (!value.empty()) config.insert_or_assign(std::string(key), AnyValue(value));
    };

    putText("promptSuggestie", textOr(old, "promptSuggestie"));
    // Where the type does not edit the prompt the stored text is written back, and a text found
    // under "prompt" moves to "systemPrompt", as "prompt" itself is not written again.
    if (type == "llm" || type == "subagent" || type == "evaluate") putText("systemPrompt", systemPrompt);
    else putText("systemPrompt", textAt(old, "systemPrompt") ? *textAt(old, "systemPrompt") : textOr(old, "prompt"));
    putText("question", type == "approval" ? question : textOr(old, "question"));
    putText("eindBericht", type == "end" ? endMessage : textOr(old, "eindBericht"));
    // The route and its label are written for end steps only; for other types the erased keys stay
    // out.
    if (type == "end") {
        putText("returnRoute", std::string(DesktopAgent::trimSpacesAndTabs(returnRoute)));
        putText("returnLabel", std::string(DesktopAgent::trimSpacesAndTabs(returnLabel)));
    }
    const auto* storedWait = at(old, "wachtOpInput");
    // Written only when true, since loading reads a missing key as false.
    if (type == "llm" ? waitForInput : (storedWait && storedWait->boolValue() == true)) config.insert_or_assign("wachtOpInput", AnyValue(true));
    if (type == "subagent") {
        // An emptied field gets the same default that loadConfiguration uses for a missing key.
        config.insert_or_assign("itemsSource", AnyValue(itemsSource.empty() ? std::string("state.leerlingbestanden_json") : itemsSource));
        config.insert_or_assign("itemLabelField", AnyValue(itemLabelField.empty() ? std::string("naam") : itemLabelField));
        // Keeps the number between 1 and 12: a 0 is stored as 1 and a 50 as 12.
        config.insert_or_assign("maxParallel", AnyValue(std::clamp<long long>(maxParallel, 1, 12)));
        putText("resultMemoryKey", resultMemoryKey);
    }
    // Zero is stored, while a negative or absent limit leaves the key out. An evaluate step saved
    // without a limit therefore loads with 3 again.
    if (const auto iterations = type == "evaluate" ? maxIterations : integerAt(old, "maxIterations"); iterations && *iterations >= 0)
        config.insert_or_assign("maxIterations", AnyValue(*iterations));
    if (type == "start") {
        if (intakeForm) config.insert_or_assign("intakeForm", AnyValue(*intakeForm));
    } else if (const auto* form = at(old, "intakeForm")) {
        config.insert_or_assign("intakeForm", *form);
    }

    WorkflowOutputSchema::apply(type, outputType, schema, old, config);

    AnyValue::Array stored;
    // Blank rows are dropped, and the others are stored untrimmed. savedBranchOrigins has to skip
    // the same rows, or its entries no longer line up with the saved branches.
    for (const auto& row : type == "condition" ? branches : step.conditionBranches())
        if (!isBlank(row)) stored.emplace_back(AnyValue(Map{{"condition", AnyValue(row)}}));
    if (!stored.empty()) config.insert_or_assign("branches", AnyValue(std::move(stored)));

    if (type == "llm" || type == "subagent") {
        const auto available = offer.availableTools();
        const auto choices = storedToolChoices(old);
        // A stored choice is stale when it still switches on a tool that is no longer offered.
        const bool stale = std::ranges::any_of(choices, [&](const auto& choice) {
            return !isMember(available, choice.first) && (choice.second == "enabled" || choice.second == "auto");
        });
        // An item missing from the map counts as on, so something offered only after loading is
        // not switched off by saving.
        const auto on = [](const std::map<std::string, bool>& map, const std::string& key) {
            const auto found = map.find(key);
            return found == map.end() || found->second;
        };
        const bool allOn = std::ranges::all_of(available, [&](const std::string& id) { return on(toolsOn, id); });
        // With nothing stale and every offered tool on, the key is left out, which loading reads
        // as all on. One tool that is off, or one stale choice, makes the full list necessary.
        if (stale || !allOn) {
            Map settings;
            // Stored choices go in first and the offered tools overwrite theirs, so choices for
            // tools outside the offer are kept as they were.
            for (const auto& [id, mode] : choices) settings.insert_or_assign(id, AnyValue(mode));
            for (const auto& id : available) {
                const auto* mode = at(offer.tools, id);
                const bool automatic = mode && mode->stringValue() && *mode->stringValue() == "auto";
                // A tool that is on takes its mode from the offer: "auto" stays "auto", anything
                // else becomes "enabled".
                settings.insert_or_assign(id, AnyValue(!on(toolsOn, id) ? "disabled" : automatic ? "auto" : "enabled"));
            }
            config.insert_or_assign("toolSettings", AnyValue(std::move(settings)));
        }
        // Only offered items are looked at, so a stored id or name that is no longer offered drops
        // out of the disabled lists. An empty list is not written.
        std::vector<std::string> off;
        for (const auto& server : offer.availableServers())
            if (const auto* id = server["id"] ? server["id"]->stringValue() : nullptr; id && !on(serversOn, *id)) off.push_back(*id);
        if (!off.empty()) config.insert_or_assign("disabledMcpServers", textArray(off));
        off.clear();
        for (const auto& name : offer.files)
            if (!on(filesOn, name)) off.push_back(name);
        if (!off.empty()) config.insert_or_assign("disabledBestandsNamen", textArray(off));
        off.clear();
        for (const auto& name : offer.images)
            if (!on(imagesOn, name)) off.push_back(name);
        if (!off.empty()) config.insert_or_assign("disabledAfbeeldingNamen", textArray(off));
    } else {
        // Steps of other types do not edit these settings, so the stored values go back unchanged,
        // whatever kind of value they are.
        for (const auto key : {"toolSettings", "disabledMcpServers", "disabledBestandsNamen", "disabledAfbeeldingNamen"})
            if (const auto* value = at(old, key)) config.insert_or_assign(key, *value);
    }

    auto built = step;
    built.label = label;
    built.description = explanation;
    built.config = std::move(config);
    return built;
}

// Tells for each branch that buildStep saves which stored branch it came from, with none for an
// added one; steps that are no condition give no list at all.
std::optional<std::vector<std::optional<int>>> WorkflowStepSheetState::savedBranchOrigins() const
{
    if (step.type != "condition") return std::nullopt;
    std::vector<std::optional<int>> origins;
    // Uses the same blank test as buildStep. Rows "a", "" and "c" with origins 0, 1 and 2 give 0
    // and 2, matching the two branches saved.
    for (std::size_t i = 0; i < branches.size(); ++i)
        if (!isBlank(branches[i])) origins.push_back(i < branchOrigins.size() ? branchOrigins[i] : std::nullopt);
    // When every row is blank the list still gets one entry, taken from the first row.
    if (origins.empty()) origins.push_back(branchOrigins.empty() ? std::nullopt : branchOrigins.front());
    return origins;
}

std::string WorkflowStepSheetState::changeSnapshot() const
{
    const auto flags = [](const std::map<std::string, bool>& map) {
        Map out;
        for (const auto& [key, on] : map) out.emplace(key, AnyValue(on));
        return AnyValue(std::move(out));
    };
    AnyValue::Array fields;
    // The field's generated id is left out: it is new on every load and would make two equal
    // states differ.
    for (const auto& field : schema) fields.push_back(AnyValue::array({AnyValue(field.name), AnyValue(field.type), AnyValue(field.values)}));
    // An unset iteration limit is written as -1 and an absent intake form as an empty map, so no
    // form and an empty form compare as equal. Branch origins are not part of the text, so a
    // change in them alone does not count as a change.
    const Map snapshot{{"label", AnyValue(label)},
                       {"description", AnyValue(explanation)},
                       {"prompt", AnyValue(systemPrompt)},
                       {"question", AnyValue(question)},
                       {"end", AnyValue(endMessage)},
                       {"route", AnyValue(returnRoute)},
                       {"routeLabel", AnyValue(returnLabel)},
                       {"wait", AnyValue(waitForInput)},
                       {"items", AnyValue(itemsSource)},
                       {"itemLabel", AnyValue(itemLabelField)},
                       {"parallel", AnyValue(maxParallel)},
                       {"memory", AnyValue(resultMemoryKey)},
                       {"iterations", AnyValue(maxIterations.value_or(-1))},
                       {"output", AnyValue(outputType)},
                       {"schema", AnyValue(std::move(fields))},
                       {"branches", textArray(branches)},
                       {"tools", flags(toolsOn)},
                       {"servers", flags(serversOn)},
                       {"files", flags(filesOn)},
                       {"images", flags(imagesOn)},
                       {"intake", AnyValue(intakeForm.value_or(Map{}))}};
    return sortedJSONText(AnyValue(snapshot));
}

const std::string& WorkflowStepSheetState::branchText(std::size_t index) const
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const std::string none;
    return index < branches.size() ? branches[index] : none;
}

void WorkflowStepSheetState::branchText(std::size_t index, std::string text)
{
    if (index < branches.size()) branches[index] = std::move(text);
}

void WorkflowStepSheetState::addElseIfBranch()
{
    // Both lists grow together, since a branch and its origin are matched by index.
    branches.emplace_back();
    branchOrigins.emplace_back(std::nullopt);
}

void WorkflowStepSheetState::removeBranch(std::size_t index)
{
    // The first branch cannot be removed, so the call does nothing for index 0 or for one past the
    // end.
    if (index == 0 || index >= branches.size()) return;
    branches.erase(branches.begin() + static_cast<std::ptrdiff_t>(index));
    // Removes the origin at the same index; otherwise the later branches would take over their
    // neighbour's origin.
    if (index < branchOrigins.size()) branchOrigins.erase(branchOrigins.begin() + static_cast<std::ptrdiff_t>(index));
}

void WorkflowStepSheetState::addSchemaField()
{
    SchemaField field;
    // The id is what removeSchemaField matches on, as new rows have no name yet and names may
    // repeat.
    field.id = WorkflowGraph::newID();
    schema.push_back(std::move(field));
}

void WorkflowStepSheetState::removeSchemaField(const SchemaField& field)
{
    // The field may be one of the list's own, which the erasing moves over.
    const auto id = field.id;
    std::erase_if(schema, [&](const SchemaField& each) { return each.id == id; });
}

} // namespace Korvane
