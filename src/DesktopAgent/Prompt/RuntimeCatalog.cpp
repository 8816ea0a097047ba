// How the agent's catalogue is loaded and its texts looked up and filled in.

#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include "DesktopCore/ResourceFolder.h"

#include <cctype>
#include <utility>
#include <vector>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Null in gives null out, so calls can be nested: in member(member(&catalogue_, "prompts"), key) a
// missing level, or one that is not an object, ends in null instead of a crash. The pointer leads
// into the given value, so that value must outlive it.
const JSONValue* member(const JSONValue* value, std::string_view key)
{
    if (!value) return nullptr;
    const auto* object = value->objectValue();
    return object ? object->find(key) : nullptr;
}

// Reduces a language tag to its lower-case first subtag: "de-AT" gives "de" and "NB_no" gives
// "nb", which becomes "no". An empty tag, or one of separators only, gives "en".
std::string stopLanguage(std::string_view language)
{
    std::string lowered;
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes, hence the cast to unsigned char.
    for (char c : language) lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string first;
    for (char c : lowered) {
        if (c == '-' || c == '_') {
            // A separator ends the subtag only once something was collected, so "-fr" still gives
            // "fr".
            if (!first.empty()) break;
            continue;
        }
        first.push_back(c);
    }
    if (first.empty()) return "en";
    if (first == "nb" || first == "nn") return "no";
    return first;
}

} // namespace

RuntimeCatalog::RuntimeCatalog(JSONValue catalogue) : catalogue_(std::move(catalogue)) {}

RuntimeCatalog RuntimeCatalog::load(const std::filesystem::path& file)
{
    auto text = DesktopCore::ResourceFolder::readFile(file);
    // An empty object makes each later member() lookup end in null, which sends the lookup methods
    // to their fallbacks.
    if (!text) return RuntimeCatalog(JSONValue::object({}));
    auto parsed = JSONValue::parse(*text);
    if (!parsed) return RuntimeCatalog(JSONValue::object({}));
    return RuntimeCatalog(std::move(*parsed));
}

const RuntimeCatalog& RuntimeCatalog::shared()
{
    // A function-local static is initialised exactly once, also when threads race to it.
    static const RuntimeCatalog catalogue = [] {
        // The outcome is kept either way: if the folder is not found on the first call, the empty
        // catalogue stays for the whole process.
        auto folder = DesktopCore::ResourceFolder::find();
        if (!folder) return RuntimeCatalog(JSONValue::object({}));
        return load(*folder / resourceName);
    }();
    return catalogue;
}

// Names without a value stay as written: with n = 3, "{x} {n}" becomes "{x} 3".
std::string RuntimeCatalog::substitute(std::string_view text, const std::map<std::string, std::string>& values)
{
    if (values.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('{', position);
        if (open == std::string_view::npos) break;
        result.append(text.substr(position, open - position));
        const std::size_t close = text.find('}', open + 1);
        if (close != std::string_view::npos) {
            auto found = values.find(std::string(text.substr(open + 1, close - open - 1)));
            if (found != values.end()) {
                result.append(found->second);
                position = close + 1;
                continue;
            }
        }
        // Only the brace is copied and the scan resumes right behind it, so a known name inside an
        // unknown one is still found: with n = 3, "{a{n}}" becomes "{a3}".
        result.push_back('{');
        position = open + 1;
    }
    // The loop breaks without copying what follows the last brace, so that tail is added here.
    if (position < text.size()) result.append(text.substr(position));
    return result;
}

std::string RuntimeCatalog::text(std::string_view key, std::string_view language,
                                 const std::map<std::string, std::string>& values) const
{
    std::string chosen(key);
    if (const auto* entry = member(member(&catalogue_, "translations"), key)) {
        // The language is matched exactly, not cut to its first subtag as in stopTexts. An entry
        // that is not a string counts as missing, and the next candidate is tried.
        for (std::string_view candidate : {language, std::string_view("en"), std::string_view("nl")}) {
            const auto* value = member(entry, candidate);
            if (value && value->stringValue()) {
                chosen = *value->stringValue();
                break;
            }
        }
    }
    // Without a translation the key itself passes through here, so placeholders in a key are
    // filled too.
    return substitute(chosen, values);
}

std::string RuntimeCatalog::prompt(std::string_view key) const
{
    const auto* value = member(member(&catalogue_, "prompts"), key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Returns a copy of the entry, whatever its JSON type; callers check the shape themselves, as
// actionLabel does through member().
JSONValue RuntimeCatalog::stopTexts(std::string_view language) const
{
    const auto* texts = member(&catalogue_, "stopTexts");
    if (const auto* entry = member(texts, stopLanguage(language))) return *entry;
    if (const auto* entry = member(texts, "en")) return *entry;
    return JSONValue(JSONValue::Object{});
}

std::string RuntimeCatalog::actionLabel(const std::optional<std::string>& toolName, std::string_view language) const
{
    const std::string name = toolName.value_or("");
    // This copy must stay in a local variable, because actions and label point into it until the
    // text is copied out.
    const JSONValue texts = stopTexts(language);
    const auto* actions = member(&texts, "actions");
    if (!actions) return name;
    const auto& table = toolActions();
    const auto kind = table.find(name);
    // "grep" has the kind "read", so its label is the text under "read" in actions. No tool name
    // becomes the empty name, which the table lacks, so it takes "other".
    const auto* label = member(actions, kind == table.end() ? std::string_view("other") : kind->second);
    return label && label->stringValue() ? *label->stringValue() : name;
}

// Names match exactly, including case. Each kind is looked up as a key under "actions" in the stop
// texts; a kind without a text there makes actionLabel show the tool name.
const std::map<std::string_view, std::string_view>& RuntimeCatalog::toolActions()
{
    static const std::map<std::string_view, std::string_view> table = {
        {"read_file", "read"},
        {"ls", "list"},
        {"glob", "list"},
        {"grep", "read"},
        {"query_spreadsheet", "query"},
        {"create_local_spreadsheet", "createSheet"},
        {"edit_local_spreadsheet", "editSheet"},
        {"create_local_document", "createDocument"},
        {"edit_local_document", "editDocument"},
        {"render_local_document", "render"},
        {"run_local_command", "command"},
        {"run_office_python", "command"},
        {"write_file", "write"},
        {"edit_file", "write"},
    };
    return table;
}

// Compiled in, so it is available even when the catalogue is empty. The views refer to string
// literals and stay valid for the whole process.
std::string_view RuntimeCatalog::progressNotSavedText(std::string_view language)
{
    if (language == "en") return "Progress could not be saved safely, so the agent cannot be resumed.";
    if (language == "de")
        return "Der Fortschritt konnte nicht sicher gespeichert werden, daher kann der Agent nicht fortgesetzt werden.";
    if (language == "fr")
        return "La progression n'a pas pu être enregistrée en toute sécurité ; l'agent ne peut donc pas reprendre.";
    return "De voortgang kon niet veilig worden opgeslagen, dus de taak kan niet worden hervat.";
}

std::string_view RuntimeCatalog::nothingSavedText(std::string_view language)
{
    if (language == "en") return "This task cannot be resumed: nothing was saved since it started.";
    if (language == "de") return "Diese Aufgabe kann nicht fortgesetzt werden: Seit dem Start wurde nichts gespeichert.";
    if (language == "fr") return "Cette tâche ne peut pas reprendre : rien n'a été enregistré depuis son début.";
    return "Deze taak kan niet worden hervat: sinds de start is niets opgeslagen.";
}

} // namespace DesktopAgent
