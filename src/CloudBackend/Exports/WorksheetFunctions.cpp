// The local callables of a lesson's worksheet: reading, making, editing with the model, storing and printing it.

#include "CloudBackend/Exports/WorksheetFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "DesktopCore/Base64.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/PDFTextWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// A hand-made sheet far beyond what the editor lets one type is refused, not stored.
constexpr std::size_t largestSheetBytes = 2'000'000;

// Null or a value of another type reads as an empty string, so callers test only for emptiness and
// a missing field and a wrongly typed one take the same path.
std::string textOf(const AnyValue* value) { return value && value->stringValue() ? *value->stringValue() : std::string(); }
std::string textOf(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? std::string() : textOf(&found->second);
}
// Without a whole number the revision counts as 0. A sheet that carries no "lesRevisie" therefore
// shows as outdated as soon as its lesson is at 1 or higher.
std::int64_t revisionOf(const AnyValue* value) { return value && value->intValue() ? *value->intValue() : 0; }

BackendError refused(StatusCode code, std::string message) { return functionsError(code, std::move(message)); }

// What lessonOf hands to each handler once its checks have passed. `record` is the lesson as read
// at that moment and later revision comparisons use it; `sheet` is only a reference, so a handler
// still has to read or write through it.
struct Lesson {
    GroupTeacher caller;
    std::string id;
    DocumentSnapshot record;
    DocumentReference sheet;
};

// The lesson the payload names, if the caller may change it.
std::expected<Lesson, BackendError> lessonOf(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    // The checks run from caller to lesson, and each failure returns at once. The edit check needs
    // the record itself, so it comes after the read, and a missing lesson answers notFound rather
    // than permissionDenied.
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto id = textOf(payload["id"]);
    // Checked before `id` is joined into the "lessen/" and "lesWerkbladen/" paths. An absent or
    // non-string id has become an empty string here.
    if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "id ontbreekt."));
    auto lesson = caller->database->document("lessen/" + id).get(Source::server);
    if (!lesson) return std::unexpected(lesson.error());
    if (!lesson->exists()) return std::unexpected(refused(StatusCode::notFound, "Deze les bestaat niet meer."));
    if (!mayEditLesson(*caller, *lesson, context.uid.value_or("")))
        return std::unexpected(refused(StatusCode::permissionDenied, "Alleen de maker van deze les mag haar werkblad wijzigen."));
    // The lesson and its sheet share one id in two collections, which gives a lesson a single
    // sheet. The reference is made before the return line, because that line moves `caller` and
    // its database out.
    auto sheet = caller->database->document("lesWerkbladen/" + id);
    return Lesson{std::move(*caller), id, std::move(*lesson), std::move(sheet)};
}

// A first sheet from the lesson's own fields, for when no model server answers: the goal and the
// structure explained, two practice tasks and a closing one the teacher then adapts.
AnyValue::Map sheetFromLesson(const DocumentSnapshot& lesson)
{
    const auto field = [&](std::string_view key) { return textOf(lesson.get(key)); };
    const auto name = field("naam").empty() ? std::string("Werkblad") : field("naam");
    const auto goal = field("leerdoel");
    // The first task needs something to explain. With "naam" "Breuken" and no "leerdoel" it reads
    // "Leg in je eigen woorden uit: Breuken"; with a goal, the goal takes that place and also
    // serves as the answer.
    const auto subject = goal.empty() ? name : goal;
    AnyValue::Array blocks;
    if (!goal.empty()) blocks.push_back(AnyValue::map({{"kop", "Wat je leert"}, {"tekst", goal}}));
    if (const auto structure = field("lesopbouw"); !structure.empty())
        blocks.push_back(AnyValue::map({{"kop", "Zo werk je"}, {"tekst", structure}}));
    const auto task = [](std::string part, std::string kind, std::string text, std::int64_t lines, std::string answer) {
        return AnyValue::map({{"onderdeel", std::move(part)}, {"soort", std::move(kind)}, {"opdracht", std::move(text)},
                              {"opties", AnyValue(AnyValue::Array{})}, {"antwoordRegels", AnyValue(lines)}, {"antwoord", std::move(answer)}});
    };
    AnyValue::Array tasks{
        task("oefenen", "open", "Leg in je eigen woorden uit: " + subject, 4, subject),
        task("oefenen", "open", "Geef een eigen voorbeeld bij \"" + name + "\" en licht het toe.", 5, "Een passend voorbeeld met uitleg."),
        task("afsluiting", "open", "Wat heb je in deze les geleerd, en wat vond je nog lastig?", 3, "Een eigen antwoord."),
    };
    const auto description = field("beschrijving");
    // An empty description can end up in "inleiding" and, when there is no goal, in "samenvatting"
    // too. worksheetMarkdown leaves out both when they are empty.
    return {{"titel", AnyValue(name)},
            {"inleiding", AnyValue(description)},
            {"uitleg", AnyValue(std::move(blocks))},
            {"opdrachten", AnyValue(std::move(tasks))},
            {"samenvatting", AnyValue(goal.empty() ? description : goal)},
            {"verderOefenen", AnyValue(AnyValue::Array{AnyValue("Maak de opdrachten nog eens zonder naar je antwoorden te kijken.")})}};
}

// Asks the model for a sheet and falls back to sheetFromLesson when there is no usable reply, so
// it returns a sheet in either case and has no error to report.
AnyValue::Map madeSheet(const std::string& server, const DocumentSnapshot& lesson)
{
    AnyValue::Map fields;
    // Only these fields go into the question, and only when they hold text or a whole number. A
    // lesson field added later stays out until it is listed here.
    for (const auto* key : {"naam", "beschrijving", "vakNaam", "niveau", "leerdoel", "lesopbouw", "werkbladWensen", "lesduurMinuten"})
        if (const auto* value = lesson.get(key); value && (value->stringValue() || value->intValue())) fields[key] = *value;
    const auto question = AnyValue::map({{"les", AnyValue(std::move(fields))}});
    if (auto proposal = modelProposal(server, question,
                                      "Je maakt een werkblad bij een les. Antwoord met alleen een JSON-object met \"proposed\": {\"titel\", "
                                      "\"inleiding\", \"uitleg\" (lijst van {\"kop\", \"tekst\"}), \"opdrachten\" (lijst van {\"onderdeel\": "
                                      "\"oefenen\" of \"afsluiting\", \"soort\": \"open\", \"meerkeuze\", \"invullen\" of \"tekenen\", "
                                      "\"opdracht\", \"opties\", \"antwoordRegels\", \"antwoord\"}), \"samenvatting\", \"verderOefenen\" "
                                      "(lijst van tips)}, in het Nederlands.",
                                      {"les"}))
        if (const auto found = proposal->find("proposed"); found != proposal->end() && found->second.mapValue() && !found->second.mapValue()->empty())
            return *found->second.mapValue();
    return sheetFromLesson(lesson);
}

// The stored sheet, made and stored first when there is none or when asked anew.
std::expected<AnyValue::Map, BackendError> storedSheet(const Lesson& lesson, const std::string& server, bool anew)
{
    auto stored = lesson.sheet.get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    // Taken from the same record the sheet is made from. If the lesson goes from revision 5 to 6
    // while the model is answering, the sheet is stored with 5 and the next read reports it as
    // outdated.
    const auto lessonRevision = revisionOf(lesson.record.get("lesRevisie"));
    if (stored->exists() && !anew) {
        // Content that is not a map reads as an empty sheet, and "aangepast" is true only for a
        // stored boolean true. A sheet made for revision 3 of a lesson now at 5 gives "verouderd"
        // true, since 3 < 5.
        const auto* content = stored->get("inhoud");
        const auto* adapted = stored->get("aangepast");
        return AnyValue::Map{{"inhoud", content && content->mapValue() ? *content : AnyValue(AnyValue::Map{})},
                             {"aangepast", AnyValue(adapted && adapted->boolValue() && *adapted->boolValue())},
                             {"verouderd", AnyValue(revisionOf(stored->get("lesRevisie")) < lessonRevision)}};
    }
    auto content = madeSheet(server, lesson.record);
    // `content` is copied into the write because the answer below still needs it. Nothing is
    // returned as made unless the write succeeded.
    if (auto written = lesson.sheet.set({{"inhoud", AnyValue(content)}, {"aangepast", AnyValue(false)}, {"lesRevisie", AnyValue(lessonRevision)}});
        !written)
        return std::unexpected(written.error());
    return AnyValue::Map{{"inhoud", AnyValue(std::move(content))}, {"aangepast", AnyValue(false)}, {"verouderd", AnyValue(false)}};
}

std::expected<AnyValue, BackendError> readSheet(LocalBackend& engine, const std::string& server, const AnyValue& payload,
                                                const CallContext& context)
{
    auto lesson = lessonOf(engine, payload, context);
    if (!lesson) return std::unexpected(lesson.error());
    const auto* anew = payload["opnieuw"];
    // Only a boolean true asks for a new sheet. Any other value, the text "true" included, reads
    // the stored one and so leaves a teacher's changes in place.
    auto sheet = storedSheet(*lesson, server, anew && anew->boolValue() && *anew->boolValue());
    if (!sheet) return std::unexpected(sheet.error());
    return AnyValue(std::move(*sheet));
}

std::expected<AnyValue, BackendError> saveSheet(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto lesson = lessonOf(engine, payload, context);
    if (!lesson) return std::unexpected(lesson.error());
    const auto* content = payload["inhoud"];
    if (!content || !content->mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "inhoud ontbreekt."));
    // The limit applies to the JSON form of the sheet, so its keys and punctuation count as well.
    // Content that cannot be encoded gets the same refusal as content that is too large.
    const auto encoded = RestWire::encodeCallableValue(*content);
    if (!encoded || encoded->jsonString().size() > largestSheetBytes)
        return std::unexpected(refused(StatusCode::invalidArgument, "Het werkblad is te groot."));
    // Read for its revision alone, and before the write, which sets "lesRevisie" again. When no
    // sheet is stored yet, the lesson's current revision is used.
    auto stored = lesson->sheet.get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    // A sheet saved by hand stays made for the lesson as it was: an outdated one stays outdated.
    const auto madeFor = stored->exists() ? revisionOf(stored->get("lesRevisie")) : revisionOf(lesson->record.get("lesRevisie"));
    if (auto written = lesson->sheet.set({{"inhoud", *content}, {"aangepast", AnyValue(true)}, {"lesRevisie", AnyValue(madeFor)}}); !written)
        return std::unexpected(written.error());
    // Same three keys as storedSheet answers. Saving a sheet made for revision 3 while the lesson
    // is at 5 still answers "verouderd" true; a first save answers false.
    return AnyValue::map({{"inhoud", *content},
                          {"aangepast", AnyValue(true)},
                          {"verouderd", AnyValue(madeFor < revisionOf(lesson->record.get("lesRevisie")))}});
}

// Returns a proposal and stores nothing: the sheet changes only when the caller sends the content
// to "bewaarLesWerkblad". There is no fallback as in madeSheet, because a requested change cannot
// be built from the lesson's fields.
std::expected<AnyValue, BackendError> reviseSheet(LocalBackend& engine, const std::string& server, const AnyValue& payload,
                                                  const CallContext& context)
{
    auto lesson = lessonOf(engine, payload, context);
    if (!lesson) return std::unexpected(lesson.error());
    const auto* prompt = payload["prompt"];
    if (!prompt || !prompt->stringValue() || prompt->stringValue()->empty())
        return std::unexpected(refused(StatusCode::invalidArgument, "prompt ontbreekt."));
    // The same revision as the lesson's own edits: a request refining a proposal for an older lesson
    // is aborted before the model is asked.
    const auto revision = "les-" + std::to_string(revisionOf(lesson->record.get("lesRevisie")));
    // A request without a textual "revision" is taken as a first one and goes through. With the
    // lesson at revision 4 the expected text is "les-4", so "les-3" is aborted.
    if (const auto* given = payload["revision"]; given && given->stringValue() && *given->stringValue() != revision)
        return std::unexpected(refused(StatusCode::aborted, "LESSONS.AI_EDIT.CONFLICT"));
    auto reply = modelProposal(server, payload,
                               "Je past een werkblad aan op verzoek van een docent. Antwoord met alleen een JSON-object met \"proposed\" "
                               "(het hele werkblad van \"current\" met de wijzigingen, dezelfde sleutels) en \"explanation\" (een korte "
                               "uitleg in het Nederlands).",
                               {"prompt", "current", "history"});
    if (!reply) return std::unexpected(refused(StatusCode::unavailable, "Er is geen taalmodel bereikbaar."));
    // "settings" is kept out of the answer. The revision is then set over whatever the reply held,
    // so that the caller can send it back with a follow-up request for the comparison above.
    reply->erase("settings");
    (*reply)["revision"] = AnyValue(revision);
    return AnyValue(std::move(*reply));
}

// Drops characters instead of replacing them: "1/2 en 3/4" becomes "12 en 34", and a name of
// slashes alone becomes "Werkblad".
std::string fileNamePart(std::string name)
{
    std::string out;
    for (const char c : name)
        if (c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) out += c;
    return out.empty() ? std::string("Werkblad") : out;
}

std::expected<AnyValue, BackendError> makePdf(LocalBackend& engine, const std::string& server, const AnyValue& payload,
                                              const CallContext& context)
{
    auto lesson = lessonOf(engine, payload, context);
    if (!lesson) return std::unexpected(lesson.error());
    // Settled before storedSheet is called, since that may ask the model and write a sheet. An
    // unknown variant thus changes nothing.
    const auto variant = textOf(payload["variant"]);
    if (variant != "werkblad" && variant != "antwoorden")
        return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende variant."));
    // Prints what is stored, outdated or not. For a lesson without a sheet this call makes and
    // stores one, so a later read shows the same content as the PDF.
    auto sheet = storedSheet(*lesson, server, false);
    if (!sheet) return std::unexpected(sheet.error());
    const auto found = sheet->find("inhoud");
    // Points into `sheet`, which has to stay alive and unmoved until the Markdown has been
    // written.
    const auto* content = found == sheet->end() ? nullptr : found->second.mapValue();
    const bool answers = variant == "antwoorden";
    auto pdf = ToolsOffice::PDFTextWriter().write(ToolsOffice::parseMarkdown(worksheetMarkdown(content ? *content : AnyValue::Map{}, answers)));
    if (!pdf) return std::unexpected(refused(StatusCode::internal, "LESSONS.WORKSHEET.ERROR"));
    // A view on the bytes that `pdf` owns, encoded as Base64 because the answer carries the file
    // as text.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pdf->data()), pdf->size());
    const auto name = fileNamePart(textOf(lesson->record.get("naam")));
    return AnyValue::map({{"pdfBase64", DesktopCore::base64Encode(bytes)},
                          {"fileName", name + (answers ? " - antwoorden.pdf" : " - werkblad.pdf")},
                          {"mimeType", "application/pdf"}});
}

// One line of the sheet's text: a line break inside a field would start a Markdown block of its own.
std::string inline_(std::string text)
{
    // Replaced one for one, so a "\r\n" becomes two spaces. Other Markdown characters in the text
    // are left alone.
    for (auto& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

} // namespace

// Turns a sheet into Markdown for the pupil's version or, with `answers`, for the answer key,
// which has just the title, the part headings and each task with its answer. Missing or wrongly
// typed fields are skipped or read as empty. Introduction, explanation and summary keep their line
// breaks and may hold several paragraphs; titles, headings, tasks, answers, options and tips go
// through inline_.
std::string worksheetMarkdown(const AnyValue::Map& sheet, bool answers)
{
    const auto list = [&](std::string_view key) {
        const auto found = sheet.find(std::string(key));
        const auto* array = found == sheet.end() ? nullptr : found->second.arrayValue();
        return array ? *array : AnyValue::Array{};
    };
    std::string out = "# " + inline_(textOf(sheet, "titel")) + (answers ? " — antwoorden" : "") + "\n\n";
    if (!answers)
        if (const auto intro = textOf(sheet, "inleiding"); !intro.empty()) out += intro + "\n\n";
    if (!answers)
        for (const auto& block : list("uitleg")) {
            if (!block.mapValue()) continue;
            const auto heading = textOf(*block.mapValue(), "kop");
            if (!heading.empty()) out += "## " + inline_(heading) + "\n\n";
            if (const auto text = textOf(*block.mapValue(), "tekst"); !text.empty()) out += text + "\n\n";
        }
    std::string part;
    int number = 0;
    for (const auto& task : list("opdrachten")) {
        if (!task.mapValue()) continue;
        const auto& map = *task.mapValue();
        const auto thisPart = textOf(map, "onderdeel") == "afsluiting" ? std::string("Afsluiting") : std::string("Oefenen");
        // A heading is written whenever the part differs from the previous task's, the first task
        // included. Tasks are not sorted, so oefenen, afsluiting, oefenen gives three headings,
        // while the numbering runs on as 1, 2, 3.
        if (thisPart != part) out += "## " + thisPart + "\n\n";
        part = thisPart;
        out += fmt::format("**{}.** {}\n\n", ++number, inline_(textOf(map, "opdracht")));
        if (answers) {
            out += "Antwoord: " + inline_(textOf(map, "antwoord")) + "\n\n";
            continue;
        }
        const auto kind = textOf(map, "soort");
        if (kind == "meerkeuze") {
            char letter = 'A';
            const auto found = map.find("opties");
            if (found != map.end() && found->second.arrayValue())
                for (const auto& option : *found->second.arrayValue())
                    if (option.stringValue() && letter <= 'Z') out += fmt::format("- {}. {}\n", letter++, inline_(*option.stringValue()));
            // The options are separated by single line breaks to form one list; this empty line
            // closes it before the next task.
            out += "\n";
            continue;
        }
        const auto found = map.find("antwoordRegels");
        std::int64_t lines = 0;
        if (found != map.end()) {
            if (const auto whole = found->second.intValue()) lines = *whole;
            else if (const auto number_ = found->second.doubleValue(); number_ && std::isfinite(*number_)) lines = static_cast<std::int64_t>(std::clamp(*number_, -1.0, 30.0));
        }
        // Whole numbers are bounded here as well, so a stored 5000 prints 30 lines and a negative
        // count prints none.
        lines = std::clamp<std::int64_t>(lines, 0, 30);
        if (kind == "tekenen" && lines > 0) out += "(Teken hier.)\n\n";
        for (std::int64_t line = 0; line < lines; ++line) out += "______________________________________________\n\n";
    }
    if (!answers) {
        if (const auto summary = textOf(sheet, "samenvatting"); !summary.empty()) out += "## Samenvatting\n\n" + summary + "\n\n";
        // The heading waits for the first tip that is text, so a list without one leaves no empty
        // section behind.
        bool heading = false;
        for (const auto& tip : list("verderOefenen")) {
            if (!tip.stringValue()) continue;
            if (!heading) out += "## Verder oefenen\n\n";
            heading = true;
            out += "- " + inline_(*tip.stringValue()) + "\n";
        }
    }
    return out;
}

// Registers the four callables under their public names. The handlers keep a pointer to `backend`,
// which must outlive every call to them, and each has its own copy of `modelServer`.
void registerWorksheetFunctions(LocalBackend& backend, std::string modelServer)
{
    auto& registry = backend.functionRegistry();
    LocalBackend* engine = &backend;
    // Gives each body the same four arguments, with the payload already taken out of the request.
    // The stream handler is not passed on, so these callables answer once, as a whole.
    const auto add = [&](const char* name, auto body) {
        registry.registerFunction(name, [engine, modelServer, body](const AnyValue& request, const CallContext& context,
                                                                    const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            return body(*engine, modelServer, callPayload(request), context);
        });
    };
    add("leesLesWerkblad", readSheet);
    add("bewerkLesWerkbladMetAi", reviseSheet);
    // Saving never asks the model, so this wrapper drops the server argument to fit saveSheet to
    // the common form.
    add("bewaarLesWerkblad", [](LocalBackend& engine, const std::string&, const AnyValue& payload, const CallContext& context) {
        return saveSheet(engine, payload, context);
    });
    add("maakLesWerkblad", makePdf);
}

} // namespace CloudBackend
