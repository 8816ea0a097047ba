// The news record's rules as tables: which stored items are live, which payloads may be saved,
// the four date forms, public pictures, mailing labels and the reading of a stored item.

#include "Korvane/Admin/Content/News/NewsRecords.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;

// Checks the news record's rules as plain functions on records, without a backend or a session.
// The helpers build records that are accepted as they stand, and a table then changes one thing
// per entry, so a wrong outcome points to one rule. Expected days are built as midnight in the
// machine's own time zone, because a date without a time is read as a local day; the tables
// therefore hold in whatever zone they run. The last case joins the rules up by reading stored
// items back into payloads.
Timestamp localDay(int year, int month, int day)
{
    return Timestamp{QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch(), 0};
}

// A record with nothing but its metadata, enough for the rule on live items. Only the status and
// the locale vary.
Record meta(std::string status, std::string locale = "default")
{
    return Record{{"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "nieuws"}, {"locale", locale}, {"status", status}})}};
}

TEST(NewsRecord, LiveItemsArePublishedDraftOrReviewInTheDefaultLocale)
{
    EXPECT_TRUE(isLiveNewsRecord(meta("publish")));
    EXPECT_TRUE(isLiveNewsRecord(meta("draft")));
    EXPECT_TRUE(isLiveNewsRecord(meta("review")));
    EXPECT_FALSE(isLiveNewsRecord(meta("archived")));
    // A published status is not enough: the item must also be in the default locale.
    EXPECT_FALSE(isLiveNewsRecord(meta("publish", "demoschool")));
    Record noStatus{{"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "nieuws"}, {"locale", "default"}})}};
    EXPECT_FALSE(isLiveNewsRecord(noStatus));
    // Metadata that is text instead of a map has no status to read, so the item is not live.
    EXPECT_FALSE(isLiveNewsRecord(Record{{"_fl_meta_", "publish"}}));
    EXPECT_FALSE(isLiveNewsRecord({}));
}

// Holds what a payload needs to be accepted and leaves out optional parts such as translations.
// The first entry of the table confirms that it is valid, so a refusal further on comes from that
// entry's change.
Record validPayload()
{
    return Record{{"titel", "Open dag"}, {"korteBeschrijving", "Kom langs"}, {"beschrijving", "Iedereen is welkom."},
                  {"categorie", "Nieuws"}, {"order", 3}, {"datum", localDay(2025, 3, 5)}, {"beeld", "foto-1"},
                  {"linkType", "none"}, {"_nativeStatus", "publish"}};
}

TEST(NewsRecord, PayloadChecks)
{
    using Change = std::function<void(Record&)>;
    // A text of exactly 100,000 characters is still accepted; the last entry adds one more and is
    // refused. Two entries capture this string by reference, so it must outlive the table.
    const std::string limit(100'000, 'a');
    const struct {
        const char* what;
        Change change;
        bool valid;
    } cases[] = {
        {"the valid payload", [](Record&) {}, true},
        {"title of spaces", [](Record& p) { p["titel"] = "  \n "; }, false},
        {"title of no-break spaces", [](Record& p) { p["titel"] = "\u00a0\u2003"; }, false},
        {"no description", [](Record& p) { p.erase("beschrijving"); }, false},
        {"unknown category", [](Record& p) { p["categorie"] = "nieuws"; }, false},
        {"order as text", [](Record& p) { p["order"] = "3"; }, false},
        {"largest order", [](Record& p) { p["order"] = std::int64_t{9'000'000'000'000'000}; }, true},
        {"order beyond", [](Record& p) { p["order"] = std::int64_t{9'000'000'000'000'001}; }, false},
        {"date as text", [](Record& p) { p["datum"] = "5 mrt 2025"; }, false},
        {"no picture", [](Record& p) { p["beeld"] = ""; }, false},
        {"no link type", [](Record& p) { p.erase("linkType"); }, false},
        {"review status", [](Record& p) { p["_nativeStatus"] = "review"; }, false},
        {"external HTTPS in capitals", [](Record& p) { p["linkType"] = "external"; p["link"] = "HTTPS://korvane.test/a"; }, true},
        {"external without host", [](Record& p) { p["linkType"] = "external"; p["link"] = "https://"; }, false},
        {"external ftp", [](Record& p) { p["linkType"] = "external"; p["link"] = "ftp://korvane.test"; }, false},
        {"sidebar path", [](Record& p) { p["linkType"] = "sidebar"; p["link"] = "/auth/documentatie"; }, true},
        {"sidebar double slash", [](Record& p) { p["linkType"] = "sidebar"; p["link"] = "//evil.test"; }, false},
        {"sidebar without slash", [](Record& p) { p["linkType"] = "sidebar"; p["link"] = "auth"; }, false},
        {"video without reference", [](Record& p) { p["linkType"] = "video"; p["videoReference"] = ""; }, false},
        {"video with reference", [](Record& p) { p["linkType"] = "video"; p["videoReference"] = "video-01"; }, true},
        {"translation nl", [](Record& p) { p["translations"] = AnyValue::map({{"nl", AnyValue::map({{"titel", "x"}})}}); }, true},
        {"translation of link", [](Record& p) { p["translations"] = AnyValue::map({{"en", AnyValue::map({{"link", "x"}})}}); }, false},
        {"translation language unknown", [](Record& p) { p["translations"] = AnyValue::map({{"xx", AnyValue::map({})}}); }, false},
        {"text at the limit", [&](Record& p) { p["afsluiting"] = limit; }, true},
        {"text beyond the limit", [&](Record& p) { p["afsluiting"] = limit + "b"; }, false},
    };
    for (const auto& entry : cases) {
        // A fresh payload for each entry, so that one change does not carry over into the next.
        auto payload = validPayload();
        entry.change(payload);
        EXPECT_EQ(isValidNewsPayload(payload), entry.valid) << entry.what;
    }
}

TEST(NewsRecord, DatesReadInFourFormsAndWriteBackAsTheSameDay)
{
    // The forms are a day with a short Dutch month, a day as year-month-day, a moment with a time
    // zone, and a timestamp. Impossible days are refused and not rolled over, so 31 feb does not
    // become 3 mrt. A moment keeps its time: 10:00Z and 11:00+01:00 both give 1741168800. Without
    // a zone, or with a fraction of a second, it is not read at all.
    const struct {
        AnyValue value;
        std::optional<Timestamp> day;
    } cases[] = {
        {"5 MRT 2025", localDay(2025, 3, 5)},
        {"05 mrt 2025", localDay(2025, 3, 5)},
        {"  9   okt 2025 ", localDay(2025, 10, 9)},
        {"31 feb 2025", std::nullopt},
        {"5 maart 2025", std::nullopt},
        {"5 mrt 1899", std::nullopt},
        {"2025-03-05", localDay(2025, 3, 5)},
        {"2025-02-30", std::nullopt},
        {"2025-03-05T10:00:00Z", Timestamp{1741168800, 0}},
        {"2025-03-05T11:00:00+01:00", Timestamp{1741168800, 0}},
        {"2025-03-05T10:00:00", std::nullopt},
        {"2025-03-05T10:00:00.250Z", std::nullopt},
        {"2025-03-05T11:00:00.5+01:00", std::nullopt},
        {AnyValue(Timestamp{42, 0}), Timestamp{42, 0}},
        {AnyValue(20250305), std::nullopt},
        {AnyValue(nullptr), std::nullopt},
    };
    for (const auto& entry : cases) EXPECT_EQ(newsDateFromValue(&entry.value), entry.day) << entry.value.describe();

    // The text has no leading zero and a month in lower case, and it must read back as the very
    // timestamp it was made from. That works because these timestamps are local midnights, which
    // is all the text can express.
    for (const auto& [day, text] : {std::pair{localDay(2026, 1, 1), "1 jan 2026"}, {localDay(2025, 10, 9), "9 okt 2025"},
                                    {localDay(2024, 12, 31), "31 dec 2024"}}) {
        EXPECT_EQ(newsDateText(day), text);
        // The reader takes a pointer, so the value needs a name of its own.
        const AnyValue written(newsDateText(day));
        EXPECT_EQ(newsDateFromValue(&written), day) << text;
    }
}

TEST(NewsRecord, PublicPicturesAndMailingLabels)
{
    const Record picture{{"isOpenbaar", true}, {"type", "images"}, {"storagePath", "openbaar/native-news/a.png"}, {"file", "a.png"},
                         {"_fl_meta_", AnyValue::map({{"locale", "default"}})}};
    EXPECT_TRUE(isPublicImageRecord(picture));
    // One field is changed at a time. The folder must not be left by way of "..", the file must be
    // a bare name without a slash of either kind, and the public flag must be a real boolean, so
    // the text "true" does not count.
    const std::pair<std::string, AnyValue> refusals[] = {
        {"storagePath", "openbaar/../private/a.png"}, {"file", "a/b.png"}, {"file", "a\\b.png"}, {"file", ""},
        {"isOpenbaar", "true"}, {"type", "files"}, {"_fl_meta_", AnyValue::map({{"locale", "demoschool"}})}};
    for (const auto& [key, value] : refusals) {
        auto changed = picture;
        changed[key] = value;
        EXPECT_FALSE(isPublicImageRecord(changed)) << key << " " << value.describe();
    }

    // The state is matched exactly, capitals included: "verzonden" is sent, but "Verzonden" falls
    // back to not sent, as does a value that is not text.
    const std::pair<AnyValue, std::string_view> labels[] = {
        {"verzonden", "ADMIN.ADMIN_NEWS.EMAILS_WERE_SENT"}, {"test_verzonden", "ADMIN.ADMIN_NEWS.TEST_EMAILS_WERE_SENT"},
        {"error", "ADMIN.ADMIN_NEWS.UNKNOWN_EMAIL_SEND_ERROR"}, {"testen", "ADMIN.ADMIN_NEWS.TEST_SEND"},
        {"verzenden", "ADMIN.ADMIN_NEWS.FINAL_SEND"}, {"geen", "ADMIN.ADMIN_NEWS.NOT_SENT"},
        {"Verzonden", "ADMIN.ADMIN_NEWS.NOT_SENT"}, {AnyValue(3), "ADMIN.ADMIN_NEWS.NOT_SENT"}};
    for (const auto& [state, key] : labels) EXPECT_EQ(newsSendStateLabel(&state), key) << state.describe();
    // An item without the field gives a null pointer, which reads as not sent.
    EXPECT_EQ(newsSendStateLabel(nullptr), "ADMIN.ADMIN_NEWS.NOT_SENT");
}

TEST(NewsRecord, AStoredItemBecomesAPayload)
{
    const Timestamp now{1'800'000'000, 0};
    const auto fresh = newsPayloadFromDocument({}, now);
    ASSERT_TRUE(fresh);
    // For an empty document the date is the moment passed in, kept as a timestamp.
    EXPECT_EQ(fresh->at("datum"), AnyValue(now));
    EXPECT_EQ(fresh->at("categorie"), AnyValue("Nieuws"));
    EXPECT_EQ(fresh->at("_nativeStatus"), AnyValue("publish"));
    EXPECT_EQ(fresh->at("linkType"), AnyValue("none"));

    auto stored = meta("review");
    stored["datum"] = "5 mrt 2025";
    stored["titel"] = "Open dag";
    // The payload wants only the last part of the reference's path: "bestanden/foto-1" becomes
    // "foto-1".
    stored["beeld"] = AnyValue::array({AnyValue(DesktopCore::DocumentReference{"(default)", "bestanden/foto-1"})});
    const auto read = newsPayloadFromDocument(stored, now);
    ASSERT_TRUE(read);
    // A payload knows no review status, so saving such an item back would store it as one of the
    // statuses it does know.
    EXPECT_EQ(read->at("_nativeStatus"), AnyValue("draft")) << "review comes back as draft";
    EXPECT_EQ(read->at("beeld"), AnyValue("foto-1"));
    EXPECT_EQ(read->at("datum"), AnyValue(localDay(2025, 3, 5)));
    // A text the stored item lacks is read as an empty one, so the payload has the key anyway.
    EXPECT_EQ(read->at("subtitel"), AnyValue(""));

    // The link itself is looked at first: when it is empty the type is "none", even with the
    // external flag set. Otherwise the flag decides, and an item without the flag counts as having
    // a sidebar link.
    const struct {
        const char* link;
        std::optional<bool> external;
        const char* type;
    } links[] = {{"", true, "none"}, {"https://a.test", true, "external"}, {"/auth", false, "sidebar"}, {"/auth", std::nullopt, "sidebar"}};
    for (const auto& entry : links) {
        auto item = stored;
        item["link"] = entry.link;
        // Without a value the key stays out of the item altogether, which is not the same as
        // storing false.
        if (entry.external) item["externeLink"] = *entry.external;
        EXPECT_EQ(newsPayloadFromDocument(item, now)->at("linkType"), AnyValue(entry.type)) << entry.link;
    }

    // A stray non-text tag does not cost the other tags; a picture held as a map with its "id" is kept.
    auto older = stored;
    // The number 5 is dropped and "ouders" stays; the item as a whole is still read.
    older["tags"] = AnyValue::array({AnyValue("ouders"), AnyValue(std::int64_t{5})});
    older["beeld"] = AnyValue::array({AnyValue::map({{"id", AnyValue("foto-2")}})});
    const auto kept = newsPayloadFromDocument(older, now);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->at("tags"), AnyValue::array({AnyValue("ouders")}));
    EXPECT_EQ(kept->at("beeld"), AnyValue("foto-2"));

    // The current time stands in for the date of an empty document only. Here it must not replace
    // a date that cannot be read, since a later save would then overwrite the stored one, so no
    // payload is given at all.
    stored["datum"] = "2025-03-05T10:00:00.250Z";
    EXPECT_EQ(newsPayloadFromDocument(stored, now), std::nullopt) << "a date with a fraction of a second is none of the four forms";
    stored["datum"] = "31 feb 2025";
    EXPECT_EQ(newsPayloadFromDocument(stored, now), std::nullopt) << "an existing item without a readable date";
}

} // namespace
} // namespace Korvane::Admin
