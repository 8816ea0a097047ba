// The house-style rules as tables: the contrast arithmetic (compared with npm wcag-contrast, whose
// luminance threshold 0.03928 and the 0.04045 used here split no 8-bit component), the colour adjustments, the previews of empty and inherited records and the
// record check, and the logo rules of the screen's working copy.

#include "Korvane/Admin/Branding/BrandingRecords.h"
#include "Korvane/Admin/DocumentTemplates/TemplateFiles.h"
#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"

#include "DesktopCore/JSONValue.h"

#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = BrandingMap;
using A = AnyValue::Array;

// White has luminance 1 and black 0, so their contrast is (1 + 0.05) / (0 + 0.05) = 21, the
// highest there is; a colour on itself gives 1. The grey pair #767676 and #777777 lies on either
// side of the 4.5 that the colour adjustment asks for.
TEST(BrandingRules, LuminanceAndContrastFollowWcag)
{
    // An empty ratio means that one of the two is no colour. The check is strict: a # and six
    // hexadecimal digits in either case, so three digits, a missing # and a leading blank give no
    // contrast at all.
    struct Case { const char* a; const char* b; std::optional<double> ratio; };
    const std::vector<Case> cases{
        {"#ffffff", "#000000", 21.0},
        {"#FFFFFF", "#000000", 21.0},
        {"#1b1b1b", "#e3f2fd", 15.079866},
        {"#e2e2e2", "#131313", 14.342497},
        {"#777777", "#ffffff", 4.478089},
        {"#767676", "#ffffff", 4.542225},
        {"#0d47a1", "#E3F2FD", 7.556523},
        {"#123456", "#123456", 1.0},
        {"#fff", "#000000", std::nullopt},
        {"ffffff", "#000000", std::nullopt},
        {"#ggghhh", "#000000", std::nullopt},
        {" #ffffff", "#000000", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ratio = brandingContrast(c.a, c.b);
        // Stops the test when only one side has a ratio, so the comparison below never reads an
        // empty one.
        ASSERT_EQ(ratio.has_value(), c.ratio.has_value()) << c.a << " on " << c.b;
        if (ratio) {
            // The table gives six decimals, so its rounding stays within half of this tolerance.
            EXPECT_NEAR(*ratio, *c.ratio, 1e-6) << c.a << " on " << c.b;
        }
    }
    // Compared almost to the bit, because the three weights add up to 1 and both ends of the scale
    // should come out exact.
    EXPECT_DOUBLE_EQ(*brandingLuminance("#ffffff"), 1.0);
    EXPECT_DOUBLE_EQ(*brandingLuminance("#000000"), 0.0);
}

// The same pairs computed by wcag-contrast: the colours behind the empty record, components on
// either side of the linear segment's end (0x0a, 0x0b), the extremes, either case, and what the
// accessible-colour adjustment settles on.
TEST(BrandingRules, LuminanceAndContrastAgreeWithWcagContrast)
{
    // A machine without node skips the test. A missing script variable or package fails it
    // instead, so a broken setup is not mistaken for a skip.
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    const char* script = std::getenv("KORVANE_CONTRAST_REFERENCE_SCRIPT");
    ASSERT_NE(script, nullptr);
    const auto folder = TestSupport::npmCacheFolder("contrast-reference");
    ASSERT_TRUE(std::filesystem::exists(folder / "node_modules" / "wcag-contrast" / "package.json") &&
                std::filesystem::exists(folder / "node_modules" / "relative-luminance" / "package.json"))
        << "wcag-contrast is not installed in " << folder << ": run scripts/bootstrap (it installs it with npm)";

    // Black and white appear in both orders, since the contrast must not depend on which colour is
    // named first.
    std::vector<std::pair<std::string, std::string>> pairs{
        {"#1976d2", "#dadada"}, {"#1976d2", "#393939"}, {"#d32f2f", "#dadada"}, {"#d32f2f", "#393939"},
        {"#145ea8", "#dadada"}, {"#75ade4", "#393939"}, {"#b32828", "#dadada"}, {"#e78d8d", "#393939"},
        {"#0d47a1", "#e3f2fd"}, {"#1b1b1b", "#e3f2fd"}, {"#e2e2e2", "#131313"}, {"#e3f2fd", "#131313"},
        {"#0a0a0a", "#0b0b0b"}, {"#0a0000", "#000000"}, {"#000b00", "#ffffff"}, {"#00000a", "#00000b"},
        {"#0b0a0b", "#0A0B0A"}, {"#090909", "#0c0c0c"}, {"#010101", "#fefefe"},
        {"#000000", "#ffffff"}, {"#ffffff", "#000000"}, {"#000000", "#000000"}, {"#FFFFFF", "#ffffff"},
        {"#767676", "#ffffff"}, {"#777777", "#ffffff"}, {"#AbCdEf", "#123456"},
    };
    // These are inputs. What goes to the reference is the adjusted colour with its background, so
    // the two sides are compared on the adjustment's own output.
    const std::vector<std::pair<std::string, std::string>> adjusted{
        {"#777777", "#ffffff"}, {"#777777", "#777777"}, {"#ffff00", "#ffffff"}, {"#00ffff", "#e3f2fd"},
        {"#0a0a0a", "#131313"}, {"#0b0b0b", "#000000"}, {"#1976d2", "#dadada"}, {"#d32f2f", "#393939"},
        {"#808080", "#808080"}, {"#FF8800", "#F0F0F0"},
    };
    // Has to be read before the next line adds to pairs. The 26 before it may have any contrast,
    // down to 1 for black on black; the 10 from here on must reach 4.5.
    const std::size_t firstAdjusted = pairs.size();
    for (const auto& [colour, background] : adjusted) pairs.emplace_back(accessibleBrandingColor(colour, background), background);

    DesktopCore::JSONValue::Array list;
    for (const auto& [a, b] : pairs)
        list.push_back(DesktopCore::JSONValue(DesktopCore::JSONValue::Array{DesktopCore::JSONValue(a), DesktopCore::JSONValue(b)}));
    // The process number keeps test processes that run at the same time from writing to each
    // other's files.
    const auto stem = std::filesystem::temp_directory_path() / ("contrast-reference-" + std::to_string(::getpid()));
    const auto input = stem.string() + "-in.json";
    const auto output = stem.string() + "-out.json";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before node opens it.
    std::ofstream(input, std::ios::binary) << DesktopCore::JSONValue(list).jsonString();
    // The script gets the package folder, the input and the output in this order, quoted because a
    // path may hold blanks.
    const std::string command = "node '" + std::string(script) + "' '" + folder.string() + "' '" + input + "' '" + output + "'";
    const int status = std::system(command.c_str());
    std::stringstream buffer;
    buffer << std::ifstream(output, std::ios::binary).rdbuf();
    // Both files go before the first assertion on the result, which would leave the test and keep
    // them on disk. The output is already in the buffer.
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    // Checked before parsing, so a script that failed is reported with its command and not as
    // unreadable JSON.
    ASSERT_EQ(status, 0) << command;
    const auto reference = DesktopCore::JSONValue::parse(buffer.str());
    ASSERT_TRUE(reference.has_value() && reference->arrayValue()) << buffer.str();
    // The answers carry no colours and are matched by position, so a missing one would shift all
    // that follow.
    ASSERT_EQ(reference->arrayValue()->size(), pairs.size());

    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const auto& [a, b] = pairs[index];
        const auto& theirs = (*reference->arrayValue())[index];
        const auto first = theirs["first"]->doubleValue();
        const auto second = theirs["second"]->doubleValue();
        const auto ratio = theirs["contrast"]->doubleValue();
        // Tests whether the numbers are there, not whether they are above zero: black has
        // luminance 0 and must pass.
        ASSERT_TRUE(first && second && ratio) << theirs.jsonString();
        ASSERT_TRUE(brandingLuminance(a) && brandingLuminance(b) && brandingContrast(a, b)) << a << " on " << b;
        // Much tighter than the table's 1e-6, because both sides are full doubles here and not
        // rounded figures.
        EXPECT_NEAR(*brandingLuminance(a), *first, 1e-9) << a;
        EXPECT_NEAR(*brandingLuminance(b), *second, 1e-9) << b;
        EXPECT_NEAR(*brandingContrast(a, b), *ratio, 1e-9) << a << " on " << b;
        // What the adjustment settles on reads as enough contrast by the reference too.
        if (index >= firstAdjusted) {
            EXPECT_GE(*ratio, 4.5) << a << " on " << b;
        }
    }
}

// The readable colour is the given one if its contrast suffices, otherwise black or white. The
// accessible colour is mixed towards that black or white step by step and stops at the first mix
// that suffices, so it keeps as much of its hue as it can.
TEST(BrandingRules, ReadableAndAccessibleColoursReachContrastOrFallBack)
{
    struct Case { const char* colour; const char* background; const char* readable; const char* accessible; };
    // The expected mixes fit steps of one twentieth. #1976d2 on #dadada stops after four: 210 *
    // 0.8 = 168, so d2 becomes a8. On #393939 it goes eight steps towards white: 25 + 230 * 0.4 =
    // 117, so 19 becomes 75. For #777777 on itself black gives 4.69 and white 4.48, so black is
    // the aim, and 119 * 0.05 rounds to 6 on the nineteenth step.
    const std::vector<Case> cases{
        // Enough contrast: kept as written.
        {"#0D47A1", "#e3f2fd", "#0D47A1", "#0D47A1"},
        // Black contrasts slightly more than white on mid grey; the mix stops one step short of it.
        {"#777777", "#777777", "#000000", "#060606"},
        // The defaults behind the empty record's primary colours.
        {"#1976d2", "#dadada", "#000000", "#145ea8"},
        {"#1976d2", "#393939", "#ffffff", "#75ade4"},
        {"#d32f2f", "#dadada", "#000000", "#b32828"},
        {"#d32f2f", "#393939", "#ffffff", "#e78d8d"},
        // No colour read as a number: three digits are 0xabc, mixed towards black from the first step.
        {"#abc", "#ffffff", "#000000", "#000ab3"},
        {"", "#000000", "#ffffff", "#ffffff"},
        {"#zzzzzz", "#ffffff", "#000000", "#000000"},
        // A background that is no colour.
        {"#123456", "nope", "#ffffff", "#ffffff"},
    };
    for (const auto& c : cases) {
        // Compared as text, so a colour that is kept must also keep its upper-case letters.
        EXPECT_EQ(readableBrandingColor(c.colour, c.background), c.readable) << c.colour << " on " << c.background;
        EXPECT_EQ(accessibleBrandingColor(c.colour, c.background), c.accessible) << c.colour << " on " << c.background;
    }
    // An exact 4.5 suffices: #767676 on white is 4.54 and kept, #777777 is 4.48 and moved.
    EXPECT_EQ(accessibleBrandingColor("#767676", "#ffffff"), "#767676");
    EXPECT_NE(accessibleBrandingColor("#777777", "#ffffff"), "#777777");
}

// Each value is looked for in the own record, then in the inherited one and last among the
// built-in defaults. Something unusable, such as a blank title or a colour name, counts as unset
// and passes to the next.
TEST(BrandingRules, AppearanceOfEmptyOwnAndInheritedRecords)
{
    struct Case {
        const char* name;
        M own;
        M inherited;
        bool dark;
        NativeBrandingAppearance expected;
    };
    // Has no primary or secondary colour, so the cases that inherit from it still show the
    // built-in ones, such as #145ea8 in the light theme.
    const M organisation{{"tertiaryColor", AnyValue("#1b5e20")}, {"title", AnyValue("Board")},
                         {"lightBackgroundAccentColor", AnyValue("#e8f5e9")}};
    // #ABCDEF is accepted without its blanks but is too pale on #e8f5e9, so black takes its place.
    // #ffff00 is just as hard to read and stays, because a primary colour set for the theme is not
    // adjusted, nor is a text colour.
    const std::vector<Case> cases{
        {"empty, light", {}, {}, false, {"School", "#e3f2fd", "#1b1b1b", "#145ea8", "#0d47a1", "#e3f2fd", "#0d47a1", "#b32828"}},
        {"empty, dark", {}, {}, true, {"School", "#131313", "#e2e2e2", "#75ade4", "#e3f2fd", "#e3f2fd", "#0d47a1", "#e78d8d"}},
        {"blanks around a colour and a title of blanks", {{"tertiaryColor", AnyValue("  #ABCDEF\n")}, {"title", AnyValue("   ")}},
         organisation, false, {"Board", "#e8f5e9", "#1b1b1b", "#145ea8", "#000000", "#e8f5e9", "#000000", "#b32828"}},
        {"a colour name passes to the inherited colour", {{"tertiaryColor", AnyValue("blue")}}, organisation, false,
         {"Board", "#e8f5e9", "#1b1b1b", "#145ea8", "#1b5e20", "#e8f5e9", "#1b5e20", "#b32828"}},
        {"a set themed primary is used as it is", {{"primaryColorLightTheme", AnyValue("#ffff00")}, {"primaryColor", AnyValue("#000000")}},
         {}, false, {"School", "#e3f2fd", "#1b1b1b", "#ffff00", "#0d47a1", "#e3f2fd", "#0d47a1", "#b32828"}},
        {"a text colour is not adjusted", {{"textColorDarkTheme", AnyValue("#131313")}}, {}, true,
         {"School", "#131313", "#131313", "#75ade4", "#e3f2fd", "#e3f2fd", "#0d47a1", "#e78d8d"}},
        {"a value that is not text counts as unset", {{"title", AnyValue(12)}}, {}, false,
         {"School", "#e3f2fd", "#1b1b1b", "#145ea8", "#0d47a1", "#e3f2fd", "#0d47a1", "#b32828"}},
    };
    // The whole appearance is compared, so a rule that leaks into another colour fails as well.
    for (const auto& c : cases) EXPECT_EQ(brandingAppearance(c.own, c.inherited, "School", c.dark), c.expected) << c.name;
}

// Builds a candidate that passes the record check, then applies the changes and after them the
// removals; a key named in both ends up missing. A case can so break one rule and leave the others
// kept.
AnyValue candidate(M changes = {}, std::vector<std::string> drop = {})
{
    M fields{{"id", AnyValue("c1")}, {"url", AnyValue("https://cdn.test/logo.png")}, {"origin", AnyValue("upload")},
             {"treatment", AnyValue("original")}, {"warnings", AnyValue(A{AnyValue("small")})}};
    for (auto& [key, value] : changes) fields.insert_or_assign(key, value);
    for (const auto& key : drop) fields.erase(key);
    return AnyValue(std::move(fields));
}

TEST(BrandingRules, RecordCheck)
{
    // Round brackets give 100 copies of one candidate. They all have the same id and address and
    // the record is still valid, so the check does not ask for them to be different.
    A hundred(100, candidate());
    A tooMany(101, candidate());
    struct Case { const char* name; M record; bool valid; };
    const std::vector<Case> cases{
        {"the empty record", {}, true},
        {"an empty colour inherits", {{"primaryColor", AnyValue("")}}, true},
        {"a full record",
         {{"title", AnyValue(std::string(200, 'T'))}, {"primaryColor", AnyValue("#A0b1C2")}, {"websiteUrl", AnyValue("http://school.test/a")},
          {"logoLightBackground", AnyValue("https://cdn.test/l.svg")}, {"allowSchoolBranding", AnyValue(true)},
          {"logoDarkBackgroundTransparent", AnyValue(false)}, {"logoCandidates", AnyValue(hundred)},
          {"textColorLightTheme", AnyValue("#000000")}}, true},
        {"a title of 200 characters counted as a person sees them", {{"title", AnyValue([] {
             // Each letter takes 3 bytes and 2 code points, so this title has 600 bytes and 400
             // code points. It passes only if whole visible characters are counted.
             std::string title;
             for (int i = 0; i < 200; ++i) title += "e\xcc\x81"; // e with a combining accent: one character each
             return title;
         }())}}, true},
        {"a title of 201 characters", {{"title", AnyValue(std::string(201, 'T'))}}, false},
        {"another text of 4,096 characters", {{"logoDarkBackground", AnyValue("https://a.test/" + std::string(4081, 'x'))}}, true},
        {"another text of 4,097 characters", {{"logoDarkBackground", AnyValue("https://a.test/" + std::string(4082, 'x'))}}, false},
        {"five hexadecimal digits", {{"primaryColor", AnyValue("#12345")}}, false},
        {"six digits without #", {{"secondaryColor", AnyValue("123456")}}, false},
        {"a colour with a blank around it", {{"secondaryColor", AnyValue(" #123456")}}, false},
        {"an ftp web address", {{"websiteUrl", AnyValue("ftp://school.test")}}, false},
        {"an address with a user name", {{"websiteUrl", AnyValue("https://user@school.test")}}, false},
        {"an address without a scheme", {{"websiteUrl", AnyValue("www.school.test")}}, false},
        {"an upper-case scheme", {{"websiteUrl", AnyValue("HTTPS://school.test")}}, false},
        {"a switch given as text", {{"logoDarkBackgroundTransparent", AnyValue("true")}}, false},
        {"an unknown key", {{"fontSize", AnyValue("10")}}, false},
        {"a key of another feature", {{"documentTemplates", AnyValue(A{})}}, false},
        {"a colour that is no text", {{"primaryColor", AnyValue(0x123456)}}, false},
        {"101 candidates", {{"logoCandidates", AnyValue(tooMany)}}, false},
        {"a candidate without warnings", {{"logoCandidates", AnyValue(A{candidate({}, {"warnings"})})}}, false},
        {"a candidate with empty warnings", {{"logoCandidates", AnyValue(A{candidate({{"warnings", AnyValue(A{})}})})}}, true},
        {"an unknown warning", {{"logoCandidates", AnyValue(A{candidate({{"warnings", AnyValue(A{AnyValue("blurry")})}})})}}, false},
        {"an unknown origin", {{"logoCandidates", AnyValue(A{candidate({{"origin", AnyValue("camera")}})})}}, false},
        {"no treatment", {{"logoCandidates", AnyValue(A{candidate({}, {"treatment"})})}}, false},
        {"an empty id", {{"logoCandidates", AnyValue(A{candidate({{"id", AnyValue("")}})})}}, false},
        {"a candidate address of another scheme", {{"logoCandidates", AnyValue(A{candidate({{"url", AnyValue("file:///etc/passwd")}})})}}, false},
        {"other keys in a candidate", {{"logoCandidates", AnyValue(A{candidate({{"width", AnyValue(40)}})})}}, true},
        {"an empty candidate", {{"logoCandidates", AnyValue(A{AnyValue(M{})})}}, false},
        {"candidates that are no list", {{"logoCandidates", AnyValue(M{})}}, false},
    };
    // The check answers only yes or no, so the name is what tells which rule a failing case is
    // about.
    for (const auto& c : cases) EXPECT_EQ(brandingRecordValid(c.record), c.valid) << c.name;
}

TEST(BrandingRules, ResetEmptiesTheIdentityAndLeavesThePermission)
{
    const auto reset = brandingResetPayload();
    // The text fields of the table, the candidate list and the transparency switch together. A
    // field added to the table changes this number.
    EXPECT_EQ(reset.size(), 16u);
    for (const auto& field : brandingFieldTable()) EXPECT_EQ(reset.at(std::string(field.key)), AnyValue("")) << field.key;
    EXPECT_EQ(reset.at("logoCandidates"), AnyValue(A{}));
    // A real false and not empty text: the record check refuses a switch that is given as text.
    EXPECT_EQ(reset.at("logoDarkBackgroundTransparent"), AnyValue(false));
    // A save leaves keys alone that it does not send, so leaving this one out is what keeps the
    // permission as stored. Sending false would take it away from the schools.
    EXPECT_FALSE(reset.contains("allowSchoolBranding"));
    // The reset goes through the same save as other edits, so it has to pass the same check.
    EXPECT_TRUE(isValidBrandingPayload(reset));
}

// The function answers whether the first person comes before the second, as a sort needs it. Names
// are compared without regard to case, and the path decides between equal names.
TEST(DocumentTemplateRules, AudiencePeopleOrderByNameThenPath)
{
    // No name leaves the key out altogether, which is a different record from one with an empty
    // name; the cases need both.
    const auto person = [](std::optional<std::string> name, std::string path) {
        M fields{{"path", AnyValue(std::move(path))}};
        if (name) fields.insert_or_assign("name", AnyValue(std::move(*name)));
        return fields;
    };
    struct Case {
        const char* name;
        M first;
        M second;
        bool before;
    };
    // In the tie of a missing and an empty name the paths decide, and medewerkers/b does not come
    // before medewerkers/a. In the case with anna a plain byte comparison would put B before a and
    // give the wrong answer.
    const std::vector<Case> cases{
        {"by name", person("Anna (a@x.nl)", "leerlingen/z"), person("Bram (b@x.nl)", "medewerkers/a"), true},
        {"not after", person("Bram (b@x.nl)", "medewerkers/a"), person("Anna (a@x.nl)", "leerlingen/z"), false},
        {"a missing name is empty text", person(std::nullopt, "medewerkers/z"), person("Anna (a@x.nl)", "leerlingen/a"), true},
        {"a missing and an empty name tie", person(std::nullopt, "medewerkers/b"), person("", "medewerkers/a"), false},
        {"case aside", person("anna (a@x.nl)", "leerlingen/z"), person("Bram (b@x.nl)", "leerlingen/a"), true},
        {"a tie by path", person("Anna (a@x.nl)", "leerlingen/a"), person("Anna (a@x.nl)", "medewerkers/a"), true},
    };
    for (const auto& test : cases) EXPECT_EQ(audienceNameOrder(test.first, test.second), test.before) << test.name;
}

TEST(DocumentTemplateRules, FileIdsAndFunctionPayloads)
{
    const auto item = [](M fields) { return AnyValue(std::move(fields)); };
    // The five entries take each way through the choice: an empty fileId gives way to the id, a
    // filled one wins, and no id or an id that is a number drops the entry. Five entries so give
    // three ids.
    const A list{item({{"id", AnyValue("x")}, {"fileId", AnyValue("")}}), item({{"id", AnyValue("y")}, {"fileId", AnyValue("f")}}),
                 item({{"name", AnyValue("no id")}}), item({{"id", AnyValue(7)}}), item({{"id", AnyValue("z")}})};
    EXPECT_EQ(templateFileIDs(list), (std::vector<std::string>{"x", "f", "z"}));

    struct Case {
        const char* name;
        A entries;
        std::vector<std::string> ids;
    };
    // The result can be shorter than the list, so a position in it does not point to the same
    // entry. The order is that of the list and is not sorted.
    const std::vector<Case> cases{
        {"an empty fileId falls back to the id, an entry with neither is skipped",
         {item({{"fileId", AnyValue("")}, {"id", AnyValue("x")}}), item({{"fileId", AnyValue("y")}}),
          item({{"name", AnyValue("n")}})},
         {"x", "y"}},
        {"a fileId that is no text falls back to the id",
         {item({{"fileId", AnyValue(5)}, {"id", AnyValue("x")}})},
         {"x"}},
        {"a fileId wins over the id", {item({{"fileId", AnyValue("f")}, {"id", AnyValue("x")}})}, {"f"}},
        {"order kept", {item({{"id", AnyValue("b")}}), item({{"id", AnyValue("a")}})}, {"b", "a"}},
        {"no entries", {}, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(templateFileIDs(test.entries), test.ids) << test.name;
    // Comparing the whole map shows that schoolId is absent and not merely empty; at() on a single
    // key could not show that.
    EXPECT_EQ(templateFunctionPayload("demoschool", std::nullopt),
              (M{{"tenant", AnyValue("demoschool")}, {"env", AnyValue("production")}}))
        << "the organisation's payload names no school";
    EXPECT_EQ(templateFunctionPayload("demoschool", std::string("hoofdlocatie")).at("schoolId"), AnyValue("hoofdlocatie"));
}

TEST(DocumentTemplateRules, SafeNamesAndStoragePaths)
{
    struct Case { const char* name; std::string safe; std::string templateName; };
    // Each refused character becomes one underscore, so the length stays the same. A tab is
    // replaced while the delete character 0x7f stays, and letters with accents are left alone. A
    // name that is nothing but its extension becomes Word.
    const std::vector<Case> cases{
        {"a/b:c?.docx", "a_b_c_.docx", "a_b_c_"},
        {"Offer.DOCX", "Offer.DOCX", "Offer"},
        {"<x>|\"y\"*\\z.docx", "_x___y___z.docx", "_x___y___z"},
        {"tab\there\x7f.docx", "tab_here\x7f.docx", "tab_here\x7f"},
        {".docx", ".docx", "Word"},
        {"Überblick café.docx", "Überblick café.docx", "Überblick café"},
    };
    // The template's name is made from the name that was already made safe, so the two are called
    // in this order.
    for (const auto& c : cases) {
        EXPECT_EQ(safeFileNameCharacters(c.name), c.safe) << c.name;
        EXPECT_EQ(importedTemplateName(c.safe), c.templateName) << c.name;
    }
    // A name of 150 characters is cut to 120 and not refused.
    EXPECT_EQ(importedTemplateName(std::string(150, 'n')), std::string(120, 'n'));

    // Everything up to the last slash is dropped first, and the f1- in front goes with it. Then
    // the rest, b:c?.docx, has its two refused characters replaced.
    const auto stored = templateFileLocation("demoschool", "f1", "f1-a/b:c?.docx");
    EXPECT_EQ(stored.fileName, "b_c_.docx") << "only the part after the last slash";
    EXPECT_EQ(stored.folder, "tenantDocs/demoschool/adminDocs/files/f1/");
    EXPECT_EQ(stored.storagePath, "tenantDocs/demoschool/adminDocs/files/f1/b_c_.docx");
    // The three bytes are a full-width A, which compatibility composition turns into a plain one,
    // so names that look alike end up as one file name.
    EXPECT_EQ(templateFileLocation("demoschool", "f1", "  \xef\xbc\xa1.docx ").fileName, "A.docx") << "compatibility forms, blanks trimmed";
    struct Refused { const char* why; std::string tenant; std::string id; std::string name; };
    // A refusal is told by three empty texts and not by an error, so a caller must look at the
    // path before using it. x/.. is refused because the part after its last slash is the parent
    // folder.
    for (const auto& c : {Refused{"a tenant with a path", "../x", "f1", "a.docx"}, Refused{"an id with a dot", "demoschool", "f.1", "a.docx"},
                          Refused{"an empty name", "demoschool", "f1", "  "}, Refused{"a parent folder", "demoschool", "f1", "x/.."},
                          Refused{"241 characters", "demoschool", "f1", std::string(241, 'a')}})
        EXPECT_EQ(templateFileLocation(c.tenant, c.id, c.name), TemplateFileLocation{}) << "all three texts empty: " << c.why;
    // The longest name that passes; the table above refuses 241.
    EXPECT_FALSE(templateFileLocation("demoschool", "f1", std::string(240, 'a')).storagePath.empty());
    // Counted as a person reads them: 240 flags (480 scalars, which compatibility composition leaves
    // alone) pass, one more is refused.
    const std::string flag = "\xf0\x9f\x87\xb3\xf0\x9f\x87\xb1";
    // 240 flags are 480 code points and 1,920 bytes, so a limit on either of those would refuse a
    // name that a person counts as 240.
    std::string flags;
    for (int i = 0; i < 240; ++i) flags += flag;
    EXPECT_FALSE(templateFileLocation("demoschool", "f1", flags).storagePath.empty()) << "240 flags";
    EXPECT_EQ(templateFileLocation("demoschool", "f1", flags + flag), TemplateFileLocation{}) << "241 flags";
}

TEST(DocumentTemplateRules, ImportAndDownloadChecks)
{
    // templates is the number already in the list before the import, so 99 leaves room for one
    // more and 100 is full.
    struct Case { const char* why; bool canEdit; std::size_t bytes; const char* name; std::size_t templates; bool allowed; };
    // 8 MiB is 8 * 1,024 * 1,024 = 8,388,608 bytes and still allowed. Only the end of the name
    // counts, in either case, so offer.docx.pdf is refused.
    const std::vector<Case> cases{
        {"a Word file", true, 1000, "Offer.docx", 0, true},
        {"upper-case extension", true, 1000, "Offer.DOCX", 0, true},
        {"exactly 8 MiB", true, 8'388'608, "a.docx", 99, true},
        {"one byte more", true, 8'388'609, "a.docx", 0, false},
        {"an empty file", true, 0, "a.docx", 0, false},
        {"an old Word file", true, 1000, "offer.doc", 0, false},
        {"a PDF named like Word", true, 1000, "offer.docx.pdf", 0, false},
        {"a full list", true, 1000, "a.docx", 100, false},
        {"a list the user may not change", false, 1000, "a.docx", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(templateImportAllowed(c.canEdit, c.bytes, c.name, c.templates), c.allowed) << c.why;

    struct Path { const char* path; bool allowed; };
    // A path must lie in the tenant's own adminDocs files or in the shared media folder. The one
    // with ../../ begins with the right folder and is refused all the same, so comparing the
    // beginning alone is not enough.
    for (const auto& c : {Path{"tenantDocs/demoschool/adminDocs/files/f1/f1-a.docx", true}, Path{"flamelink/media/a.docx", true},
                          Path{"tenantDocs/other/adminDocs/files/f1/f1-a.docx", false},
                          Path{"tenantDocs/demoschool/adminDocs/files/../../other/x.docx", false},
                          Path{"tenantDocs/demoschool/sharedDocs/files/f1/a.docx", false}, Path{"", false}})
        EXPECT_EQ(templateDownloadAllowed("demoschool", c.path), c.allowed) << c.path;
}

// Preparing one picture returns several variants that name it in sourceUrl. The merge puts them in
// the list in its place, or next to it for an upload, and leaves candidates of other pictures as
// they are.
TEST(BrandingRules, PreparedLogoVariantsMergeIntoTheCandidates)
{
    const auto make = [](M fields) { return AnyValue(std::move(fields)); };
    const auto warnings = [](std::vector<std::string> names) {
        A list;
        for (auto& name : names) list.emplace_back(std::move(name));
        return AnyValue(std::move(list));
    };
    const std::string U = "https://cdn.test/u.png";
    const auto u = make({{"id", AnyValue("u")}, {"url", AnyValue(U)}, {"origin", AnyValue("upload")}, {"treatment", AnyValue("original")},
                         {"warnings", warnings({"small"})}});
    // The base variant: its treatment is original, as that of the upload itself, so it is merged
    // into the upload and does not become a second entry.
    const auto u1 = make({{"id", AnyValue("u1")}, {"url", AnyValue("https://cdn.test/u1.png")}, {"sourceUrl", AnyValue(U)},
                          {"treatment", AnyValue("original")}, {"warnings", warnings({"review"})}, {"transparent", AnyValue(true)}});
    // Another treatment of the same picture, so it stays a candidate of its own.
    const auto u2 = make({{"id", AnyValue("u2")}, {"url", AnyValue("https://cdn.test/u2.png")}, {"sourceUrl", AnyValue(U)},
                          {"treatment", AnyValue("dark")}, {"warnings", warnings({})}});
    auto website = *u.mapValue();
    website.insert_or_assign("origin", AnyValue("website"));
    // The merged entry keeps the upload's own id and address, takes over the transparency and
    // holds the warnings of both.
    auto uMerged = *u.mapValue();
    uMerged.insert_or_assign("transparent", AnyValue(true));
    uMerged.insert_or_assign("warnings", warnings({"review", "small"}));
    auto noID = *u2.mapValue();
    noID.erase("id");
    const auto other = make({{"id", AnyValue("o")}, {"url", AnyValue("https://cdn.test/o.png")}, {"treatment", AnyValue("original")}});
    // Differs from the dark variant above in id and address but not in source and treatment, which
    // are what makes two variants the same.
    const auto sameSource = make({{"id", AnyValue("u3")}, {"url", AnyValue("https://cdn.test/u3.png")}, {"sourceUrl", AnyValue(U)},
                                  {"treatment", AnyValue("dark")}});

    struct Case { const char* name; A existing; AnyValue prepared; A returned; A expected; };
    // The origin decides: an upload stays and is enriched, while a website picture makes way for
    // its variants. Where only the dark variant comes back there is nothing to merge, so the
    // upload stays exactly as it was.
    const std::vector<Case> cases{
        {"an upload keeps its place and takes the base variant's data", {u}, u, {u1, u2}, {AnyValue(uMerged), u2}},
        {"a website picture is replaced by its variants", {AnyValue(website)}, AnyValue(website), {u1, u2}, {u1, u2}},
        {"a candidate without an id is dropped", {u, AnyValue(noID)}, u, {u2}, {u, u2}},
        {"others are carried over", {other, u}, u, {u1, u2}, {other, AnyValue(uMerged), u2}},
        {"a second variant of one source and treatment is left out", {u}, u, {u2, sameSource}, {u, u2}},
        {"nothing returned changes nothing", {u, other}, u, {}, {u, other}},
    };
    for (const auto& c : cases) EXPECT_EQ(mergePreparedLogoCandidates(c.existing, c.prepared, c.returned), c.expected) << c.name;
}


// Uses the address as the id too. With its default origin this is the very candidate that
// addStoredLogoCandidates makes from a stored logo, so a test can compare with it directly.
AnyValue logo(const std::string& url, const char* origin = "existing", M more = {})
{
    M candidate{{"id", AnyValue(url)}, {"url", AnyValue(url)}, {"origin", AnyValue(origin)}, {"treatment", AnyValue("original")},
                {"warnings", AnyValue(A{})}};
    // Applied last, so more can replace one of the standard keys as well as add to them.
    for (auto& [key, value] : more) candidate.insert_or_assign(key, value);
    return AnyValue(std::move(candidate));
}
A urls(std::initializer_list<const char*> list)
{
    A out;
    for (const auto* url : list) out.emplace_back(url);
    return out;
}
// Reads the address without a check, so it is meant for lists in which each candidate has one.
std::vector<std::string> candidateURLs(const M& values)
{
    std::vector<std::string> out;
    for (const auto& candidate : logoCandidatesOf(values)) out.push_back(*candidate["url"]->stringValue());
    return out;
}

// A detection works on the screen's copy and stores nothing. It fills in texts that are not empty
// and offers logos, but which logo goes into a slot stays the user's choice.
TEST(BrandingLogos, ADetectionTakesTheNonEmptyTextsAndAtMostFourNewAddresses)
{
    const M start{{"title", AnyValue("Ours")}, {"logoLightBackground", AnyValue("https://a.test/light.png")},
                  {"logoCandidates", AnyValue(A{logo("https://a.test/2.png")})}};
    struct Case { const char* name; M reply; std::vector<std::string> urls; std::string title; };
    // The limit counts addresses before the known ones are taken out. Of 1, 2, 1 and 3 the second
    // is in the list and the third is a repeat, so two are added; 4 and 5 are not used to fill up.
    const std::vector<Case> cases{
        {"six addresses: the first four, one known, one twice",
         {{"logoUrls", AnyValue(urls({"https://a.test/1.png", "https://a.test/2.png", "https://a.test/1.png", "https://a.test/3.png",
                                      "https://a.test/4.png", "https://a.test/5.png"}))}},
         {"https://a.test/2.png", "https://a.test/1.png", "https://a.test/3.png"}, "Ours"},
        {"only logoUrl", {{"logoUrl", AnyValue("https://a.test/9.png")}}, {"https://a.test/2.png", "https://a.test/9.png"}, "Ours"},
        {"neither", {}, {"https://a.test/2.png"}, "Ours"},
        {"an empty title and the logo keys are left alone",
         {{"title", AnyValue("")}, {"logoLightBackground", AnyValue("https://evil.test/x.png")}}, {"https://a.test/2.png"}, "Ours"},
        {"a detected title", {{"title", AnyValue("Theirs")}, {"primaryColor", AnyValue("#123456")}}, {"https://a.test/2.png"}, "Theirs"},
    };
    for (const auto& c : cases) {
        // The values are edited in place, so each case needs its own copy of the start.
        auto values = start;
        const auto changed = applyLogoDetection(values, c.reply);
        EXPECT_EQ(candidateURLs(values), c.urls) << c.name;
        EXPECT_EQ(values.at("title"), AnyValue(c.title)) << c.name;
        // The reply of one case names another light logo. That the old one stays shows that a
        // website cannot set a slot by sending its key.
        EXPECT_EQ(values.at("logoLightBackground"), AnyValue("https://a.test/light.png")) << c.name;
        // The list is reported as changed even when no address was added, so a caller cannot take
        // the mark as a sign of a new logo.
        EXPECT_NE(std::ranges::find(changed, "logoCandidates"), changed.end()) << c.name << ": always marked";
        EXPECT_EQ(std::ranges::find(changed, "logoLightBackground"), changed.end()) << c.name;
        for (const auto& candidate : logoCandidatesOf(values)) {
            // Found logos carry their address a second time as the source; the one that was there
            // before has another origin and is passed over.
            if (*candidate["origin"] == AnyValue("website")) { EXPECT_EQ(*candidate["sourceUrl"], *candidate["url"]) << c.name; }
        }
    }
    auto values = start;
    applyLogoDetection(values, {{"primaryColor", AnyValue("#123456")}});
    EXPECT_EQ(values.at("primaryColor"), AnyValue("#123456"));
    // A warning that is no text is skipped, and the others are still shown.
    EXPECT_EQ(detectionWarnings({{"warnings", AnyValue(A{AnyValue("No logo"), AnyValue(3)})}}), std::vector<std::string>{"No logo"});
}

TEST(BrandingLogos, SlotsStoredLogosUploadsAndPreparation)
{
    const auto transparent = logo("https://a.test/t.png", "upload", {{"transparent", AnyValue(true)}});
    // light and dark are what the two slots hold afterwards and clear is the transparency flag;
    // each case has to fill in both addresses, since they are read without a check.
    struct Case { const char* name; AnyValue candidate; const char* choice; std::optional<std::string> light, dark; bool clear; };
    // The flag belongs to the dark slot. A transparent logo chosen for light only leaves it false,
    // while dark and both take it from the candidate. A candidate without an address leaves both
    // slots and the flag untouched.
    const std::vector<Case> cases{
        {"light only", transparent, "light", "https://a.test/t.png", "https://a.test/old.png", false},
        {"dark takes the transparency", transparent, "dark", "https://a.test/old.png", "https://a.test/t.png", true},
        {"both", transparent, "both", "https://a.test/t.png", "https://a.test/t.png", true},
        {"an opaque one clears the flag", logo("https://a.test/o.png"), "dark", "https://a.test/old.png", "https://a.test/o.png", false},
        {"no address changes nothing", AnyValue(M{{"id", AnyValue("x")}}), "both", "https://a.test/old.png", "https://a.test/old.png", false},
    };
    for (const auto& c : cases) {
        // Both slots start filled, so a slot that was not chosen shows by its old address that it
        // was left alone.
        M values{{"logoLightBackground", AnyValue("https://a.test/old.png")}, {"logoDarkBackground", AnyValue("https://a.test/old.png")},
                 {"logoDarkBackgroundTransparent", AnyValue(false)}};
        applyLogoCandidate(values, c.candidate, c.choice);
        EXPECT_EQ(values.at("logoLightBackground"), AnyValue(*c.light)) << c.name;
        EXPECT_EQ(values.at("logoDarkBackground"), AnyValue(*c.dark)) << c.name;
        EXPECT_EQ(values.at("logoDarkBackgroundTransparent"), AnyValue(c.clear)) << c.name;
    }

    // The stored logos join the list once, the same address twice only once.
    M stored{{"logoLightBackground", AnyValue("https://a.test/same.png")}, {"logoDarkBackground", AnyValue("https://a.test/same.png")},
             {"logoCandidates", AnyValue(A{AnyValue(42)})}};
    addStoredLogoCandidates(stored);
    // Two slots with one address give one candidate, and the number 42 is dropped from the list.
    // The full comparison also fixes the keys that a stored logo gets.
    EXPECT_EQ(logoCandidatesOf(stored), A{logo("https://a.test/same.png")}) << "what is no map is not a candidate";
    M known{{"logoLightBackground", AnyValue("https://a.test/k.png")}, {"logoCandidates", AnyValue(A{logo("https://a.test/k.png", "website")})}};
    addStoredLogoCandidates(known);
    // The address decides whether a logo is known. The origin of the one in the list is website
    // and not existing, and still no second is added.
    EXPECT_EQ(logoCandidatesOf(known).size(), 1u);

    M upload{{"logoCandidates", AnyValue(A{logo("https://a.test/1.png")})}};
    // The caller saves exactly the keys returned here, so the transparency flag has to be among
    // them for the dark slot or the stored one would go out of step with the new logo.
    const auto changed = addUploadedLogo(upload, "https://a.test/up.png", "dark");
    EXPECT_EQ(changed, (std::vector<std::string>{"logoCandidates", "logoDarkBackground", "logoDarkBackgroundTransparent"}));
    // The upload goes to the end of the list, behind the candidates that were there.
    EXPECT_EQ(logoCandidatesOf(upload).back(), logo("https://a.test/up.png", "upload"));
    // A slot that was not chosen is not even created, so a later save has no empty value to send
    // for it.
    EXPECT_FALSE(upload.contains("logoLightBackground"));

    struct Origin { AnyValue candidate; AnyValue sent; };
    // An origin other than website or upload, and a missing one, is sent as existing.
    const std::vector<Origin> origins{{logo("u", "automatic"), AnyValue("existing")}, {logo("u", "website"), AnyValue("website")},
                                      {AnyValue(M{{"url", AnyValue("u")}}), AnyValue("existing")}, {logo("u", "upload"), AnyValue("upload")}};
    for (const auto& o : origins) EXPECT_EQ(preparationOrigin(o.candidate), o.sent);
}

TEST(BrandingLogos, ADownloadedLogoIsNamedByItsTypeAndBoundedBeforeDecoding)
{
    // An unknown type and an empty one both fall back to png, so the saved file gets an extension
    // in any case.
    const std::vector<std::pair<std::string, std::string>> kinds{
        {"image/jpeg", "jpg"}, {"image/svg+xml", "svg"}, {"image/webp", "webp"}, {"image/png", "png"}, {"image/gif", "png"}, {"", "png"}};
    for (const auto& [type, extension] : kinds) EXPECT_EQ(logoFileExtension(type), extension) << type;

    const std::string limit(5'242'880, 'a');
    // 5,242,880 bytes become 6,990,508 characters, well under the bound of 7,340,032 on the text,
    // so the longest allowed logo is not stopped before decoding.
    const auto encoded = QByteArray::fromStdString(limit).toBase64().toStdString();
    struct Case { const char* name; M reply; std::optional<std::size_t> bytes; };
    // One byte more gives the same 6,990,508 characters, only without padding, so the size has to
    // be checked again after decoding. The text of 7,340,036 is a multiple of four and thus well
    // formed: its length alone refuses it. In the last case 8 characters with two of padding give
    // 6 - 2 = 4 bytes.
    const std::vector<Case> cases{
        {"exactly 5 MiB", {{"base64", AnyValue(encoded)}}, 5'242'880},
        {"one byte more", {{"base64", AnyValue(QByteArray::fromStdString(limit + "a").toBase64().toStdString())}}, std::nullopt},
        {"text longer than 7,340,032 characters", {{"base64", AnyValue(std::string(7'340'036, 'A'))}}, std::nullopt},
        {"not Base64", {{"base64", AnyValue("ab$d")}}, std::nullopt},
        {"empty", {{"base64", AnyValue("")}}, std::nullopt},
        {"not text", {{"base64", AnyValue(12)}}, std::nullopt},
        {"absent", {}, std::nullopt},
        {"four bytes", {{"base64", AnyValue("iVBORw==")}}, 4},
    };
    for (const auto& c : cases) {
        const auto decoded = decodedLogo(c.reply);
        // Compares sizes and not contents, so a failure prints a number and not megabytes. Empty
        // text must give no logo at all, which is a different result from a logo of 0 bytes.
        EXPECT_EQ(decoded ? std::optional(decoded->size()) : std::nullopt, c.bytes) << c.name;
    }
}

} // namespace
} // namespace Korvane::Admin
