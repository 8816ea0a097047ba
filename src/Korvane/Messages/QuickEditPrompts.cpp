// The quick edits' fixed instructions and the accuracy tools they name.

#include "Korvane/Messages/QuickEditPrompts.h"

#include <array>
#include <utility>

namespace Korvane {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Builds the complete Dutch prompt of a quick edit from fixed tables and the text to rework. Each
// public function picks an instruction by its key and hands it to instructed, which joins head,
// text, instruction, rules and answer heading in that order. Length and accuracy put the table's
// sentence in as it is, while difficulty and style go through chosen, which sets a lead with the
// choice above the table's lines. The tables are constants, so the views taken from them stay
// valid for the whole run.
constexpr std::array<QuickEditPrompts::AccuracyTool, 5> tools{{
    {"internet", "internet_search", "CHAT.TRACKED_CHANGES.INTERNET_CHECK", "",
     "Gebruik internet zoeken om feiten te verifiëren"},
    {"wikipedia", "wikipedia_search", "CHAT.TRACKED_CHANGES.WIKIPEDIA_CHECK", "",
     "Gebruik Wikipedia om informatie te controleren"},
    {"google places", "google_places", std::nullopt, "Google Places",
     "Gebruik Google Places om locatie-informatie te verifiëren"},
    {"google routes", "google_routes", std::nullopt, "Google Routes",
     "Gebruik Google Routes om route- en reisinformatie te controleren"},
    {"wolfram alpha", "wolfram_alpha", std::nullopt, "Wolfram Alpha",
     "Gebruik Wolfram Alpha om berekeningen en wetenschappelijke feiten te verifiëren"},
}};

// Each value is a single sentence that fits behind the one dash instructed writes. The percentages
// are of the original length: for a text of 1000 words, "veel korter" asks for about 300 to 400.
constexpr std::array<Row, 4> lengths{{
    {"veel korter", "Maak de tekst veel korter (ongeveer 30-40% van de oorspronkelijke lengte)"},
    {"korter", "Maak de tekst korter (ongeveer 60-70% van de oorspronkelijke lengte)"},
    {"langer", "Maak de tekst langer door meer details en uitleg toe te voegen (ongeveer 130-150% van de "
               "oorspronkelijke lengte)"},
    {"veel langer", "Maak de tekst veel langer door uitgebreide details, voorbeelden en diepere uitleg toe te "
                    "voegen (ongeveer 180-200% van de oorspronkelijke lengte)"},
}};

// These values are lists of several lines, each with its own dash, because chosen puts them under
// a lead sentence. They end without a line break, since the rules that follow start with one.
constexpr std::array<Row, 2> difficulties{{
    {"makkelijker", "- Vervang moeilijke woorden door eenvoudigere alternatieven\n- Maak zinnen korter en "
                    "eenvoudiger\n- Voeg uitleg toe bij complexe concepten\n- Gebruik meer alledaagse "
                    "voorbeelden\n- Vermijd jargon en technische termen"},
    {"moeilijker", "- Gebruik meer geavanceerde vocabulaire en terminologie\n- Maak zinnen complexer en "
                   "genuanceerder\n- Voeg diepere technische details toe\n- Gebruik meer specifieke en "
                   "professionele termen\n- Verhoog het abstractieniveau van concepten"},
}};

// Laid out like the difficulties: the key is also the word shown to the model after the lead, so
// changing a key changes both the lookup and the prompt.
constexpr std::array<Row, 5> styles{{
    {"formeel", "- Gebruik formele taal en beleefde aanspreekvormen\n- Vermijd spreektaal, afkortingen en "
                "informele uitdrukkingen\n- Gebruik complete zinnen en correcte grammatica\n- Kies voor "
                "professionele en neutrale formulering\n- Gebruik standaard Nederlandse spelling en interpunctie"},
    {"informeel", "- Gebruik informele taal en persoonlijke aanspreekvormen (je/jij)\n- Gebruik spreektaal en "
                  "alledaagse uitdrukkingen waar passend\n- Maak zinnen toegankelijker en minder stijf\n- Voeg een "
                  "persoonlijke en relaxte toon toe\n- Gebruik afkortingen en contracties waar natuurlijk"},
    {"vriendelijk", "- Gebruik warme en uitnodigende taal\n- Voeg positieve en bemoedigende woorden toe\n- "
                    "Gebruik een helpende en ondersteunende toon\n- Maak de tekst persoonlijker en "
                    "toegankelijker\n- Voeg empathie en begrip toe waar mogelijk"},
    {"neutraal", "- Gebruik objectieve en onpartijdige taal\n- Vermijd emotieve woorden en uitdrukkingen\n- "
                 "Gebruik zakelijke maar toegankelijke formulering\n- Houd de toon informatief en feitelijk\n- "
                 "Gebruik duidelijke en directe communicatie zonder persoonlijke opinies"},
    {"humoristisch", "- Voeg grappige elementen en woordspelingen toe waar passend\n- Gebruik luchtige en "
                     "speelse taal\n- Maak de tekst entertainend en vermakelijk\n- Voeg humor toe zonder de "
                     "kernboodschap te verliezen\n- Gebruik creatieve vergelijkingen en anekdotes"},
}};

// Compares the whole key, case included, from the first row on; a key the table does not hold
// gives an empty view. The view returned points into the table's literals, not into `key`.
template <size_t N>
std::string_view lookup(const std::array<Row, N>& table, std::string_view key)
{
    for (const auto& [name, value] : table)
        if (name == key)
            return value;
    return {};
}

// The instruction for a choice of a table: the lead with the choice, then the choice's own lines.
template <size_t N>
std::string chosen(std::string_view lead, std::string_view choice, const std::array<Row, N>& table)
{
    // For "makkelijker" with the lead "Maak de tekst " this gives "Maak de tekst makkelijker", a
    // line break, and then the list that starts with "- Vervang moeilijke woorden".
    std::string out{lead};
    out += choice;
    out += "\n";
    out += lookup(table, choice);
    return out;
}

// Ends in a blank line because instructed appends the text directly after it.
constexpr std::string_view editHead = "BEWERK DE VOLGENDE TEKST:\n\n";
constexpr std::string_view editedHeading = "BEWERKTE TEKST:";

// Every prompt reads the same way: what to do, the text, the instructions (the one that
// differs first, then `rules`, each on a line of its own) and the heading the answer follows.
std::string instructed(std::string_view head, std::string_view text, std::string_view instruction, std::string_view rules,
                       std::string_view answerHeading)
{
    // The text goes in unchanged, without quoting or trimming; only the headings around it mark
    // where it starts and stops.
    std::string out{head};
    out += text;
    // The dash for the first instruction is written here, so an instruction must not bring one of
    // its own, whereas `rules` has to begin with a line break and a dash to stay a separate point.
    out += "\n\nINSTRUCTIES:\n- ";
    out += instruction;
    out += rules;
    out += "\n\n";
    out += answerHeading;
    return out;
}

} // namespace

// Gives other code a view of the table above without a copy; the table has static storage, so the
// span does not dangle. constinit has it set up at compile time, so static initialisers elsewhere
// can read it already. In the table, a tool with a `key` has an empty `name`, and one without a
// key carries its name directly.
constinit const std::span<const QuickEditPrompts::AccuracyTool> QuickEditPrompts::AccuracyTool::all{tools};

// `level` is one of the keys of `lengths`, such as "korter". The rules ask to keep message, tone
// and structure but, unlike those of the other edits, say nothing of keeping the length, which
// would contradict the instruction.
std::string QuickEditPrompts::length(std::string_view text, std::string_view level)
{
    return instructed(editHead, text, lookup(lengths, level),
                      "\n- Behoud de kernboodschap en belangrijkste informatie\n- Behoud de schrijfstijl en toon\n- Behoud de "
                      "structuur en opmaak (headers, lijsten, etc.)\n- Geef alleen de bewerkte tekst terug, geen extra "
                      "uitleg",
                      editedHeading);
}

// `level` is "makkelijker" or "moeilijker". The rules ask for about the same length, so that
// simpler or richer wording does not turn into a shorter or longer text.
std::string QuickEditPrompts::difficulty(std::string_view text, std::string_view level)
{
    return instructed(editHead, text, chosen("Maak de tekst ", level, difficulties),
                      "\n- Behoud de kernboodschap en alle belangrijke informatie\n- Behoud de structuur en opmaak (headers, "
                      "lijsten, etc.)\n- Behoud ongeveer dezelfde lengte\n- Geef alleen de bewerkte tekst terug, geen extra "
                      "uitleg",
                      editedHeading);
}

// `style` is a key of `styles`, such as "formeel". Tone is left out of what the rules preserve,
// because changing it is the point of this edit; facts, structure and rough length are kept.
std::string QuickEditPrompts::style(std::string_view text, std::string_view style)
{
    return instructed(editHead, text, chosen("Pas de schrijfstijl aan naar: ", style, styles),
                      "\n- Behoud alle belangrijke informatie en feiten\n- Behoud de structuur en opmaak (headers, lijsten, "
                      "etc.)\n- Behoud ongeveer dezelfde lengte\n- Geef alleen de bewerkte tekst terug, geen extra "
                      "uitleg",
                      editedHeading);
}

// Matches on the `tool` field, not on `setting`: "internet" finds the first entry,
// "internet_search" finds none and leaves the instruction empty.
std::string QuickEditPrompts::accuracy(std::string_view text, std::string_view tool)
{
    std::string_view instruction;
    for (const AccuracyTool& entry : tools) {
        if (entry.tool == tool) {
            instruction = entry.instruction;
            break;
        }
    }
    // Has its own head and answer heading, since the model is to correct and not to rewrite: the
    // rules limit changes to facts that are wrong and have correct text returned exactly as it
    // was.
    return instructed("CONTROLEER EN CORRIGEER DE VOLGENDE TEKST:\n\n", text, instruction,
                      "\n- Controleer alle feiten, cijfers, datums, namen en andere verifieerbare informatie\n- Corrigeer "
                      "ALLEEN informatie die feitelijk onjuist is\n- Behoud de tekst exact zoals hij is als de informatie "
                      "correct is\n- Behoud de schrijfstijl, toon en structuur volledig\n- Voeg geen nieuwe informatie toe, "
                      "alleen correcties van onjuistheden\n- Geef alleen de gecorrigeerde tekst terug, geen extra "
                      "uitleg",
                      "GECORRIGEERDE TEKST:");
}

} // namespace Korvane
