// The personal answer-style settings, their options and the instruction sentence of each option.

#include "Korvane/Session/AnswerStyle.h"

namespace Korvane {

namespace {

// Turns stored answer-style preferences into the sentences that steer the model's answers. One
// table lists the settings with their options, the other maps an option value to its sentence, and
// answerStyleInstructions joins the two for the values a user has chosen. Nothing but the text of
// the option value links the tables, so it must be spelled alike in both. Each table is built on
// first use and shared as a constant afterwards.
const std::map<std::string_view, std::string_view>& instructions()
{
    static const std::map<std::string_view, std::string_view> table{
        {"kort", "Geef bij voorkeur korte, directe antwoorden."},
        {"uitleggend", "Leg je redenering rustig en duidelijk uit."},
        {"praktisch", "Geef uitgebreide antwoorden met concrete voorbeelden wanneer dat helpt."},
        {"vriendelijk", "Gebruik een vriendelijke en toegankelijke toon."},
        {"zakelijk", "Gebruik een formele toon."},
        {"coachend", "Gebruik een professionele toon."},
        {"koppen-lijsten", "Gebruik duidelijke koppen en lijsten wanneer dat het antwoord overzichtelijker maakt."},
        {"stappen", "Structureer uitleg bij voorkeur in heldere stappen."},
        {"compact", "Houd de opmaak compact en vermijd onnodig lange opsommingen."},
        {"prima", "Emoji's zijn prima als ze natuurlijk passen, maar gebruik ze spaarzaam."},
        {"liever-niet", "Gebruik liever geen emoji's, tenzij de gebruiker daar expliciet om vraagt."},
        {"graag", "Gebruik gerust passende emoji's om antwoorden levendiger en vriendelijker te maken."},
    };
    return table;
}

} // namespace

const std::vector<AnswerStyleSetting>& answerStyleSettings()
{
    // "standaard" is offered by every setting but has no sentence, so choosing it adds nothing.
    // Sentences are looked up by value alone, without the setting, so a value that has one must
    // stay unique across these lists.
    static const std::vector<AnswerStyleSetting> settings{
        {"antwoordBasisstijl",
         {{"standaard", "DEFAULT"}, {"kort", "STYLE_SHORT"}, {"uitleggend", "STYLE_EXPLAINING"},
          {"praktisch", "STYLE_PRACTICAL"}}},
        {"antwoordToon",
         {{"standaard", "DEFAULT"}, {"vriendelijk", "TONE_FRIENDLY"}, {"zakelijk", "TONE_PROFESSIONAL"},
          {"coachend", "TONE_COACHING"}}},
        {"antwoordOpmaak",
         {{"standaard", "DEFAULT"}, {"koppen-lijsten", "FORMAT_HEADINGS_LISTS"}, {"stappen", "FORMAT_STEPS"},
          {"compact", "FORMAT_COMPACT"}}},
        {"antwoordEmojis",
         {{"standaard", "DEFAULT"}, {"prima", "EMOJI_OK"}, {"liever-niet", "EMOJI_PREFER_NOT"},
          {"graag", "EMOJI_YES_PLEASE"}}},
    };
    return settings;
}

std::string answerStyleInstructions(const std::map<std::string, std::string, std::less<>>& preferences)
{
    std::string result;
    for (const AnswerStyleSetting& setting : answerStyleSettings()) {
        const auto chosen = preferences.find(setting.key);
        if (chosen == preferences.end()) continue;
        const auto sentence = instructions().find(chosen->second);
        // Unknown values are passed over like "standaard": antwoordToon "zakelijk" with
        // antwoordEmojis "standaard" gives just "Gebruik een formele toon."
        if (sentence == instructions().end()) continue;
        // The break goes before a later sentence, so the text never ends in one.
        if (!result.empty()) result += '\n';
        result += sentence->second;
    }
    return result;
}

} // namespace Korvane
