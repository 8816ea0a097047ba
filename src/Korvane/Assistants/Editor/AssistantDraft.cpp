// The assistant or personal role being edited, and its checks before a save.

#include "Korvane/Assistants/Editor/AssistantDraft.h"

#include <QString>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const AssistantDraft::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// Null both for a missing key and for a value that is no text, which lets callers tell either from
// a stored empty text. The pointer refers into the map.
const std::string* textAt(const AssistantDraft::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->stringValue() : nullptr;
}

bool flagOr(const AssistantDraft::Map& map, std::string_view key, bool fallback)
{
    const auto* value = member(map, key);
    const auto flag = value ? value->boolValue() : std::nullopt;
    return flag.value_or(fallback);
}

std::vector<std::string> textsAt(const AssistantDraft::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return {};
    std::vector<std::string> out;
    for (const auto& element : *list) {
        const auto* text = element.stringValue();
        // A list holding anything but texts is no list of names.
        if (!text) return {};
        out.push_back(*text);
    }
    return out;
}

// Spaces and tabs only: a name keeps its line breaks.
bool blankName(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// QString's trimming also strips line breaks, so instructions of nothing but empty lines count as
// blank, unlike in blankName.
bool blank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

} // namespace

AssistantDraft::AssistantDraft(QObject* parent) : QObject(parent)
{
    // Only the tool names are taken from the catalogue; its own settings are ignored. Writing to
    // the field directly emits no signal.
    for (const auto& [tool, setting] : AssistantTools::defaultSettings()) fields_.tools[tool] = "disabled";
}

// Fields go through set one by one, so listeners may hear changed several times and see a
// half-filled draft in between. The order matters for the voice model, which depends on the voice
// flag set earlier.
void AssistantDraft::apply(const Map& record)
{
    using F = Fields;
    // Unlike keep, this turns an absent text into an empty one, so an old name or prompt in the
    // draft does not survive a record without it.
    const auto text = [&](std::string_view key) {
        const auto* found = textAt(record, key);
        return found ? *found : std::string();
    };
    const auto keep = [&](std::string_view key, std::string F::* field) {
        if (const auto* found = textAt(record, key)) set(field, *found);
    };
    set(&F::name, text("naam"));
    set(&F::summary, text("beschrijving"));
    set(&F::voice, flagOr(record, "isSpraakChatBot", false));
    set(&F::systemPrompt, text("systeemPrompt"));
    set(&F::firstPrompt, text("eerstePrompt"));
    keep("model", &F::model);
    set(&F::files, textsAt(record, "bestandsNamen"));
    set(&F::images, textsAt(record, "afbeeldingNamen"));
    set(&F::canViewFiles, flagOr(record, "kanBestandenInzien", true));
    set(&F::canViewImages, flagOr(record, "kanAfbeeldingenBekijken", true));
    set(&F::canAddFiles, flagOr(record, "kanZelfBestandenToevoegen", false));
    set(&F::canAddImages, flagOr(record, "kanZelfAfbeeldingenToevoegen", false));
    // Any text other than "volledig_vereist", and a missing one, becomes "automatisch", so the
    // field holds one of two values after this.
    const auto* source = textAt(record, "brontekst");
    set(&F::sourceText, std::string(source && *source == "volledig_vereist" ? "volledig_vereist" : "automatisch"));
    if (const auto* stored = member(record, "toolSettings"); stored && stored->mapValue()) {
        // Starts from the current settings and overlays the stored ones. If the draft has two
        // tools "disabled" and the record names one as "auto", the other stays "disabled". Entries
        // that are not texts are skipped.
        auto tools = fields_.tools;
        for (const auto& [tool, setting] : *stored->mapValue())
            if (const auto* value = setting.stringValue()) tools[tool] = *value;
        set(&F::tools, std::move(tools));
    }
    // An empty ownership counts as absent here, while an empty "zichtbaarheid" below is kept as it
    // is.
    const auto* owner = textAt(record, "ownership");
    set(&F::ownership, owner && !owner->empty() ? *owner : std::string("personal"));
    const auto* visibility = textAt(record, "zichtbaarheid");
    set(&F::visibility, visibility ? *visibility : std::string("persoonlijk"));
    // A voice record without "voiceModel" takes its "model" instead, since a save writes the voice
    // model under both keys. This reads the voice flag of the draft, so it must come after that
    // flag is set.
    if (const auto* voiceModel = textAt(record, "voiceModel")) set(&F::voiceModel, *voiceModel);
    else if (const auto* model = textAt(record, "model"); model && fields_.voice) set(&F::voiceModel, *model);
    keep("language", &F::language);
    keep("voice", &F::voiceName);
    keep("geminiVoice", &F::geminiVoice);
    keep("geminiLanguageCode", &F::geminiLanguage);
}

bool AssistantDraft::isComplete() const
{
    // Name and instructions are required of both kinds, so they are checked before the voice
    // shortcut.
    if (blankName(fields_.name) || blank(fields_.systemPrompt)) return false;
    if (fields_.voice) return true;
    return !blank(fields_.summary) && !fields_.model.empty();
}

} // namespace Korvane
