/*
 * Pins down when a prompt is turned down before any run starts: the model has no tools and the
 * prompt asks to make, save or delete a file.
 */
#include "Korvane/Runs/PlainModelAnswer.h"

#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(PlainModelAnswer, AModelWithoutToolsAskedToChangeFilesIsAnsweredWithoutARun)
{
    const auto& catalog = DesktopAgent::RuntimeCatalog::shared();
    // A lookup that only echoed its key would let the comparisons below pass on a missing text, so
    // the test stops here first.
    ASSERT_NE(catalog.text("DESKTOP_PLAIN_MODEL_READ_ONLY", "nl"), "DESKTOP_PLAIN_MODEL_READ_ONLY");
    struct Case {
        bool supportsTools;
        std::string prompt;
        std::string language;
        bool refused;
    };
    // Asking about a file or for a summary changes nothing, and an empty prompt asks nothing. The
    // last two rows repeat refused prompts with tools present, so only that flag differs.
    const std::vector<Case> cases{
        {false, "Maak een nieuw document over de Romeinen", "nl", true},
        {false, "Please save it as pdf", "en", true},
        {false, "Lösche die Datei", "de", true},
        {false, "Wat staat er in dit bestand?", "nl", false},
        {false, "Make a summary of the lesson", "en", false},
        {false, "", "nl", false},
        {true, "Maak een nieuw document over de Romeinen", "nl", false},
        {true, "Please save it as pdf", "en", false},
    };
    for (const auto& c : cases) {
        const auto answer = PlainModelAnswer::refusal(c.supportsTools, c.prompt, c.language);
        if (c.refused)
            EXPECT_EQ(answer, std::optional(catalog.text("DESKTOP_PLAIN_MODEL_READ_ONLY", c.language))) << c.prompt;
        else
            EXPECT_EQ(answer, std::nullopt) << c.prompt;
    }
    // Same prompt, other language argument: the text follows the argument, not the language the
    // prompt is written in.
    EXPECT_NE(*PlainModelAnswer::refusal(false, "save it as pdf", "en"), *PlainModelAnswer::refusal(false, "save it as pdf", "nl"));
}

} // namespace
} // namespace Korvane
