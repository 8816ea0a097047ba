/*
 * Feeds tables of inputs to four functions and compares each answer with the expected one: whether
 * a video record is valid, whether a media file sits in an allowed folder, whether an absolute
 * path is acceptable, and which identifier a YouTube link holds. The record test builds each input
 * by changing a copy of one valid record; the others pass the row's text, parsed from JSON for the
 * folder rows. The tests change no shared state, so their order does not matter. Table rows stream
 * their name or input into the check, so a failure tells which row broke while the loop carries
 * on.
 */
#include "Korvane/Video/VideoPlatformLink.h"
#include "Korvane/Video/VideoRecord.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

using TestSupport::parsedAnyValue;

// Baseline for the validity rows. It has to stay valid by itself, because a row that expects a
// refusal proves something only if its own change causes it.
const AnyValue::Map validVideo{{"titel", "Welkom"}, {"visibility", "public"}, {"_nativeStatus", "draft"}, {"order", 0}};

TEST(VideoRecord, Validity)
{
    // The bad form has an empty page list; the good one has a single page with one text element.
    const AnyValue badForm = parsedAnyValue(R"({"pages":[]})");
    const AnyValue goodForm = parsedAnyValue(R"({"pages":[{"elements":[{"type":"text","name":"a","title":"T"}]}]})");
    struct Case {
        std::string_view name;
        // A value adds or replaces the key; nullopt removes it from the record.
        std::vector<std::pair<std::string, std::optional<AnyValue>>> changes;
        bool valid;
        // Off in one row only, which repeats the record of the "bad processing form" row and turns
        // the answer from false to true.
        bool checkForm = true;
    };
    // Several rows sit in pairs on either side of a limit: order 9e15 passes while the integer one
    // above it fails, 2.0 counts as whole while 1.5 does not, and 100,000 bytes of text pass while
    // 100,001 fail. The link and the form matter only while their flag is true. Translations of an
    // unexpected shape are accepted, but a "default" entry or an overlong text inside a proper map
    // is not.
    const std::vector<Case> cases = {
        {"valid", {}, true},
        {"unknown key", {{"kleur", AnyValue("rood")}}, false},
        {"blank title", {{"titel", AnyValue(" \n")}}, false},
        {"no visibility", {{"visibility", std::nullopt}}, false},
        {"visibility with capital", {{"visibility", AnyValue("Public")}}, false},
        {"e-learning", {{"visibility", AnyValue("e-learning")}}, true},
        {"no status", {{"_nativeStatus", std::nullopt}}, false},
        {"order 1.5", {{"order", AnyValue(1.5)}}, false},
        {"order true", {{"order", AnyValue(true)}}, false},
        {"order as text", {{"order", AnyValue("3")}}, false},
        {"order above 9e15", {{"order", AnyValue(std::int64_t{9'000'000'000'000'001})}}, false},
        {"order 9e15", {{"order", AnyValue(9e15)}}, true},
        {"order -7", {{"order", AnyValue(-7)}}, true},
        {"order 2.0", {{"order", AnyValue(2.0)}}, true},
        {"no order", {{"order", std::nullopt}}, false},
        {"text of 100,001 bytes", {{"beschrijving", AnyValue(std::string(100'001, 'a'))}}, false},
        {"text of 100,000 bytes", {{"beschrijving", AnyValue(std::string(100'000, 'a'))}}, true},
        {"external http link", {{"isExterneLink", AnyValue(true)}, {"link", AnyValue("http://x.nl/v")}}, false},
        {"external link with user",
         {{"isExterneLink", AnyValue(true)}, {"link", AnyValue("https://u:p@x.nl/v")}},
         false},
        {"external without link", {{"isExterneLink", AnyValue(true)}}, false},
        {"external https link", {{"isExterneLink", AnyValue(true)}, {"link", AnyValue("https://x.nl/v")}}, true},
        {"link unchecked when not external", {{"isExterneLink", AnyValue(false)}, {"link", AnyValue("kapot")}}, true},
        {"bad processing form", {{"heeftVerwerking", AnyValue(true)}, {"verwerking", badForm}}, false},
        {"missing processing form", {{"heeftVerwerking", AnyValue(true)}}, false},
        {"bad form not checked", {{"heeftVerwerking", AnyValue(true)}, {"verwerking", badForm}}, true, false},
        {"good processing form", {{"heeftVerwerking", AnyValue(true)}, {"verwerking", goodForm}}, true},
        {"translation for default", {{"translations", parsedAnyValue(R"({"default":{"titel":"x"}})")}}, false},
        {"translation for English", {{"translations", parsedAnyValue(R"({"en":{"titel":"x"}})")}}, true},
        {"translation too long",
         {{"translations", AnyValue::map({{"en", AnyValue::map({{"titel", std::string(100'001, 'a')}})}})}},
         false},
        {"translations as a list", {{"translations", parsedAnyValue(R"([1,2])")}}, true},
        {"translations not all maps", {{"translations", parsedAnyValue(R"({"xx":1})")}}, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one row's changes out of the next.
        AnyValue::Map record = validVideo;
        // A plain insert would leave an existing key such as order at 0, so the row would test the
        // baseline instead of its change.
        for (const auto& [key, value] : c.changes) {
            if (value)
                record.insert_or_assign(key, *value);
            else
                record.erase(key);
        }
        EXPECT_EQ(isValidVideoRecord(record, c.checkForm), c.valid) << c.name;
    }
    // Pins the number of known keys, so adding or removing one means updating this figure too.
    EXPECT_EQ(videoRecordKeys().size(), 27u);
    const auto beheer = std::ranges::find(videoCategoryLabelKeys, std::string_view("beheer"), &std::pair<std::string_view, std::string_view>::first);
    // Stops the test here when the key is absent, since the next line dereferences the iterator.
    ASSERT_NE(beheer, videoCategoryLabelKeys.end());
    EXPECT_EQ(beheer->second, "ADMIN.VIDEOS.CATEGORIES.BEHEER");
}

TEST(MediaFiles, AllowedFolders)
{
    struct Case {
        std::string_view name, record;
        bool allowed;
    };
    // A storagePath that is missing or not text falls back to the media folder, yet an empty text
    // is refused. The t10 row guards the closing slash of the tenant folder: a bare prefix
    // comparison with tenantDocs/t1 would let tenantDocs/t10/ through. In the backslash row JSON
    // turns the pair into a single backslash.
    const std::vector<Case> cases = {
        {"no folder: media folder", R"({"file":"a.png"})", true},
        {"file with slash", R"({"file":"x/a.png"})", false},
        {"file with backslash", R"({"file":"x\\a.png"})", false},
        {"empty file", R"({"file":""})", false},
        {"file as number", R"({"file":3})", false},
        {"empty folder", R"({"file":"a.png","storagePath":""})", false},
        {"folder not text: media folder", R"({"file":"a.png","storagePath":4})", true},
        {"media folder without slash", R"({"file":"a.png","storagePath":"flamelink/media"})", true},
        {"own tenant", R"({"file":"a.png","storagePath":"tenantDocs/t1/files/"})", true},
        {"other tenant", R"({"file":"a.png","storagePath":"tenantDocs/t2/files/"})", false},
        {"tenant prefix of another", R"({"file":"a.png","storagePath":"tenantDocs/t10/"})", false},
        {"public folder", R"({"file":"a.png","storagePath":"openbaar/x"})", true},
        {"dot-dot", R"({"file":"a.png","storagePath":"flamelink/media/../../tenantDocs/t2"})", false},
        {"leading slash", R"({"file":"a.png","storagePath":"/flamelink/media/"})", false},
        {"double slash", R"({"file":"a.png","storagePath":"flamelink//media/"})", false},
        {"other folder", R"({"file":"a.png","storagePath":"private/"})", false},
        {"file named ..", R"({"file":"..","storagePath":"openbaar/"})", false},
    };
    // Every row must be a JSON object, because the map is dereferenced unchecked.
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedMediaFile(*parsedAnyValue(c.record).mapValue(), "t1"), c.allowed) << c.name;
}

TEST(MediaFiles, SafeAbsolutePaths)
{
    struct Case {
        // Owns its text because two rows build theirs at run time; a string_view would dangle once
        // the table is made.
        std::string path;
        bool safe;
    };
    // The limit counts the leading slash: 1 + 999 = 1,000 characters pass, 1,001 fail. Doubled and
    // trailing slashes are fine here, unlike the doubled slash in a storagePath. Only whole
    // segments of one or two dots are refused, so "..x" is an ordinary name.
    const std::vector<Case> cases = {
        {"/", true},
        {"/data//lessen/", true},
        {"data/lessen", false},
        {"/data/./x", false},
        {"/data/../x", false},
        {"/data/\tx", false},
        {"/data\\x", false},
        {"/data/..x", true},
        {"/" + std::string(999, 'a'), true},
        {"/" + std::string(1000, 'a'), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSafeAbsolutePath(c.path), c.safe) << c.path;
}

TEST(MediaFiles, YouTubeVideoIdentifiers)
{
    struct Case {
        std::string_view link;
        std::optional<std::string> id;
    };
    // An identifier has eleven characters, so the ten-character row yields nothing. With two v
    // parameters the first wins, wherever it stands in the query. The host is matched without
    // regard to case, and an explicit port is accepted only when it is 443.
    const std::vector<Case> cases = {
        {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXc", std::nullopt},
        {"https://youtu.be/dQw4w9WgXcQ/extra", std::nullopt},
        {"https://www.youtube.com/watch?t=10&v=dQw4w9WgXcQ&v=aaaaaaaaaaa", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://YOUTUBE.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/live/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch", std::nullopt},
        {"https://www.youtube.com/watch?v", std::nullopt},
        {"https://www.youtube.com/channel/dQw4w9WgXcQ", std::nullopt},
        {"https://www.youtube.com:8443/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://www.youtube.com:443/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"http://www.youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://user@youtu.be/dQw4w9WgXcQ", std::nullopt},
        {"https://music.youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://www.youtube.com/watch?v=dQw4w9WgX!Q", std::nullopt},
        {"youtu.be/dQw4w9WgXcQ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(youTubeVideoID(c.link), c.id) << c.link;
}

} // namespace
} // namespace Korvane
