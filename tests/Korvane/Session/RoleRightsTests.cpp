/*
 * Checks the role catalogue and the answer-style sentences on small literal inputs, with no
 * session or backend behind them. Catalogue texts go through TestSupport::parsedJSON into
 * RoleRightsCatalog::fromJSON, and nameOf reduces the rights that come out to their "naam", so
 * results compare as plain strings. The shipped catalogue is reached through roleRights instead,
 * with one lookup per role.
 */
#include "Korvane/Session/AnswerStyle.h"
#include "Korvane/Session/RoleRights.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

std::string nameOf(const RoleRightsCatalog::Rights& rights)
{
    // A missing "naam" and one that is not text both become "", so a bad entry shows up as a
    // failed comparison and not as a null dereference.
    const auto* name = rights.find("naam");
    return name && name->stringValue() ? *name->stringValue() : "";
}

TEST(RoleRightsTest, LookupsFallBackToGuestOnlyWhenAsked)
{
    const auto catalog = RoleRightsCatalog::fromJSON(TestSupport::parsedJSON(
        R"({"gast":{"naam":"gast","order":0},"admin":{"naam":"admin","order":2.9},"leerling":{"naam":"leerling","order":2},
            "x":{"naam":"x","order":"1"}})"));
    EXPECT_FALSE(catalog.rights("onbekend").has_value());
    ASSERT_TRUE(catalog.rightsOrGuest("onbekend").has_value());
    EXPECT_EQ(nameOf(*catalog.rightsOrGuest("onbekend")), "gast");
    // "order" 2.9 sorts as 2; a text order counts as 0.
    std::vector<std::string> order;
    for (const auto& rights : catalog.all()) order.push_back(nameOf(rights));
    ASSERT_EQ(order.size(), 4u);
    // admin and leerling tie at 2, gast and x at 0. The order within a tie is left open, so either
    // name is accepted in each half.
    EXPECT_TRUE((order[2] == "admin" || order[2] == "leerling") && (order[3] == "admin" || order[3] == "leerling"));
    EXPECT_TRUE((order[0] == "gast" || order[0] == "x") && (order[1] == "gast" || order[1] == "x"));
}

TEST(RoleRightsTest, MalformedCataloguesAreEmpty)
{
    // In the second text one entry that is not an object empties the whole catalogue: even "gast",
    // which is well formed, is no longer found.
    for (const char* text : {R"([1,2])", R"({"gast":{},"admin":true})", R"("x")"}) {
        const auto catalog = RoleRightsCatalog::fromJSON(TestSupport::parsedJSON(text));
        EXPECT_TRUE(catalog.all().empty()) << text;
        EXPECT_FALSE(catalog.rightsOrGuest("gast").has_value()) << text;
    }
    EXPECT_TRUE(RoleRightsCatalog::load("/nonexistent/RolRechten.json").all().empty());
}

TEST(RoleRightsTest, ShippedCatalogueHasTheGuestAndEveryRole)
{
    for (const char* role : {"gast", "leerling", "medewerker", "admin", "badmin", "super"})
        EXPECT_TRUE(roleRights(role).has_value()) << role;
}

TEST(AnswerStylesTest, InstructionsFollowTheSettingsOrder)
{
    // The tone is passed first, yet the basic style's sentence leads the result. Sentences are
    // joined by one newline, with none at the end.
    EXPECT_EQ(answerStyleInstructions({{"antwoordToon", "zakelijk"}, {"antwoordBasisstijl", "kort"}}),
              "Geef bij voorkeur korte, directe antwoorden.\nGebruik een formele toon.");
    EXPECT_EQ(answerStyleInstructions({{"antwoordBasisstijl", "standaard"}, {"antwoordToon", "standaard"},
                                       {"antwoordOpmaak", "standaard"}, {"antwoordEmojis", "standaard"}}),
              "");
    // The sentence is found by the stored value whatever the setting; unknown values add nothing.
    EXPECT_EQ(answerStyleInstructions({{"antwoordEmojis", "stappen"}, {"antwoordOpmaak", "onbekend"}}),
              "Structureer uitleg bij voorkeur in heldere stappen.");
}

} // namespace
} // namespace Korvane
