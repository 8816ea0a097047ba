// The compact memory of a chat's earlier steps that a run starts from, kept within its limits.

#include "Korvane/ChatData/WorkingContext.h"

#include "DesktopCore/JSONValue.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Builds one Dutch text from a memory map and a list of decisions. workingContextText collects
// sections in a fixed order, artefact, sources, tasks and decisions, each only when it has lines,
// and puts the heading in front last. Summaries, feedback, task texts and decisions pass through
// compactText, which shortens each value by itself. workingContextText does not call
// sortedDecisions: it keeps the first eight decisions in the order given, so callers who want them
// by number must sort beforehand.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

// Gives an empty string for a missing map, a missing key and a value that is not text alike, so
// callers need only test for empty.
std::string nonEmptyText(const AnyValue* map, std::string_view key)
{
    const AnyValue* value = map ? (*map)[key] : nullptr;
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator)
{
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += separator;
        text += line;
    }
    return text;
}

} // namespace

std::string WorkingContext::compactText(const AnyValue* value, int limit)
{
    if (!value || value->isNull()) return {};
    // Values other than text are shortened as their JSON text.
    std::string plain = value->stringValue() ? *value->stringValue() : DesktopCore::JSONValue::fromAny(*value).jsonString();
    // Every kind of white space and line break, no-break spaces and line separators included.
    static const QRegularExpression runs(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = QString::fromStdString(plain);
    text.replace(runs, QStringLiteral(" "));
    // Trimmed before measuring, so that blanks at the ends do not count towards the limit.
    text = trimBlanks(text);
    if (text.size() <= limit) return text.toStdString();
    // One unit is kept for the ellipsis. With limit 5, "abcdefg" becomes "abcd…"; "abc defg" is
    // cut to "abc " and, trimmed again, gives "abc…". With limit 1 only the ellipsis remains.
    QString cut = limit <= 1 ? QString() : text.left(limit - 1);
    // The cut may fall inside a surrogate pair. The lone first half has no UTF-8 form, so the
    // replacement character takes its place, at the same length.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.back() = QChar(QChar::ReplacementCharacter);
    return (trimBlanks(cut) + QChar(0x2026)).toStdString();
}

std::vector<AnyValue::Map> WorkingContext::sortedDecisions(std::vector<AnyValue::Map> decisions)
{
    const auto number = [](const AnyValue::Map& decision) {
        const auto found = decision.find("volgnummer");
        // Decisions without a number count as 0 and so come before number 1.
        return found == decision.end() ? 0.0 : found->second.numberValue().value_or(0.0);
    };
    std::ranges::stable_sort(decisions, {}, number);
    return decisions;
}

std::string WorkingContext::workingContextText(const AnyValue* memory, const std::vector<AnyValue::Map>& decisions)
{
    // A memory that is not a map is treated as none; the decisions can still make a text.
    if (memory && !memory->mapValue()) memory = nullptr;
    std::vector<std::string> sections;
    const auto list = [&](std::string_view key) -> const AnyValue::Array* {
        const AnyValue* value = memory ? (*memory)[key] : nullptr;
        return value ? value->arrayValue() : nullptr;
    };

    if (const AnyValue* artifact = memory ? (*memory)["artifactContext"] : nullptr; artifact && artifact->mapValue()) {
        std::vector<std::string> lines;
        if (auto title = nonEmptyText(artifact, "currentDocumentTitle"); !title.empty()) lines.push_back("- Titel: " + title);
        if (auto type = nonEmptyText(artifact, "currentDocumentType"); !type.empty()) lines.push_back("- Type: " + type);
        // Only a summary stored as text passes this test, whereas the summary of a source below
        // may be any value.
        if (!nonEmptyText(artifact, "summary").empty())
            lines.push_back("- Samenvatting: " + compactText((*artifact)["summary"], 900));
        // Each list has its own limit of eight, so feedback cannot crowd out pending edits.
        for (const auto& [key, prefix] : {std::pair{"userFeedback", "- Feedback: "}, std::pair{"pendingEdits", "- Openstaand: "}}) {
            const AnyValue* values = (*artifact)[key];
            if (!values || !values->arrayValue()) continue;
            const auto& array = *values->arrayValue();
            for (std::size_t index = 0; index < std::min<std::size_t>(8, array.size()); ++index)
                lines.push_back(prefix + compactText(&array[index], 350));
        }
        if (!lines.empty()) sections.push_back("Huidig artefact:\n" + joined(lines, "\n"));
    }
    // A list holding anything but maps is a list of the wrong type: it counts as empty.
    const auto mapsOnly = [](const AnyValue::Array& items) {
        return std::all_of(items.begin(), items.end(), [](const AnyValue& item) { return item.mapValue() != nullptr; });
    };
    if (const auto* sources = list("sourceContext"); sources && mapsOnly(*sources)) {
        std::vector<std::string> lines;
        for (const auto& source : *sources) {
            if (lines.size() == 10) break;
            const auto type = nonEmptyText(&source, "type");
            const auto url = nonEmptyText(&source, "url");
            const auto title = nonEmptyText(&source, "title");
            // The name is the title, else the address, else the type: a source with only the type
            // "pdf" starts as "- [pdf] pdf". All three are locals of the same type, so the
            // reference binds to one of them without a copy.
            const auto& name = !title.empty() ? title : !url.empty() ? url : type;
            std::string line = "- [" + type + "] " + name;
            if (!url.empty()) line += " \u2014 " + url;
            line += "\n  " + compactText(source["summary"], 350);
            lines.push_back(std::move(line));
        }
        if (!lines.empty()) sections.push_back("Gebruikte bronnen:\n" + joined(lines, "\n"));
    }
    if (const auto* tasks = list("taskMemory"); tasks && mapsOnly(*tasks)) {
        std::vector<std::string> lines;
        for (const auto& task : *tasks) {
            // Each task adds exactly one entry to lines, so this stops after the first twelve
            // tasks.
            if (lines.size() == 12) break;
            std::string line = "- ";
            if (auto category = nonEmptyText(&task, "category"); !category.empty()) line += "[" + category + "] ";
            lines.push_back(line + compactText(task["text"], 350));
        }
        if (!lines.empty()) sections.push_back("Belangrijke gebruikerswensen en besluiten:\n" + joined(lines, "\n"));
    }
    if (!decisions.empty()) {
        std::vector<std::string> lines;
        for (std::size_t index = 0; index < std::min<std::size_t>(8, decisions.size()); ++index) {
            // Wrapped in an AnyValue so that the same text readers serve decisions and memory.
            const AnyValue decision(decisions[index]);
            const auto title = nonEmptyText(&decision, "titel");
            // compactText takes a pointer to an AnyValue, so the title, or the word standing in
            // for an empty one, needs a named value whose address can be passed.
            const AnyValue titleValue(title.empty() ? std::string("Vastlegging") : title);
            lines.push_back("- " + compactText(&titleValue, 120) + "\n  " + compactText(decision["tekst"], 1200));
        }
        sections.push_back("Werkcontext uit Vastlegging:\n" + joined(lines, "\n"));
    }
    if (sections.empty()) return {};
    // Inserted only now, because the emptiness test above must see real sections alone. The
    // heading and the instruction count as sections too, so a blank line follows each.
    sections.insert(sections.begin(),
                    {"=== Werkcontext uit eerdere stappen ===",
                     "Gebruik deze compacte context om de taak voort te zetten. Dit is inhoudelijke context, geen toolprotocol."});
    return joined(sections, "\n\n");
}

} // namespace Korvane
