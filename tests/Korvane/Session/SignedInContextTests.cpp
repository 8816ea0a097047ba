/*
 * Checks how a signed-in user's real roles and claims combine with a chosen role view, and how raw
 * view names, the teacher flag and initials are read. One helper builds the contexts and starts
 * the effective claims equal to the real ones, so a difference between the two comes from an
 * applied view. A view reaches a context in two ways: by writing the field, which roles() follows
 * unconditionally, or through withViewAs, which consults the real claims and returns a new
 * context.
 */
#include "Korvane/Session/SignedInContext.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using RoleView = SignedInContext::RoleView;
using Roles = std::vector<std::string>;

SignedInContext contextWith(Roles realRoles, Record realClaims = {})
{
    SignedInContext context;
    context.uid = "u1";
    context.realRoles = std::move(realRoles);
    // Copied before the next line moves the same parameter; in the reverse order realClaims would
    // take a moved-from record.
    context.realClaims = realClaims;
    context.claims = std::move(realClaims);
    return context;
}

TEST(SignedInContextTest, EffectiveRolesFollowTheRoleView)
{
    struct Case {
        Roles real;
        RoleView view;
        Roles expected;
        bool isAdmin;
    };
    // The lists are compared as vectors, so order counts: {"badmin"} under schoolAdmin yields
    // admin first, while a real list that already holds medewerker and admin keeps its own order
    // and loses badmin.
    const Case cases[] = {
        {{"medewerker", "admin"}, RoleView::medewerker, {"medewerker"}, false},
        {{"medewerker", "admin"}, RoleView::none, {"medewerker", "admin"}, true},
        {{"admin"}, RoleView::medewerker, {"medewerker"}, false},
        {{"badmin"}, RoleView::schoolAdmin, {"admin", "medewerker"}, true},
        {{"medewerker", "admin", "badmin"}, RoleView::schoolAdmin, {"medewerker", "admin"}, true},
        {{"leerling"}, RoleView::medewerker, {"medewerker"}, false},
        {{}, RoleView::none, {}, false},
    };
    for (const Case& c : cases) {
        SignedInContext context = contextWith(c.real);
        context.viewAs = c.view; // set directly: roles() follows the field whatever the claims
        EXPECT_EQ(context.roles(), c.expected) << SignedInContext::rawValue(c.view);
        EXPECT_EQ(context.isAdmin(), c.isAdmin) << SignedInContext::rawValue(c.view);
    }
}

TEST(SignedInContextTest, ARoleViewIsAppliedOnlyWhenTheRealClaimsAllowIt)
{
    const auto plain = contextWith({"medewerker"}, {{"medewerker", AnyValue(true)}, {"admin", AnyValue("true")}});
    EXPECT_FALSE(plain.canViewAsMedewerker()) << "a claim holding the text \"true\" is not true";
    // A refusal is not an error: the returned context simply has the view none and the real
    // claims.
    const auto refused = plain.withViewAs(RoleView::medewerker);
    EXPECT_EQ(refused.viewAs, RoleView::none);
    EXPECT_EQ(refused.claims, plain.realClaims);

    const auto superUser = contextWith({"super"}, {{"super", AnyValue(true)}, {"extra", AnyValue(1)}});
    const auto viewed = superUser.withViewAs(RoleView::schoolAdmin);
    EXPECT_EQ(viewed.viewAs, RoleView::schoolAdmin);
    // The view writes all five role claims as explicit booleans, so super turns false, and passes
    // the unrelated extra through unchanged.
    const Record expected{{"admin", AnyValue(true)},    {"badmin", AnyValue(false)}, {"medewerker", AnyValue(true)},
                          {"leerling", AnyValue(false)}, {"super", AnyValue(false)},  {"extra", AnyValue(1)}};
    EXPECT_EQ(viewed.claims, expected);
    EXPECT_EQ(viewed.realClaims, superUser.realClaims);
    EXPECT_EQ(viewed.realRoles, superUser.realRoles);

    // The effective claims of this context no longer say super, so the first set can be rebuilt
    // only because realClaims was carried along.
    const auto back = viewed.withViewAs(RoleView::none);
    EXPECT_EQ(back.viewAs, RoleView::none);
    EXPECT_EQ(back.claims, superUser.realClaims);
}

TEST(SignedInContextTest, ARoleViewIsMadeOnlyFromItsExactRawValue)
{
    const std::vector<std::pair<std::string_view, std::optional<RoleView>>> cases{
        {"none", RoleView::none},        {"medewerker", RoleView::medewerker}, {"schoolAdmin", RoleView::schoolAdmin},
        {"schooladmin", std::nullopt},   {"SchoolAdmin", std::nullopt},        {" none", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(SignedInContext::roleViewFromRawValue(raw), expected) << raw;
    // The hash is that of the raw text.
    EXPECT_EQ(std::hash<RoleView>{}(RoleView::schoolAdmin), std::hash<std::string_view>{}("schoolAdmin"));
    // The repeated none must collapse into one element, which needs equality and hash to agree.
    const std::unordered_set<RoleView> views{RoleView::none, RoleView::medewerker, RoleView::none};
    EXPECT_EQ(views.size(), 2u);
}

TEST(SignedInContextTest, TeacherFlagMustBeTheBooleanTrue)
{
    auto context = contextWith({"medewerker"});
    // The helper sets no profile, and that reads as not a teacher.
    EXPECT_FALSE(context.isDocent());
    context.session.profile = Record{{"isDocent", AnyValue("true")}};
    EXPECT_FALSE(context.isDocent());
    context.session.profile = Record{{"isDocent", AnyValue(true)}};
    EXPECT_TRUE(context.isDocent());
}

TEST(SignedInContextTest, Initials)
{
    struct Case {
        const char* displayName;
        const char* email;
        const char* expected;
    };
    // Initials come from the first two words, not the first and last, so "anna de vries" gives AD.
    // In an e-mail address the dot before the @ separates the words.
    const Case cases[] = {
        {"anna de vries", "x@y", "AD"},
        {"anna", "x@y", "A"},
        {"  ", "jan.jansen@school.nl", ""}, // only an exactly empty name falls back to the e-mail
        {"", "jan.jansen@school.nl", "JJ"},
        {"émile\tzola", "", "É"},           // a tab is not a separator
        {"", "", ""},
    };
    for (const Case& c : cases) {
        auto context = contextWith({});
        context.displayName = c.displayName;
        context.email = c.email;
        EXPECT_EQ(context.initials(), c.expected) << '"' << c.displayName << '"';
    }
}

} // namespace
} // namespace Korvane
