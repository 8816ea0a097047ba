// The run pipeline's small list and path rules: containment by whole folder names, paths kept once across calls.

#include "Korvane/ChatData/RunUtilities.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Korvane;

TEST(RunUtilities, AFolderContainsItselfAndWhatLiesBelowItsWholeName)
{
    // The match has to end at a folder boundary: "/home/an/werkmap" begins with the characters of
    // "/home/an/werk" and is still outside. A trailing slash on the folder makes no difference,
    // upper and lower case do.
    const struct {
        const char* folder;
        const char* path;
        bool inside;
    } cases[] = {
        {"/home/an/werk", "/home/an/werk", true},
        {"/home/an/werk", "/home/an/werk/les/1.md", true},
        {"/home/an/werk/", "/home/an/werk/les", true},
        {"/home/an/werk", "/home/an/werkmap", false},
        {"/home/an/werk", "/home/an", false},
        {"/home/an/werk", "/home/an/werk/../geheim", true}, // exact on the characters
        {"/home/an/Werk", "/home/an/werk/les", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST(RunUtilities, ListsKeepTheirOrderAndEachTextOnceAcrossCalls)
{
    const std::string own = "tenantDocs/t/userDocs/u/";
    std::set<std::string, std::less<>> seen;
    // Five paths go in and two come out: one lacks the prefix, one has it but climbs out through
    // "..", and the second a.png is a repeat.
    EXPECT_EQ(pathsUnderPrefix({own + "a.png", "tenantDocs/t/userDocs/v/b.png", own + "../v/c.png", own + "a.png", own + "d.png"},
                               own, seen),
              (std::vector<std::string>{own + "a.png", own + "d.png"}));
    EXPECT_EQ(pathsUnderPrefix({own + "d.png", own + "e.png"}, own, seen), (std::vector<std::string>{own + "e.png"}))
        << "a path kept by an earlier call is not kept again";

    // "b" counts as seen before the call, so it is left out although the list holds it once.
    std::set<std::string, std::less<>> texts{"b"};
    EXPECT_EQ(uniqueStrings({"a", "b", "a", "c"}, texts), (std::vector<std::string>{"a", "c"}));
    // Without a set only repeats within the list are dropped, and the first occurrence keeps its
    // place.
    EXPECT_EQ(uniqueStrings({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(removingText({"/p", "/q", "/p", "/r"}, "/p"), (std::vector<std::string>{"/q", "/r"}));
}

TEST(RunUtilities, OnlyTextSettingsAreKept)
{
    // The number and the boolean are left out, not turned into text.
    const DesktopCore::AnyValue::Map settings{{"taal", DesktopCore::AnyValue(std::string("nl"))},
                                              {"aantal", DesktopCore::AnyValue(3.0)},
                                              {"aan", DesktopCore::AnyValue(true)}};
    EXPECT_EQ(stringValues(settings), (std::map<std::string, std::string>{{"taal", "nl"}}));
}
