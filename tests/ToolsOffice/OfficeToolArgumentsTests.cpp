/*
 * Tests how workspace pictures named in Markdown become embedded data URLs, and where a request
 * mentions a candidate title. The picture tests write real files into a temporary workspace, pass
 * Markdown through inlineWorkspaceImages and compare the text or the refusal. Some first load the
 * same picture with loadWorkspaceImage to know what to expect. The mention tests need no files and
 * check character positions alone.
 */
#include "ToolsOffice/RequestMention.h"
#include "ToolsOffice/WorkspaceImages.h"

#include "TestImages.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/Base64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace ToolsOffice;
using namespace DesktopAgent;
namespace fs = std::filesystem;

namespace {

// The largest size_t stands for "no match", as 0 is a valid position: the start of the request.
constexpr auto notMentioned = std::numeric_limits<std::size_t>::max();

// The folders work and outside are siblings, so "/../outside/geheim.png" names a file that really
// exists and its refusal cannot come from a missing file. The office member is built from *context
// and must stay declared after it.
struct WorkspaceImagesTest : ::testing::Test {
    TestSupport::TemporaryFolder temporary{"office-arguments"};
    std::string work = fs::canonical(temporary.folder("work")).string();
    std::string outside = fs::canonical(temporary.folder("outside")).string();
    std::unique_ptr<ToolContext> context = std::make_unique<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "nl", "production"}, "c1"}, .workspace = std::make_shared<const Workspace>(work)});
    OfficeWorkspace office = *OfficeWorkspace::make(*context);

    void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

} // namespace

TEST_F(WorkspaceImagesTest, ReferencesBecomeDataURLs)
{
    fs::create_directories(work + "/map met spatie");
    write(work + "/map met spatie/logo.png", TestImages::png(4, 3));
    write(work + "/a.png", TestImages::png(2, 2));
    // With an empty description the file name without its extension is used, here "a".
    auto image = WorkspaceImages::loadWorkspaceImage("/a.png", "", office);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->description, "a");
    // Built from the loaded bytes and not from the file on disk, so the expectation also holds if
    // loading changes the encoding.
    const std::string embedded = "data:image/png;base64," +
                                 DesktopCore::base64Encode({reinterpret_cast<const std::uint8_t*>(image->data.data()), image->data.size()});

    // Only a path that starts with a slash is taken as a workspace picture. Web addresses and the
    // relative "a.png" stay as written, and so does the text around a reference.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"geen afbeeldingen", "geen afbeeldingen"},
        {"voor ![](/a.png) na", "voor ![](" + embedded + ") na"},
        {"![Logo](/a.png)![x](https://example.org/x.png)", "![Logo](" + embedded + ")![x](https://example.org/x.png)"},
        {"![rel](a.png)", "![rel](a.png)"},
        // A bare path ends at any Unicode white space: with a no-break space or an ideographic
        // space in it, it is no reference at all and stays as written.
        {"![](/a\u00A0b.png)", "![](/a\u00A0b.png)"},
        {"![](/a\u3000b.png)", "![](/a\u3000b.png)"},
    };
    for (const auto& [markdown, expected] : cases) {
        SCOPED_TRACE(markdown);
        auto inlined = WorkspaceImages::inlineWorkspaceImages(markdown, office);
        ASSERT_TRUE(inlined) << inlined.error().message;
        EXPECT_EQ(*inlined, expected);
    }

    // The angle-bracket form and the percent-encoded bare form reach the same file.
    auto bracketed = WorkspaceImages::inlineWorkspaceImages("![](</map met spatie/logo.png>)", office);
    auto encoded = WorkspaceImages::inlineWorkspaceImages("![](/map%20met%20spatie/logo.png)", office);
    ASSERT_TRUE(bracketed && encoded);
    // Comparing the two results with each other shows that %20 is decoded to the space in the
    // folder name before the file is opened.
    EXPECT_EQ(*bracketed, *encoded);
    EXPECT_TRUE(bracketed->starts_with("![](data:image/png;base64,"));
}

TEST_F(WorkspaceImagesTest, APictureAboveFourMegabytesGoesInAsJPEG)
{
    // Transparent noise stays PNG when loaded, well above 4,000,000 bytes.
    write(work + "/ruis.png", TestImages::png(2000, 1200, true, true));
    auto loaded = WorkspaceImages::loadWorkspaceImage("/ruis.png", "", office);
    ASSERT_TRUE(loaded) << loaded.error().message;
    // These two assertions guard the premise: if the picture no longer loaded as a PNG of over
    // 4,000,000 bytes, the switch to JPEG below would not be tested.
    ASSERT_EQ(loaded->fileExtension, "png");
    ASSERT_GT(loaded->data.size(), 4'000'000u);

    auto inlined = WorkspaceImages::inlineWorkspaceImages("![Ruis](/ruis.png)", office);
    ASSERT_TRUE(inlined) << inlined.error().message;
    EXPECT_TRUE(inlined->starts_with("![Ruis](data:image/jpeg;base64,")) << inlined->substr(0, 40);
    // Base64 turns 3 bytes into 4 characters, so a PNG of 6,000,000 bytes would take 8,000,000.
    // The text must stay below that size, so the JPEG has to be the smaller of the two.
    EXPECT_LT(inlined->size(), loaded->data.size() * 4 / 3);
}

TEST_F(WorkspaceImagesTest, Refusals)
{
    write(work + "/a.png", TestImages::png(2, 2));
    write(outside + "/geheim.png", TestImages::png(2, 2));
    fs::create_symlink(outside + "/geheim.png", work + "/koppeling.png");
    write(work + "/kapot.png", "geen plaatje");
    {
        // Seeking to the limit and writing one byte makes the file exactly one byte too large
        // without writing the rest. The block closes the stream, so the full size is on disk
        // before the tests look.
        std::ofstream big(work + "/groot.png", std::ios::binary);
        big.seekp(WorkspaceImages::maxFileBytes);
        big.put('x');
    }
    std::string twenty, twentyOne;
    // Each reference counts, even to the same file: twenty times a.png is exactly at the limit and
    // is accepted at the end of this test.
    for (int i = 0; i < 20; ++i) twenty += "![](/a.png) ";
    twentyOne = twenty + "![](/ontbreekt.png)";

    const std::vector<std::pair<std::string, std::string>> cases = {
        // Counted before any file is opened: the missing 21st file is not what fails.
        {twentyOne, "Gebruik hooguit 20 afbeeldingen per document."},
        {"![](/ontbreekt.png)", "Bestand niet gevonden: /ontbreekt.png"},
        {"![](/koppeling.png)", "Bestandspad valt buiten de expliciet toegestane mappen."},
        {"![](/../outside/geheim.png)", "Het pad moet binnen de actieve werkmap blijven."},
        {"![](/groot.png)", "Afbeelding is groter dan 50 MB."},
    };
    for (const auto& [markdown, expected] : cases) {
        SCOPED_TRACE(expected);
        auto inlined = WorkspaceImages::inlineWorkspaceImages(markdown, office);
        ASSERT_FALSE(inlined);
        EXPECT_EQ(inlined.error().message, expected);
    }
    // The bytes are no picture in spite of the .png name. The test asks for a failure and leaves
    // its message open.
    EXPECT_FALSE(WorkspaceImages::inlineWorkspaceImages("![](/kapot.png)", office));
    EXPECT_TRUE(WorkspaceImages::inlineWorkspaceImages(twenty, office));
}

TEST(RequestMentionTests, Positions)
{
    struct Case {
        std::string request;
        std::string candidate;
        std::size_t expected;
    };
    // The position is where a matching word starts in the request: in "maak een grafiek van de
    // cijfers", "grafiek" starts at 9 and "cijfers" at 24. One matching word is enough, so the
    // absent "Gemiddelde" does no harm. Case is ignored, also for accented letters. Short words
    // such as "en" give no match, although "een" contains it.
    const std::vector<Case> cases = {
        {"", "cijfers", notMentioned},
        {"maak een grafiek van de cijfers", "Gemiddelde cijfers", 24},
        {"maak een grafiek van de cijfers", "Grafiek", 9},
        {"maak een grafiek", "de en of", notMentioned},
        {"ÉÉN Overzicht", "één", 0},
        // Positions count user-perceived characters, not bytes.
        {"👍🏽 é omzet", "Omzet", 4},
        {"Omzet per regio", "regio's omzet", 0},
        // Words are runs of whole characters: the vowel signs stay with their letters, so the
        // six-character word is searched by its stem of four, found after "احسب ".
        {"احسب مُعَدَّلات الطلاب", "مُعَدَّلات", 5},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.request + " / " + each.candidate);
        EXPECT_EQ(requestMentionPosition(each.request, each.candidate), each.expected);
    }
}
