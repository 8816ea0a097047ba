// The house style against korvane-backend over the REST client with the demo seed, as the board
// administrator: the organisation's record loads writable, a save writes only its changed keys, a
// key another administrator changed since the load refuses the save, and a school inherits the
// organisation's map but stays read-only while the organisation does not allow school branding.
// Logos: a locally served website is detected, an upload is kept, prepared and fetched back, and
// the logo functions refuse what is not the house style's.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Branding/BrandingModel.h"
#include "support/FakeOllamaServer.h"

#include "DesktopCore/Base64.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = BrandingMap;

// Runs the model's asynchronous calls to their end and checks what they did against the record
// read straight from the served Firestore. load, save and call go through the model and wait for
// its callback; stored and changeElsewhere pass it by, so a test can act as a second administrator
// or see what was really written. A target is a snapshot: one loaded before a write keeps the
// older values, which is what the save compares with, so tests load again after a change.
class BrandingEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The order matters: the model is opened on a signed-in session and loaded before a test asks
    // it for schools or targets. A fatal failure inside signIn would only leave signIn itself, so
    // the wrapper is needed to stop SetUp there too.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
    }

    // An empty school asks for the organisation's own target. The callback may come later, so its
    // result is parked in an optional while spinUntil waits for it.
    AdminResult<NativeAiPolicyTarget> load(const std::string& school = {})
    {
        std::optional<AdminResult<NativeAiPolicyTarget>> result;
        loadBrandingTarget(*model, school, [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // Without an answer the optional is still empty; an ordinary failure is returned instead
        // of reading it, so the caller's own checks go on working.
        return result ? std::move(*result) : AdminResult<NativeAiPolicyTarget>(std::unexpected(unavailableFailure()));
    }
    // A function that returns a value cannot use ASSERT, so a failed load is recorded and an empty
    // target handed back. A test that reads the target's data with at() should first assert on the
    // scope, or it throws.
    NativeAiPolicyTarget organisation()
    {
        auto target = load();
        EXPECT_TRUE(target) << (target ? "" : target.error().description);
        return target ? *target : NativeAiPolicyTarget{};
    }
    // False stands for a refused save as well as for a callback that never came. The second also
    // fails the expectation on spinUntil, so a test that expects a refusal cannot pass on a save
    // that hangs.
    bool save(const NativeAiPolicyTarget& target, const M& payload)
    {
        std::optional<bool> saved;
        saveBranding(*model, target, payload, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    // The path chooses the database: tenants/ documents are in the one without a name, others such
    // as scholen/ plus an id are in the one named demoschool. A missing document, a missing
    // branding field and a branding field that is no map all give an empty map.
    M stored(const std::string& path = "tenants/demoschool") const
    {
        auto database = path.starts_with("tenants/") ? served.local->firestore() : served.local->firestore("demoschool");
        auto snapshot = database->document(path).get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("branding");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : M{};
    }
    // The dotted path replaces one key inside the branding map. Writing the map as a whole would
    // drop its other keys, and the tests could no longer tell which of them a save had touched.
    void changeElsewhere(const std::string& key, AnyValue value)
    {
        ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update({{"branding." + key, std::move(value)}}));
    }

    // Works as load does: a reply that never comes is turned into a failure and also fails the
    // wait.
    AdminResult<M> call(const std::string& name, const NativeAiPolicyTarget& target, M payload)
    {
        std::optional<AdminResult<M>> reply;
        callBrandingFunction(*model, name, target, std::move(payload), [&](auto answered) { reply = std::move(answered); });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        return reply ? std::move(*reply) : AdminResult<M>(std::unexpected(unavailableFailure()));
    }
    // An absent key and a value that is no text both read as empty text, so a wrong reply fails
    // the comparison instead of throwing.
    static std::string text(const M& reply, const std::string& key)
    {
        const auto found = reply.find(key);
        return found != reply.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
    }
};

TEST_F(BrandingEndToEnd, ASaveWritesOnlyTheChangedKeys)
{
    // Loaded before the change to tertiaryColor below, so this target holds an out-of-date value
    // for a key the save leaves out.
    const auto target = organisation();
    ASSERT_EQ(target.scope, "tenant");
    EXPECT_EQ(target.sourceID, "demoschool");
    EXPECT_EQ(target.data.at("_nativeCanWriteModels").boolValue(), true);
    const auto seeded = targetBranding(target);
    EXPECT_EQ(seeded.at("primaryColor"), AnyValue("#2e7d32"));
    EXPECT_TRUE(parentBranding(target).empty());

    // Another administrator changes a key this save does not send: both changes survive.
    changeElsewhere("tertiaryColor", AnyValue("#004d40"));
    ASSERT_TRUE(save(target, {{"primaryColor", AnyValue("#6a1b9a")}, {"title", AnyValue("Demo Board")}})) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("BRANDING.SAVED"));
    // If the lookup found no words and gave the key back, both sides of the line above would be
    // the key and it would still pass; this line rules that out.
    EXPECT_NE(model->notice(), std::optional<std::string>("BRANDING.SAVED")) << "the words, not the key";
    EXPECT_FALSE(model->busy());
    // The whole map is compared, so a key that was lost, added or put back to its loaded value
    // fails as well as a wrong one.
    auto expected = seeded;
    expected.insert_or_assign("primaryColor", AnyValue("#6a1b9a"));
    expected.insert_or_assign("title", AnyValue("Demo Board"));
    expected.insert_or_assign("tertiaryColor", AnyValue("#004d40"));
    EXPECT_EQ(stored(), expected);

    // A reset sends the identity emptied; the organisation's permission stays as stored.
    changeElsewhere("allowSchoolBranding", AnyValue(true));
    // Needs a fresh load: the reset sends primaryColor, which the first target still holds as
    // #2e7d32 while #6a1b9a is stored by now.
    ASSERT_TRUE(save(organisation(), brandingResetPayload()));
    const auto reset = stored();
    // at() throws on a missing key, so this also proves that a reset stores empty text and does
    // not delete the key.
    for (const auto& field : brandingFieldTable()) EXPECT_EQ(reset.at(std::string(field.key)), AnyValue("")) << field.key;
    EXPECT_EQ(reset.at("logoCandidates"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(reset.at("allowSchoolBranding"), AnyValue(true));
}

TEST_F(BrandingEndToEnd, AKeyChangedElsewhereRefusesTheSaveAndWritesNothing)
{
    // theirs is read without a check in the loop, so a new case must give it a value.
    struct Case { const char* name; std::string key; std::optional<AnyValue> theirs; };
    const std::vector<Case> cases{
        {"a stored key changed", "primaryColor", AnyValue("#000000")},
        {"a key set that was absent at the load", "textColorLightTheme", AnyValue("#222222")},
    };
    // The rounds share one record: the second starts from what the first saved. That is why the
    // target is loaded inside the loop.
    for (const auto& c : cases) {
        const auto loaded = organisation();
        changeElsewhere(c.key, *c.theirs);
        // Taken after the other administrator's change, so a difference later on can only come
        // from the refused save.
        const auto before = stored();
        // Nobody else touched title, so it has no conflict of its own. That it is not stored
        // either shows the save is refused as a whole, not key by key.
        EXPECT_FALSE(save(loaded, {{c.key, AnyValue("#0d47a1")}, {"title", AnyValue("Mine")}})) << c.name;
        EXPECT_TRUE(model->error().has_value()) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
        // The same edits over a fresh load pass.
        EXPECT_TRUE(save(organisation(), {{c.key, AnyValue("#0d47a1")}})) << c.name;
        EXPECT_EQ(stored().at(c.key), AnyValue("#0d47a1")) << c.name;
    }
}

TEST_F(BrandingEndToEnd, InvalidPayloadsAndForgedTargetsAreRefusedBeforeAnyWrite)
{
    const auto target = organisation();
    const auto before = stored();
    struct Case { const char* name; M payload; };
    const std::vector<Case> cases{
        {"nothing changed", {}},
        {"a five-digit colour", {{"primaryColor", AnyValue("#12345")}}},
        {"an ftp web address", {{"websiteUrl", AnyValue("ftp://demoschool.test")}}},
        {"a key of another feature", {{"documentTemplates", AnyValue(AnyValue::Array{})}}},
    };
    // None of these may write, so a single comparison at the end covers the four payloads and the
    // two altered targets.
    for (const auto& c : cases) EXPECT_FALSE(save(target, c.payload)) << c.name;
    // A copy of a target that may be written, with one field altered and a valid payload. The
    // refusal therefore has to come from that field, not from the payload or the permission.
    auto forged = target;
    forged.sourceID = "default";
    EXPECT_FALSE(save(forged, {{"title", AnyValue("Taken over")}}));
    auto unwritable = target;
    unwritable.scope = "groep";
    EXPECT_FALSE(save(unwritable, {{"title", AnyValue("Taken over")}}));
    EXPECT_EQ(stored(), before);
}

TEST_F(BrandingEndToEnd, ASchoolInheritsTheOrganisationAndStaysReadOnlyWithoutPermission)
{
    // front() on an empty list is undefined, so the test has to stop here if the seed gives no
    // school.
    ASSERT_FALSE(model->schools().empty());
    const auto schoolID = model->schools().front().id;
    auto school = load(schoolID);
    // The text after an assertion is evaluated only when it fails, so error() is not called on a
    // target that loaded.
    ASSERT_TRUE(school) << school.error().description;
    EXPECT_EQ(school->scope, "school");
    EXPECT_EQ(school->sourceID, schoolID);
    EXPECT_EQ(parentBranding(*school).at("primaryColor"), AnyValue("#2e7d32"));
    EXPECT_EQ(school->data.at("_nativeCanWriteModels").boolValue(), false);
    const auto look = brandingAppearance(targetBranding(*school), parentBranding(*school), school->title, false);
    EXPECT_EQ(look.background, "#e8f5e9") << "the organisation's accent shows through";
    // A title on its own is a valid payload, so it is the missing permission that refuses it.
    EXPECT_FALSE(save(*school, {{"title", AnyValue("Ours")}}));
    EXPECT_TRUE(stored("scholen/" + schoolID).empty());
    // A school never carries the organisation's permission, and one outside the console's schools never loads.
    EXPECT_FALSE(save(*school, {{"allowSchoolBranding", AnyValue(true)}}));
    EXPECT_FALSE(load("unknown-school"));
}

// The signature and header of a picture with an alpha channel; the backend reads no further.
std::string pngHeader(std::uint32_t width, std::uint32_t height)
{
    // The length is given because the text holds zero bytes, at which the plain constructor would
    // stop: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width first, then height, each as four bytes with the highest first: 300 is 0x012c and
    // becomes 00 01 2c after one more 00.
    for (const auto side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((side >> shift) & 0xff);
    // Depth 8 and colour type 6, red, green, blue and alpha, are what later makes the prepared
    // logo count as transparent. Three zero settings and four zero checksum bytes complete the 9.
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    bytes += std::string("\0\0\0\0IDAT\0\0\0\0\0\0\0\0IEND", 20);
    return bytes;
}
// Goes by the size of the string, so the zero bytes of a picture are encoded too.
std::string base64(const std::string& bytes)
{
    return DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(BrandingEndToEnd, DetectionReadsTheWebsiteAndOffersAtMostFourOfItsLogos)
{
    // The fake server plays the website here; its json reply simply carries the text it is given,
    // first a page and in a later test a picture.
    TestSupport::FakeOllamaServer website;
    // Six pictures named as logos or icons, one of them twice, among pictures that are neither.
    website.script("", TestSupport::FakeOllamaReply::json(R"(<!doctype html><html><head>
        <title> Demoschool &amp; partners </title><meta name="theme-color" content="#1A237E">
        <link rel="icon" href="/favicon.png"><meta property="og:image" content="https://cdn.test/og.png">
        </head><body><img src="photo.jpg"><img class="site-logo" src="img/logo.svg"><img src='/img/logo.svg' alt="logo">
        <img src="//cdn.test/logo-wide.png"><img src="data:image/png;base64,AAAA" id="logo"><img src="logo-dark.webp"><img src="/logo-6.png">
        </body></html>)"));
    auto target = organisation();
    const auto reply = call("detecteerHuisstijlVanWebsite", target, {{"url", AnyValue(website.baseURL() + "/")}, {"language", AnyValue("en")}});
    ASSERT_TRUE(reply) << reply.error().description;
    // The blanks around the title are gone and &amp; is read as a plain ampersand; the colour
    // below comes back in lower case.
    EXPECT_EQ(text(*reply, "title"), "Demoschool & partners");
    EXPECT_EQ(text(*reply, "primaryColor"), "#1a237e");
    const auto base = website.baseURL();
    // The icon and the shared image come first, then the pictures in page order. img/logo.svg and
    // /img/logo.svg resolve to one address, //cdn.test takes the page's http, and the data:
    // picture is left out in spite of its id.
    const AnyValue::Array expected{AnyValue(base + "/favicon.png"), AnyValue("https://cdn.test/og.png"), AnyValue(base + "/img/logo.svg"),
                                   AnyValue("http://cdn.test/logo-wide.png"), AnyValue(base + "/logo-dark.webp"),
                                   AnyValue(base + "/logo-6.png")};
    EXPECT_EQ(reply->at("logoUrls"), AnyValue(expected));

    // The screen's working copy takes the first four; the one the list already holds only once.
    auto values = targetBranding(target);
    values.insert_or_assign("logoCandidates", AnyValue(AnyValue::Array{AnyValue(M{
        {"id", AnyValue(base + "/img/logo.svg")}, {"url", AnyValue(base + "/img/logo.svg")}, {"origin", AnyValue("existing")},
        {"treatment", AnyValue("original")}, {"warnings", AnyValue(AnyValue::Array{})}})}));
    applyLogoDetection(values, *reply);
    const auto list = logoCandidatesOf(values);
    // The first four of the six are the icon, the shared image, logo.svg and logo-wide. logo.svg
    // is in the list already, so one old and three new make 4, with logo-wide last.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(*list[3]["url"], AnyValue("http://cdn.test/logo-wide.png"));
    EXPECT_TRUE(save(target, {{"logoCandidates", AnyValue(list)}, {"title", values.at("title")}})) << model->error().value_or("");

    // A page that is not there, and an address of another scheme, fail as the backend says.
    EXPECT_FALSE(call("detecteerHuisstijlVanWebsite", organisation(), {{"url", AnyValue(base + "/gone")}}));
    EXPECT_FALSE(call("detecteerHuisstijlVanWebsite", organisation(), {{"url", AnyValue("ftp://demoschool.test")}}));
}

TEST_F(BrandingEndToEnd, AnUploadIsKeptPreparedAndFetchedBackAsTheHouseStylesOwn)
{
    const auto target = organisation();
    const auto picture = pngHeader(300, 40);
    const auto uploaded = call("uploadBrandingLogo", target, {{"variant", AnyValue("light")}, {"base64", AnyValue(base64(picture))}});
    ASSERT_TRUE(uploaded) << uploaded.error().description;
    const auto url = text(*uploaded, "url");
    EXPECT_TRUE(url.starts_with("https://")) << url;
    // The slashes of the storage path are written as %2F, since the path is one part of the
    // address.
    EXPECT_NE(url.find("tenantDocs%2Fdemoschool%2Fbranding%2F"), std::string::npos) << url;

    const auto prepared = call("prepareBrandingLogo", target, {{"url", AnyValue(url)}, {"origin", AnyValue("upload")}});
    ASSERT_TRUE(prepared) << prepared.error().description;
    const auto& candidates = *prepared->at("candidates").arrayValue();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(*candidates[0]["url"], AnyValue(url));
    EXPECT_EQ(*candidates[0]["transparent"], AnyValue(true));
    EXPECT_EQ(*candidates[0]["warnings"], AnyValue(AnyValue::Array{AnyValue("small")})) << "40 pixels high";

    const auto fetched = call("downloadBrandingLogo", target, {{"url", AnyValue(url)}});
    ASSERT_TRUE(fetched) << fetched.error().description;
    EXPECT_EQ(text(*fetched, "contentType"), "image/png");
    // Compares the bytes themselves, so a copy cut off at a zero byte would fail.
    EXPECT_EQ(decodedLogo(*fetched), picture);

    // The candidate and its slot save like any other key.
    auto values = targetBranding(target);
    // Edits values in place and returns the keys it changed. The payload is built from those
    // alone, so the save does not send keys the upload left as they were.
    auto changed = addUploadedLogo(values, url, "light");
    M payload;
    for (const auto& key : changed) payload.insert_or_assign(key, values.at(key));
    ASSERT_TRUE(save(target, payload)) << model->error().value_or("");
    EXPECT_EQ(stored().at("logoLightBackground"), AnyValue(url));

    struct Case { const char* name; std::string function; M payload; };
    // Each case breaks one rule. The one over 5 MiB starts with a valid header of 53 bytes and
    // comes to 5,242,933, so its size and not its kind is what refuses it.
    const std::vector<Case> refused{
        {"bytes that are no picture", "uploadBrandingLogo", {{"variant", AnyValue("light")}, {"base64", AnyValue(base64("<html>hello</html>"))}}},
        {"an empty file", "uploadBrandingLogo", {{"variant", AnyValue("dark")}, {"base64", AnyValue("")}}},
        {"a slot that does not exist", "uploadBrandingLogo", {{"variant", AnyValue("both")}, {"base64", AnyValue(base64(picture))}}},
        {"over 5 MiB", "uploadBrandingLogo", {{"variant", AnyValue("light")}, {"base64", AnyValue(base64(picture + std::string(5'242'880, 'x')))}}},
        {"another tenant's kept logo", "downloadBrandingLogo",
         {{"url", AnyValue("https://firebasestorage.googleapis.com/v0/b/korvane-branding/o/tenantDocs%2Fother%2Fbranding%2Fa.png?alt=media")}}},
        {"a way out of the folder", "downloadBrandingLogo",
         {{"url", AnyValue("https://firebasestorage.googleapis.com/v0/b/korvane-branding/o/tenantDocs%2Fdemoschool%2Fbranding%2F..%2F..%2Fx?alt=media")}}},
    };
    for (const auto& c : refused) EXPECT_FALSE(call(c.function, target, c.payload)) << c.name;
    // A function outside the four, or a target the console may not change, never reaches the backend.
    EXPECT_FALSE(call("analyseerWordTemplate", target, {}));
    auto school = load(model->schools().front().id);
    ASSERT_TRUE(school);
    // The same picture and slot were accepted for the organisation above, so the refusal is down
    // to the school's target.
    EXPECT_FALSE(call("uploadBrandingLogo", *school, {{"variant", AnyValue("light")}, {"base64", AnyValue(base64(picture))}}));
}

TEST_F(BrandingEndToEnd, AWebsitesLogoIsCopiedIntoTheHouseStyleWhenPrepared)
{
    TestSupport::FakeOllamaServer website;
    const auto picture = pngHeader(512, 256);
    website.script("logo.png", TestSupport::FakeOllamaReply::json(picture));
    const auto target = organisation();
    const auto source = website.baseURL() + "/logo.png";
    const auto prepared = call("prepareBrandingLogo", target, {{"url", AnyValue(source)}, {"origin", AnyValue("website")}});
    ASSERT_TRUE(prepared) << prepared.error().description;
    // The first candidate is the picture as it came from the website: sourceUrl remembers where it
    // was found and url points to the copy that was kept.
    const auto& original = prepared->at("candidates").arrayValue()->front();
    EXPECT_EQ(*original["sourceUrl"], AnyValue(source));
    EXPECT_EQ(*original["origin"], AnyValue("website"));
    // 256 pixels high brings no warning, where the upload of 40 was called small.
    EXPECT_EQ(*original["warnings"], AnyValue(AnyValue::Array{}));
    const auto kept = original["url"]->stringValue();
    ASSERT_TRUE(kept);
    EXPECT_NE(*kept, source);
    // The copy stays when the website drops its picture.
    website.script("logo.png", TestSupport::FakeOllamaReply::json("", 404));
    const auto fetched = call("downloadBrandingLogo", target, {{"url", AnyValue(*kept)}});
    ASSERT_TRUE(fetched) << fetched.error().description;
    EXPECT_EQ(decodedLogo(*fetched), picture);
    EXPECT_FALSE(call("downloadBrandingLogo", target, {{"url", AnyValue(source)}}));
}

} // namespace
} // namespace Korvane::Admin
