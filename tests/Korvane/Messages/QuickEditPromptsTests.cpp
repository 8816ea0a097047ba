/*
 * Checks the Dutch instruction texts that QuickEditPrompts builds around a passage and a chosen
 * option. One prompt is compared whole, which pins the shared frame of text, instructions and
 * closing heading; the others are searched for the fragment their option adds. Options are matched
 * by exact spelling, and an unknown one still yields a prompt.
 */
#include "Korvane/Messages/QuickEditPrompts.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(QuickEditPromptsTest, BuildsTheFixedInstructions)
{
    EXPECT_EQ(QuickEditPrompts::length("abc", "korter"),
              "BEWERK DE VOLGENDE TEKST:\n\nabc\n\nINSTRUCTIES:\n- Maak de tekst korter (ongeveer 60-70% van de "
              "oorspronkelijke lengte)\n- Behoud de kernboodschap en belangrijkste informatie\n- Behoud de "
              "schrijfstijl en toon\n- Behoud de structuur en opmaak (headers, lijsten, etc.)\n- Geef alleen de "
              "bewerkte tekst terug, geen extra uitleg\n\nBEWERKTE TEKST:");
    EXPECT_NE(QuickEditPrompts::difficulty("t", "makkelijker")
                  .find("- Maak de tekst makkelijker\n- Vervang moeilijke woorden door eenvoudigere alternatieven\n"),
              std::string::npos);
    EXPECT_NE(QuickEditPrompts::style("t", "formeel").find("- Pas de schrijfstijl aan naar: formeel\n- Gebruik formele"),
              std::string::npos);
    EXPECT_NE(QuickEditPrompts::accuracy("t", "wikipedia")
                  .find("INSTRUCTIES:\n- Gebruik Wikipedia om informatie te controleren\n- Controleer"),
              std::string::npos);
}

TEST(QuickEditPromptsTest, UnknownChoicesLeaveTheirSlotEmpty)
{
    struct Case {
        std::string prompt;
        std::string_view expected;
    };
    // For length and accuracy the option supplies the whole bullet, so an unknown one leaves a
    // bare dash. For difficulty and style the word itself is still filled in, and only the
    // explanatory line after it becomes blank. An empty passage keeps the frame: the two line
    // breaks before it and the two after it meet as four.
    const Case cases[] = {
        {QuickEditPrompts::length("abc", "kort"), "INSTRUCTIES:\n- \n- Behoud de kernboodschap"},
        {QuickEditPrompts::difficulty("abc", "anders"), "- Maak de tekst anders\n\n- Behoud de kernboodschap"},
        {QuickEditPrompts::style("abc", "poëtisch"), "naar: poëtisch\n\n- Behoud alle"},
        {QuickEditPrompts::accuracy("abc", "Internet"), "INSTRUCTIES:\n- \n- Controleer alle"},
        {QuickEditPrompts::length("", "korter"), "TEKST:\n\n\n\nINSTRUCTIES:"},
    };
    for (const Case& c : cases)
        EXPECT_NE(c.prompt.find(c.expected), std::string::npos) << c.prompt;
    // The order of the tools counts, since they are checked by index; the last one carries no key.
    EXPECT_EQ(QuickEditPrompts::AccuracyTool::all.size(), 5u);
    EXPECT_EQ(QuickEditPrompts::AccuracyTool::all[2].name, "Google Places");
    EXPECT_FALSE(QuickEditPrompts::AccuracyTool::all[4].key);
}

} // namespace
} // namespace Korvane
