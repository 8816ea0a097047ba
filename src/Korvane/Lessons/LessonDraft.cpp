// How a lesson draft is read, changed, composed into prompts and written back.

#include "Korvane/Lessons/LessonDraft.h"

#include "DesktopCore/TextMeasures.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cmath>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;

namespace {

// White space and line breaks at both ends, Unicode's included.
std::string trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

const AnyValue* member(const LessonDraft::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// The fallback stands in for a missing key or another kind of value only; a stored empty text is
// returned as it is.
std::string textOr(const LessonDraft::Map& map, std::string_view key, std::string fallback = {})
{
    const auto* value = member(map, key);
    const auto* text = value ? value->stringValue() : nullptr;
    return text ? *text : std::move(fallback);
}

// A stored false is kept; only a missing or non-Boolean value takes the fallback.
bool boolOr(const LessonDraft::Map& map, std::string_view key, bool fallback)
{
    const auto* value = member(map, key);
    const auto flag = value ? value->boolValue() : std::nullopt;
    return flag.value_or(fallback);
}

// Any number, as its integer value (toward zero); anything else, a text of digits included, none.
std::optional<std::int64_t> integerOf(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto integer = value->intValue()) return *integer;
    if (const auto number = value->doubleValue(); number && std::isfinite(*number)) {
        // Casting a double outside the 64-bit range is undefined, so values near its edge are
        // refused before the cast. Within it 45.9 becomes 45 and -1.5 becomes -1.
        if (*number >= 9.2e18 || *number <= -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(*number));
    }
    return std::nullopt;
}

// The texts of a list, a stray entry of another kind skipped: read as an empty list, the next save
// would write the empty list over every name still stored beside it.
std::vector<std::string> textsOf(const AnyValue* value)
{
    std::vector<std::string> texts;
    if (const auto* list = value ? value->arrayValue() : nullptr)
        for (const auto& entry : *list)
            if (const auto* text = entry.stringValue()) texts.push_back(*text);
    return texts;
}

AnyValue textList(const std::vector<std::string>& texts)
{
    AnyValue::Array list;
    list.reserve(texts.size());
    for (const auto& text : texts) list.emplace_back(text);
    return AnyValue(std::move(list));
}

// Returns a copy the caller may change without touching the stored record. No map, no key and a
// value of another kind all give an empty one.
LessonDraft::Map mapOr(const LessonDraft::Map* map, std::string_view key)
{
    if (!map) return {};
    const auto* value = member(*map, key);
    const auto* nested = value ? value->mapValue() : nullptr;
    return nested ? *nested : LessonDraft::Map{};
}

// Only these two forms of completion carry a number of questions; for others questionCount gives
// 0.
bool countsQuestions(std::string_view completion) { return completion == "korte-check" || completion == "quiz"; }

} // namespace

LessonDraft::LessonDraft(QObject* parent) : QObject(parent) {}

// The cut counts user-perceived characters, so an accented letter or emoji is not split at the
// limit.
void LessonDraft::setWorksheetWishes(std::string_view text)
{
    set(&Fields::worksheetWishes, std::string(DesktopCore::prefixGraphemes(text, worksheetWishesLimit)));
}

// Builds a complete new set of fields and swaps it in at the end, so nothing of the previous
// record remains except the model. Missing or mistyped keys fall back to defaults: a record
// without "lesduurMinuten" gives 45 minutes, one without "toetsvorm" gives "korte-check".
void LessonDraft::load(const Map& record)
{
    Fields next;
    // Carried over first, so a record that names no model keeps the one already chosen.
    next.model = fields_.model;
    const auto* form = member(record, "lesvorm");
    if (const auto* lesvorm = form ? form->mapValue() : nullptr) {
        next.digital = boolOr(*lesvorm, "digitaal", true);
        next.worksheet = boolOr(*lesvorm, "werkblad", false);
        next.worksheetExplanation = boolOr(*lesvorm, "werkbladUitleg", true);
        next.worksheetWishes = textOr(*lesvorm, "werkbladWensen");
        next.presentation = boolOr(*lesvorm, "presentatie", false);
    }
    next.name = textOr(record, "naam");
    next.summary = textOr(record, "beschrijving");
    next.subject = textOr(record, "vakNaam");
    next.level = textOr(record, "niveau");
    next.minutes = integerOf(member(record, "lesduurMinuten")).value_or(45);
    next.goal = textOr(record, "leerdoel");
    next.structure = textOr(record, "lesopbouw");
    next.completion = textOr(record, "toetsvorm", "korte-check");
    next.questions = integerOf(member(record, "aantalVragen")).value_or(0);
    next.summaryAtEnd = boolOr(record, "bevatSamenvatting", false);
    next.followUp = boolOr(record, "heeftVervolgadvies", false);
    next.followUpFocus = textOr(record, "vervolgadviesInstructie");
    next.files = textsOf(member(record, "bestandsNamen"));
    next.images = textsOf(member(record, "afbeeldingNamen"));
    // Any value other than "volledig_vereist", a missing one included, reads as "automatisch".
    next.sourceText = textOr(record, "brontekst") == "volledig_vereist" ? "volledig_vereist" : "automatisch";
    const auto tools = mapOr(&record, "toolSettings");
    const auto images = textOr(tools, "generate_images");
    // Both stored spellings switch the tool on; makeRecord writes only "auto" or "disabled".
    next.imagesTool = images == "auto" || images == "enabled";
    if (const auto* model = member(record, "model"); model && model->stringValue()) next.model = *model->stringValue();
    next.systemPrompt = textOr(record, "systeemPrompt");
    next.firstPrompt = textOr(record, "eerstePrompt");
    // Loading the same content again emits nothing, so listeners are not set off by a reload
    // without news.
    if (next == fields_) return;
    fields_ = std::move(next);
    Q_EMIT changed();
}

// A number outside 1 to maximumQuestions counts as 0 and is not moved to the nearest bound. The
// field keeps its number, so switching the completion to another form and back brings the count
// back.
std::int64_t LessonDraft::questionCount() const
{
    const auto& f = fields_;
    return countsQuestions(f.completion) && f.questions >= 1 && f.questions <= maximumQuestions ? f.questions : 0;
}

// The six descriptive texts must hold more than white space, at least one lesson form must be on,
// and the minutes may equal either bound. A follow-up focus is required only while follow-up
// advice is on.
bool LessonDraft::canSave() const
{
    const auto& f = fields_;
    for (const auto* text : {&f.name, &f.summary, &f.subject, &f.level, &f.goal, &f.structure})
        if (blank(*text)) return false;
    if (!f.digital && !f.worksheet && !f.presentation) return false;
    if (f.minutes < minimumMinutes || f.minutes > maximumMinutes) return false;
    if (f.model.empty()) return false;
    if (f.followUp && blank(f.followUpFocus)) return false;
    // The prompts are not trimmed: one of only spaces counts as written.
    return !f.systemPrompt.empty() && !f.firstPrompt.empty();
}

// The count is written through questionCount, so a completion without questions stores 0 whatever
// the field holds.
LessonDraft::Map LessonDraft::contentFields() const
{
    const auto& f = fields_;
    return {
        {"naam", AnyValue(f.name)},
        {"beschrijving", AnyValue(f.summary)},
        {"vakNaam", AnyValue(f.subject)},
        {"niveau", AnyValue(f.level)},
        {"lesduurMinuten", AnyValue(f.minutes)},
        {"leerdoel", AnyValue(f.goal)},
        {"lesopbouw", AnyValue(f.structure)},
        {"toetsvorm", AnyValue(f.completion)},
        {"aantalVragen", AnyValue(questionCount())},
        {"bevatSamenvatting", AnyValue(f.summaryAtEnd)},
        {"heeftVervolgadvies", AnyValue(f.followUp)},
    };
}

// An existing record is the base that the written keys are laid over; a new one starts empty and
// also gets its sharing, school and maker. Neither the draft nor the stored record is changed.
LessonDraft::Map LessonDraft::makeRecord(const Map* stored, const std::optional<std::string>& recordID, const SignedInContext& context,
                                         const std::function<std::string()>& newID) const
{
    const auto& f = fields_;
    // Both the record and its ID are needed to count as existing. With either missing, a fresh ID
    // is made and nothing stored is carried over.
    const bool isNew = !stored || !recordID;
    std::string id = isNew ? (newID ? newID() : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString()) : *recordID;

    // Starts from the stored map, so other tool settings survive the save; the lesson form below
    // is treated the same way.
    auto tools = mapOr(isNew ? nullptr : stored, "toolSettings");
    // Images belong to the digital lesson: without it the tool is written as disabled even when
    // the draft has it on, and the image names below are written as an empty list.
    tools["generate_images"] = AnyValue(f.imagesTool && f.digital ? "auto" : "disabled");
    auto form = mapOr(isNew ? nullptr : stored, "lesvorm");
    form["digitaal"] = AnyValue(f.digital);
    form["werkblad"] = AnyValue(f.worksheet);
    form["werkbladUitleg"] = AnyValue(f.worksheetExplanation);
    form["werkbladWensen"] = AnyValue(f.worksheetWishes);

    Map written = contentFields();
    // The follow-up focus is written as empty while the advice is off, yet stays in the draft, so
    // turning the advice on again restores it. The keys here do not overlap with contentFields;
    // insert would silently keep the earlier value if they did.
    written.insert({
        {"id", AnyValue(id)},
        {"type", AnyValue("les")},
        {"vervolgadviesInstructie", AnyValue(f.followUp ? f.followUpFocus : std::string())},
        {"brontekst", AnyValue(f.sourceText)},
        {"lesvorm", AnyValue(std::move(form))},
        {"bestandsNamen", textList(f.files)},
        {"afbeeldingNamen", textList(f.digital ? f.images : std::vector<std::string>{})},
        {"model", AnyValue(f.model)},
        {"systeemPrompt", AnyValue(f.systemPrompt)},
        {"eerstePrompt", AnyValue(f.firstPrompt)},
        {"toolSettings", AnyValue(std::move(tools))},
    });
    // The written keys go over the whole stored record: its other keys are sent back as they were read.
    Map record = isNew ? Map{} : *stored;
    for (auto& [key, value] : written) record.insert_or_assign(key, std::move(value));
    // Saving an existing record ends here, so its sharing, school and maker stay as they were read
    // and do not pass to whoever saves.
    if (!isNew) return record;

    // References spell the default database with parentheses, while the tenant key is the bare
    // word.
    const auto database = context.tenant.tenant == "default" ? std::string("(default)") : context.tenant.tenant;
    AnyValue::Array staff;
    if (context.session.profile) {
        const auto staffID = textOr(*context.session.profile, "id");
        // The maker's own staff document is the first and only one the new lesson is shared with;
        // without a profile ID the list is empty.
        if (!staffID.empty()) staff.emplace_back(DocumentReference{database, "medewerkers/" + staffID});
    }
    record["gedeeldMetMedewerkers"] = AnyValue(std::move(staff));
    record["gedeeldMetGroepen"] = AnyValue(AnyValue::Array{});
    if (context.session.schoolID && !context.session.schoolID->empty())
        record["school"] = AnyValue(DocumentReference{database, "scholen/" + *context.session.schoolID});
    record["gemaaktDoor"] = AnyValue(context.displayName.empty() ? std::string("onbekend") : context.displayName);
    return record;
}

// Overwrites both prompts, hand-written changes included. The comparison must come before the
// moves, which leave the composed texts unspecified; the signal goes out only when a prompt really
// changed.
void LessonDraft::composePrompts()
{
    auto composed = composedPrompts(fields_, questionCount());
    const bool differs = composed.systemPrompt != fields_.systemPrompt || composed.firstPrompt != fields_.firstPrompt;
    fields_.systemPrompt = std::move(composed.systemPrompt);
    fields_.firstPrompt = std::move(composed.firstPrompt);
    if (differs) Q_EMIT changed();
}

// Equal inputs give equal text, so comparing two signatures shows whether these fields changed in
// between. The question number goes in as set, not through questionCount. The prompts are left
// out, so editing one by hand does not alter the signature.
std::string LessonDraft::promptSignature() const
{
    const auto& f = fields_;
    const auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
    return f.name + "|" + f.subject + "|" + f.level + "|" + std::to_string(f.minutes) + "|" + f.goal + "|" + f.structure + "|" +
           f.completion + "|" + std::to_string(f.questions) + "|" + flag(f.summaryAtEnd) + "|" + flag(f.followUp) + "|" +
           f.followUpFocus;
}

// The composed sentences add their own full stop, so the closing marks are taken off here:
// "Breuken optellen!?" becomes "Breuken optellen". A text of only such marks comes back empty and
// the caller's substitute is used.
std::string sentenceBody(std::string_view text)
{
    auto body = trimmed(text);
    while (!body.empty() && (body.back() == '.' || body.back() == '!' || body.back() == '?')) body.pop_back();
    return body;
}

// The view points into the phrase table; an unknown code gives none and leaves the choice of a
// substitute to the caller.
std::optional<std::string_view> completionPhrase(std::string_view completion)
{
    for (const auto& [code, phrase] : completionPhrases)
        if (code == completion) return phrase;
    return std::nullopt;
}

// Depends only on its arguments, so the same fields and count give the same prompts. The count is
// passed in separately because the raw field may be out of range or belong to a completion without
// questions.
ComposedPrompts composedPrompts(const LessonDraft::Fields& f, std::int64_t questionCount)
{
    const auto goal = sentenceBody(f.goal);
    const auto structure = sentenceBody(f.structure);
    const auto focus = sentenceBody(f.followUpFocus);
    // The fallback phrase is looked up and dereferenced even when the code is known, so
    // "korte-check" must stay in the table.
    std::string closing(completionPhrase(f.completion).value_or(*completionPhrase("korte-check")));
    // A count of 1 adds "van precies 1 vraag", 5 adds "van precies 5 vragen"; 0 leaves the phrase
    // as it is.
    if (questionCount >= 1)
        closing += " van precies " + std::to_string(questionCount) + (questionCount == 1 ? " vraag" : " vragen") + ", één vraag tegelijk";
    const std::string summary = f.summaryAtEnd ? "Sluit af met een beknopte samenvatting onder de duidelijke kop \"Samenvatting\"."
                                               : "Voeg geen aparte samenvatting toe.";
    const std::string followUp =
        f.followUp ? "Geef onder de duidelijke kop \"Verder oefenen\" korte, positieve oefentips. Benoem eerst wat al goed gaat en "
                     "daarna wat de leerling nog kan oefenen. Gebruik eenvoudige taal en presenteer dit als uitnodiging, niet als "
                     "verplicht huiswerk. Aandachtspunt van de docent: " +
                         (focus.empty() ? std::string("kies een passende oefentip bij het leerdoel") : focus) + "."
                   : "Geef geen aparte oefentips.";
    std::string opening = "Je begeleidt een les ";
    if (!f.subject.empty()) opening += "voor " + f.subject;
    if (!f.level.empty()) opening += " op niveau " + f.level;
    opening += ".";
    const std::array<std::string, 7> paragraphs{
        opening,
        "De beschikbare lestijd is " + std::to_string(f.minutes) + " minuten.",
        "Leerdoel: " + (goal.empty() ? std::string("werk doelgericht aan het gekozen onderwerp") : goal) + ".",
        "Lesopbouw en werkvorm: " + (structure.empty() ? std::string("werk stapsgewijs van instructie naar actieve verwerking") : structure) +
            ".",
        "Laat de leerling actief denken, stel één duidelijke vraag tegelijk en geef formatieve feedback zonder het antwoord direct "
        "weg te geven.",
        "Rond de les af met " + closing + ". " + summary + " " + followUp,
        "Pas taal, uitleg en ondersteuning aan het niveau van de leerling aan.",
    };
    ComposedPrompts composed;
    for (const auto& paragraph : paragraphs) {
        // The blank line goes before each paragraph except the first, so the prompt neither starts
        // nor ends with one.
        if (!composed.systemPrompt.empty()) composed.systemPrompt += "\n\n";
        composed.systemPrompt += paragraph;
    }
    // The learner's greeting names the goal only if one is left after trimming; otherwise it stays
    // general.
    composed.firstPrompt = goal.empty() ? "Welkom. Ik begeleid je stap voor stap door deze les. Ben je klaar om te beginnen?"
                                        : "Welkom. We werken in deze les aan het volgende doel: " + goal +
                                              ". Ik begeleid je stap voor stap. Ben je klaar om te beginnen?";
    return composed;
}

// The worksheet decides first: both on gives "beide", a worksheet alone "werkblad", and without a
// worksheet the word is "digitaal" whatever the other flag says.
std::string_view lessonFormWord(bool digital, bool worksheet)
{
    if (!worksheet) return "digitaal";
    return digital ? "beide" : "werkblad";
}

} // namespace Korvane
