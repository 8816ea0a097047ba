// The admin model's news operations against korvane-backend over the REST client with the demo
// seed: the super administrator's live list, saves and actions, and the refusals around them.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Content/News/NewsAdmin.h"
#include "Korvane/Backend/BackendCallable.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/VideoContentFunctions.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs the admin model's news functions through a REST client and checks the outcome in the same
// backend's store. Two paths run side by side: the model's scope goes through the client and the
// backend's rules, while served.local reaches the store directly, to play a change made elsewhere
// or to read back what was written. The session starts before each case, then an account signs in,
// and only then is a model built on the session's context. Cases that need a backend function
// register it, or a scripted one in its place, before the call that uses it.
class NewsEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // Sign-in alone: a case that needs a function registers it.
    void serveFunctions() override {}
    // A fatal assertion leaves only the function it stands in, so the wrapper is needed to stop
    // the case when the session fails to start. Signing in is left to the cases because they use
    // different accounts.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startSession()); }
    // Signing in has to come first: the model is built on the context of the session as it stands
    // after the sign-in.
    std::unique_ptr<NativeAdminModel> superModel()
    {
        signIn(AdminTesting::platformStaff);
        return std::make_unique<NativeAdminModel>(*session->context(), services());
    }
    // Counts the runs queued for one item. The query selects on the item's id alone and the
    // workflow's name is compared here, so a run of another workflow for the same item does not
    // count. A query that fails counts as 0.
    std::size_t linkedInRuns(const std::string& id) const
    {
        const auto runs = served.local->firestore()->collection("werkstroomRuns")
                              .where("docId", CloudBackend::FilterOperator::equal, AnyValue(id)).get();
        if (!runs) return 0;
        return static_cast<std::size_t>(std::ranges::count_if(runs->documents, [](const auto& run) {
            // The field may be absent or hold something other than text; both are checked before
            // the comparison, and such a run is passed over.
            const auto* workflow = run.get("workflow");
            return workflow && workflow->stringValue() && *workflow->stringValue() == "newsLinkedInPublish";
        }));
    }
    // Calls the workflow function directly, past publishNewsToLinkedIn and its own checks, so that
    // the answer is the backend's. An empty result means the call was accepted; otherwise it holds
    // the code of the refusal.
    std::optional<CloudBackend::StatusCode> workflowRefusal(AnyValue::Map payload) const
    {
        auto reply = BackendCallable(rest->functions("europe-west1"), "triggerN8nWorkflow")
                         .call(AnyValue::map({{"workflow", AnyValue("newsLinkedInPublish")}, {"payload", AnyValue(std::move(payload))}}));
        if (reply) return std::nullopt;
        return reply.error().code;
    }
    // Reads the item from the store itself, not through the signed-in account. The record is
    // returned by value, so a later write does not alter a copy a case has kept.
    Record stored(const std::string& id) const { return served.local->firestore()->document("nieuws/" + id).get()->data(); }
    // Finds a record by its id. A function that returns a value cannot use a fatal assertion, so a
    // missing id is recorded as a failure and an empty record goes back to the caller.
    AdminManagedRecord listed(const std::vector<AdminManagedRecord>& records, const std::string& id) const
    {
        for (const auto& record : records)
            if (record.id == id) return record;
        ADD_FAILURE() << id << " not listed";
        return {};
    }
};

// A complete payload for a new item: the defaults for an empty document, with the texts and the
// picture filled in. The date is fixed at 1741132800, midnight UTC on 5 March 2025, so that the
// stored date can be predicted.
Record newPayload()
{
    auto payload = *newsPayloadFromDocument({}, DesktopCore::Timestamp{1'741'132'800, 0});
    payload["titel"] = "Open dag";
    payload["korteBeschrijving"] = "Kom langs op de open dag.";
    payload["beschrijving"] = "Iedereen is **welkom**.";
    payload["beeld"] = "nieuws-openbaar-2";
    // Deliberately unlike the order a new item gets, so a case can tell that creating an item
    // works out its own place and ignores this number.
    payload["order"] = 500;
    return payload;
}

TEST_F(NewsEndToEnd, TheSuperAdministratorListsLiveNewsAndSeesServerChangesLive)
{
    auto model = superModel();
    ASSERT_TRUE(model->isSuperAdmin());
    const auto news = loadNews(*model->scope());
    ASSERT_TRUE(news) << news.error().description;
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(news->size(), 14u) << "thirteen published items and one in review";
    EXPECT_EQ(news->front().id, "bericht-review") << "ascending by order";

    // Declared before the registration, so the list the callback writes to is destroyed after it.
    std::vector<std::vector<AdminManagedRecord>> deliveries;
    auto registration = listenNews(*model, [&](AdminResult<std::vector<AdminManagedRecord>> records) {
        // Inside the callback a failed assertion ends only this delivery; the case itself goes on
        // and then fails at the wait below.
        ASSERT_TRUE(records) << records.error().description;
        deliveries.push_back(*records);
    });
    ASSERT_TRUE(registration);
    // The first delivery must be in before the server changes anything. Otherwise the change could
    // already be part of the first list and would prove nothing about live updates.
    ASSERT_TRUE(spinUntil([&] { return !deliveries.empty(); }));
    // Written straight to the store, so the model has no part in the change and can learn of it
    // only through its listener.
    ASSERT_TRUE(served.local->firestore()->document("nieuws/bericht-02").update(Record{{"titel", AnyValue("Ouderavond verplaatst")}}));
    // Looks at the newest delivery, since the change may take more than one to arrive. The lookup
    // runs on each poll and records a failure if the item is missing from that delivery.
    ASSERT_TRUE(spinUntil([&] {
        return !deliveries.empty() && listed(deliveries.back(), "bericht-02").data.at("titel") == AnyValue("Ouderavond verplaatst");
    })) << "a change on the server reaches the open list";
    // An item leaving the live states leaves the list.
    ASSERT_TRUE(served.local->firestore()->document("nieuws/bericht-03").update(Record{{"_fl_meta_.status", AnyValue("archived")}}));
    // Of the 14 items one is now archived, which leaves 13. The earlier waits have already made
    // sure that there is a last delivery to look at.
    ASSERT_TRUE(spinUntil([&] { return deliveries.back().size() == 13u; }));
}

TEST_F(NewsEndToEnd, SavesCreateBeforeTheFirstItemAndRefuseStaleOrMailingItems)
{
    auto model = superModel();
    const auto& scope = *model->scope();
    // No original record means that a new item is created; an edit passes the record it was read
    // from.
    const auto saved = saveNews(scope, "open-dag", std::nullopt, newPayload());
    ASSERT_TRUE(saved) << saved.error().description;
    auto created = stored("open-dag");
    EXPECT_EQ(created.at("order"), AnyValue(-1)) << "the lowest order (the review item's 0) minus one, not the form's";
    // The form holds a timestamp, but the stored date is the text made from it.
    EXPECT_EQ(created.at("datum"), AnyValue(newsDateText(DesktopCore::Timestamp{1'741'132'800, 0})));
    // The payload has no such key; the save itself starts a new item off without a mailing.
    EXPECT_EQ(created.at("emails"), AnyValue("geen"));
    // Follows from the link type "none" in the default payload, which also leaves the item without
    // a video reference.
    EXPECT_EQ(created.at("externeLink"), AnyValue(false));
    EXPECT_FALSE(created.contains("videoReference"));
    // The status key belongs to the form only. It is turned into the item's status, which the two
    // checks on live and published items read back.
    EXPECT_FALSE(created.contains("_nativeStatus"));
    // The form holds the picture as a plain id, the stored item as a list with a reference in it.
    EXPECT_EQ(referenceID(&created.at("beeld").arrayValue()->front()), "nieuws-openbaar-2");
    EXPECT_TRUE(isLiveNewsRecord(created));
    EXPECT_TRUE(isPublishedNews(created));
    // A picture in use must not expire, so after the save its own record has to hold null as its
    // expiry.
    EXPECT_EQ(served.local->firestore()->document("bestanden/nieuws-openbaar-2").get()->data().at("vervaltOp"), AnyValue(nullptr));
    EXPECT_FALSE(saveNews(scope, "open-dag", std::nullopt, newPayload())) << "a new item never overwrites an existing one";

    // An edit of what the editor read is stored; the same edit after a change elsewhere is refused.
    auto news = loadNews(scope);
    ASSERT_TRUE(news);
    // The copy as the editor read it. It is passed along with both saves below, and it matches the
    // stored item only for the first.
    const auto original = listed(*news, "open-dag");
    // The empty timestamp is not used here: the item has a readable date of its own, which takes
    // precedence.
    auto edited = *newsPayloadFromDocument(original.data, {});
    edited["titel"] = "Open dag in april";
    edited["_nativeStatus"] = "draft";
    ASSERT_TRUE(saveNews(scope, "open-dag", original, edited));
    EXPECT_EQ(stored("open-dag").at("titel"), AnyValue("Open dag in april"));
    // Only creation picks a new order. An edit leaves the item at -1, where it was.
    EXPECT_EQ(stored("open-dag").at("order"), AnyValue(-1));
    EXPECT_FALSE(isPublishedNews(stored("open-dag")));
    // The save above changed the stored title and status, so the original no longer matches the
    // store and the second save is refused, even though it asks for the same content.
    const auto stale = saveNews(scope, "open-dag", original, edited);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, errorInfo(FileFailure::unavailable).code);

    // While a mailing runs, neither saves nor actions go through.
    ASSERT_TRUE(served.local->firestore()->document("nieuws/bericht-04").update(Record{{"emails", AnyValue("testen")}}));
    // Read again after the mailing state was set, so the copy is current and the refusals below
    // come from the mailing and not from a stale record.
    news = loadNews(scope);
    const auto mailing = listed(*news, "bericht-04");
    EXPECT_FALSE(saveNews(scope, "bericht-04", mailing, *newsPayloadFromDocument(mailing.data, {})));
    EXPECT_FALSE(applyNewsAction(scope, "bericht-04", mailing.data, "draft"));
    // Compares the whole record, so even a single field written by a refused call would show.
    EXPECT_EQ(stored("bericht-04"), mailing.data) << "nothing written";

    // Called on the spot so that the changed payload can be const. A title of spaces alone counts
    // as empty.
    const auto invalid = [&] {
        auto payload = newPayload();
        payload["titel"] = "   ";
        return payload;
    }();
    EXPECT_FALSE(saveNews(scope, "leeg", std::nullopt, invalid));
    auto foreignKey = newPayload();
    // The mailing state is changed by an action and may not come in with a save.
    foreignKey["emails"] = "verzenden";
    EXPECT_FALSE(saveNews(scope, "vreemd", std::nullopt, foreignKey)) << "keys outside the payload are refused";
    auto privatePicture = newPayload();
    privatePicture["beeld"] = "demo-bestand-01";
    EXPECT_FALSE(saveNews(scope, "prive", std::nullopt, privatePicture)) << "only a public picture";
    // The id becomes part of a document path, so one that contains a slash is refused.
    EXPECT_FALSE(saveNews(scope, "../x", std::nullopt, newPayload()));
    // A refusal has to come before the write: none of these ids may have left a document behind.
    for (const auto* id : {"leeg", "vreemd", "prive"}) EXPECT_FALSE(served.local->firestore()->document(std::string("nieuws/") + id).get()->exists());
}

TEST_F(NewsEndToEnd, ActionsChangeStatusRequestMailingsAndDelete)
{
    auto model = superModel();
    const auto& scope = *model->scope();
    auto news = loadNews(scope);
    ASSERT_TRUE(news);
    // Kept through the publish below, to serve as an outdated copy afterwards.
    const auto review = listed(*news, "bericht-review");
    EXPECT_FALSE(applyNewsAction(scope, review.id, review.data, "testen")) << "no mailing of an unpublished item";
    ASSERT_TRUE(applyNewsAction(scope, review.id, review.data, "publish"));
    EXPECT_TRUE(isPublishedNews(stored(review.id)));
    EXPECT_FALSE(applyNewsAction(scope, review.id, review.data, "draft")) << "the listed copy is stale now";

    // Publishing changed the item, so the next action needs a freshly read copy to be accepted.
    news = loadNews(scope);
    const auto published = listed(*news, "bericht-review");
    ASSERT_TRUE(applyNewsAction(scope, published.id, published.data, "testen"));
    EXPECT_EQ(stored(published.id).at("emails"), AnyValue("testen"));
    // Passes the record as it is stored at this moment. That rules out staleness, so only the
    // running mailing can be the reason for the refusal, here and for the archive action.
    EXPECT_FALSE(applyNewsAction(scope, published.id, stored(published.id), "delete")) << "not while the mailing runs";
    EXPECT_FALSE(applyNewsAction(scope, published.id, stored(published.id), "archive"));

    // From the list read after the publish. Nothing has touched this item since, so the copy still
    // matches and the delete goes through.
    const auto other = listed(*news, "bericht-05");
    ASSERT_TRUE(applyNewsAction(scope, other.id, other.data, "delete"));
    EXPECT_FALSE(served.local->firestore()->document("nieuws/bericht-05").get()->exists());
}

// Every public picture of the platform is offered, whoever stored it, named by its file when it has no
// original name; a news item may show it. Another's file records stay closed to everyone else.
TEST_F(NewsEndToEnd, PublicPicturesOfAnyAdministratorAreOfferedAndMayBeShown)
{
    // Stored under another administrator's name, without an original name and with an expiry set.
    // The first two test the listing, and the expiry gives the save something to clear.
    ASSERT_TRUE(served.local->firestore()->document("bestanden/plein-openbaar").set(
        {{"id", "plein-openbaar"}, {"file", "schoolplein.png"}, {"contentType", "image/png"},
         {"storagePath", "openbaar/native-news/plein-openbaar.png"}, {"type", "images"}, {"isOpenbaar", true},
         {"vervaltOp", AnyValue(DesktopCore::Timestamp{1'900'000'000, 0})},
         {"_fl_meta_", AnyValue::map({{"createdBy", "andere-beheerder"}, {"docId", "plein-openbaar"}, {"locale", "default"}})}}));
    auto model = superModel();
    const auto& scope = *model->scope();
    // The list is read before the picture is used, so it shows that a picture with an expiry is
    // offered as well.
    const auto pictures = loadNewsMedia(scope, true);
    ASSERT_TRUE(pictures) << pictures.error().description;
    EXPECT_EQ(listed(*pictures, "plein-openbaar").data.at("naam"), AnyValue("schoolplein.png")) << "its file, as it has no original name";
    EXPECT_EQ(listed(*pictures, "nieuws-openbaar-2").data.at("naam"), AnyValue("Klaslokaal.png"));

    auto payload = newPayload();
    payload["beeld"] = "plein-openbaar";
    const auto saved = saveNews(scope, "plein-dag", std::nullopt, payload);
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_TRUE(served.local->firestore()->document("bestanden/plein-openbaar").get()->data().at("vervaltOp").isNull())
        << "shown in a news item, the picture no longer expires";

    // A second session for another account. The model and scope above belong to the first one and
    // are not used from here on.
    ASSERT_NO_FATAL_FAILURE(openSession());
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    // Asks the store through the client without a model in between, so the refusal comes from the
    // backend's rules. The single read below is refused in the same way as the list.
    const auto others = rest->firestore()->collection("bestanden")
                            .where("_fl_meta_.locale", CloudBackend::FilterOperator::equal, AnyValue("default"))
                            .where("type", CloudBackend::FilterOperator::equal, AnyValue("images"))
                            .where("isOpenbaar", CloudBackend::FilterOperator::equal, AnyValue(true))
                            .get();
    EXPECT_FALSE(others) << "only the platform's super administrators list another's file records";
    EXPECT_FALSE(rest->firestore()->document("bestanden/plein-openbaar").get());
}

TEST_F(NewsEndToEnd, AnAdministratorWithoutTheSuperRoleIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    // The services are put together here from the signed-in client: a named database when a name
    // is given, the default one otherwise.
    AdminServices made;
    made.databases = [client = rest](std::optional<std::string_view> name) { return name ? client->firestore(*name) : client->firestore(); };
    made.auth = rest->auth();
    NativeAdminModel model(*session->context(), made);
    // This account may open the administration, so the refusals below concern the news and not the
    // administration as a whole.
    ASSERT_TRUE(model.canOpen());
    const auto news = loadNews(*model.scope());
    ASSERT_FALSE(news);
    EXPECT_EQ(news.error().code, errorInfo(FileFailure::unavailable).code);
    // The refusal is in the returned value, so a caller does not have to wait for the callback to
    // learn of it.
    EXPECT_FALSE(listenNews(model, [](auto) {}));
    EXPECT_FALSE(saveNews(*model.scope(), "open-dag", std::nullopt, newPayload()));
    EXPECT_FALSE(newsAssistantPreset(*model.scope(), "nl"));
}

TEST_F(NewsEndToEnd, TheNewsWritingAssistantIsTheBackendsPreset)
{
    // The fixture registers no functions, so the one that supplies the preset must be in place
    // before it is asked for.
    CloudBackend::registerAssistantLibraryFunctions(*served.local);
    auto model = superModel();
    const auto assistant = newsAssistantPreset(*model->scope(), "nl");
    ASSERT_TRUE(assistant) << assistant.error().description;
    EXPECT_EQ(assistant->kind, NativeAssistant::Kind::assistant);
    EXPECT_EQ(assistant->id(), "assistant:" + assistant->sourceID);
    ASSERT_TRUE(assistant->data.contains("id"));
    EXPECT_EQ(assistant->data.at("id"), AnyValue(assistant->sourceID));
    // This local hides the fixture's stored() for the rest of the case. It checks that the source
    // id names a real document in the store, and the preset id below that it is the news preset.
    const auto stored = served.local->firestore()->document("workflows/" + assistant->sourceID).get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(stored->data().at("presetId"), AnyValue("nieuws-maken"));
}

// A stand-in for the backend's function: answers each call with the next scripted reply and keeps
// what was asked.
struct ScriptedFunction {
    // Shared pointers, because the installed function holds copies of them. A case can thus change
    // the reply after installing, and sees the calls as they come in.
    std::shared_ptr<std::vector<AnyValue>> asked = std::make_shared<std::vector<AnyValue>>();
    std::shared_ptr<AnyValue> reply = std::make_shared<AnyValue>();

    void install(CloudBackend::LocalBackend& local, const char* name) const
    {
        // Captures the pointers and not what they point to. A reply stays in force until the case
        // assigns another, however many calls come in between.
        local.functionRegistry().replaceFunction(name, [asked = asked, reply = reply](const AnyValue& request, const CloudBackend::CallContext&,
                                                                                      const CloudBackend::StreamMessageHandler&)
                                                            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Keeps the data the caller sent, taken out of the request around it, so cases can
            // compare it directly.
            asked->push_back(CloudBackend::callPayload(request));
            return *reply;
        });
    }
};

// The envelope of a translation answer. The translations may be any value, so that a case can also
// put malformed ones in it.
AnyValue translationReply(AnyValue translations, bool success = true)
{
    return AnyValue::map({{"success", AnyValue(success)}, {"translations", std::move(translations)}});
}

TEST_F(NewsEndToEnd, TranslationsAreTakenOnlyInTheLanguagesAndFieldsOfTheNews)
{
    auto model = superModel();
    const auto& scope = *model->scope();
    ScriptedFunction translate;
    translate.install(*served.local, "translateContent");
    auto payload = newPayload();
    payload["linkedinTekst"] = "Kom naar de open dag!";

    *translate.reply = translationReply(AnyValue::map({{"en", AnyValue::map({{"titel", AnyValue("Open day")}, {"linkedinTekst", AnyValue("Come!")}})}}));
    const auto answered = translateNews(scope, "open-dag", payload);
    ASSERT_TRUE(answered) << answered.error().description;
    // Compares the entire result, so an extra language or field would fail as well as a missing
    // one.
    EXPECT_EQ(*answered, (NewsTranslations{{"en", {{"titel", "Open day"}, {"linkedinTekst", "Come!"}}}}));
    ASSERT_EQ(translate.asked->size(), 1u);
    const auto& asked = translate.asked->front();
    EXPECT_EQ(*asked["collection"], AnyValue("nieuws"));
    EXPECT_EQ(*asked["docId"], AnyValue("open-dag"));
    ASSERT_TRUE(asked["documentData"] && asked["documentData"]->mapValue());
    EXPECT_EQ(asked["documentData"]->mapValue()->size(), newsTranslatableFields.size()) << "the eight texts, empty ones included";
    // Looking up a key that is absent gives a null pointer, which is what is expected here.
    EXPECT_EQ((*asked["documentData"])["link"], nullptr) << "the link is never translated";

    // One character past the limit, the shortest text that has to be refused. It is used twice: in
    // a reply, and below in the item itself.
    const std::string oversized(newsTextLimit + 1, 'x');
    // Each reply breaks one rule, and one bad entry is enough to refuse the reply. The caller gets
    // the same error code for all of them.
    const struct {
        const char* why;
        AnyValue reply;
    } refused[] = {
        {"no success", translationReply(AnyValue::map({}), false)},
        {"no map", AnyValue::map({{"success", AnyValue(true)}, {"translations", AnyValue("en")}})},
        {"a language outside the news", translationReply(AnyValue::map({{"xx", AnyValue::map({{"titel", AnyValue("?")}})}}))},
        {"a field that is not translated", translationReply(AnyValue::map({{"en", AnyValue::map({{"link", AnyValue("https://x")}})}}))},
        {"a text that is a number", translationReply(AnyValue::map({{"en", AnyValue::map({{"titel", AnyValue(3)}})}}))},
        {"an oversized text", translationReply(AnyValue::map({{"en", AnyValue::map({{"titel", AnyValue(oversized)}})}}))},
    };
    for (const auto& entry : refused) {
        *translate.reply = entry.reply;
        const auto result = translateNews(scope, "open-dag", payload);
        ASSERT_FALSE(result) << entry.why;
        EXPECT_EQ(result.error().code, errorInfo(FileFailure::unavailable).code) << entry.why;
    }

    // Refused before any call: an oversized text of the item, nothing to translate, a bad id.
    const auto calls = translate.asked->size();
    auto large = payload;
    large["beschrijving"] = oversized;
    const auto tooLarge = translateNews(scope, "open-dag", large);
    ASSERT_FALSE(tooLarge);
    // An item that is too large has an error code of its own, unlike a reply with a text that is
    // too large, which counts as unavailable.
    EXPECT_EQ(tooLarge.error().code, errorInfo(FileFailure::tooLarge).code);
    Record empty;
    EXPECT_FALSE(translateNews(scope, "open-dag", empty));
    EXPECT_FALSE(translateNews(scope, "../nieuws", payload));
    EXPECT_EQ(translate.asked->size(), calls);
}

TEST_F(NewsEndToEnd, LinkedInIsAskedForTheStoredItemAndItsWorkflowMustAnswer)
{
    auto model = superModel();
    const auto& scope = *model->scope();
    ScriptedFunction workflow;
    workflow.install(*served.local, "triggerN8nWorkflow");
    const auto news = loadNews(scope);
    ASSERT_TRUE(news);
    const auto item = listed(*news, "bericht-review");

    // Takes both parts as values of any type, so that a status can also be text or a fraction.
    const auto answer = [](AnyValue name, AnyValue status) { return AnyValue::map({{"workflow", std::move(name)}, {"status", std::move(status)}}); };
    // Accepted is a whole number from 200 to 299 together with the name of the workflow that was
    // asked: 299 passes, 300 and 199 do not, nor do the text "200" and 200.5. A good status under
    // another workflow's name is refused too.
    const struct {
        AnyValue reply;
        bool accepted;
    } cases[] = {
        {answer(AnyValue("newsLinkedInPublish"), AnyValue(200)), true},
        {answer(AnyValue("newsLinkedInPublish"), AnyValue(299)), true},
        {answer(AnyValue("newsLinkedInPublish"), AnyValue(300)), false},
        {answer(AnyValue("newsLinkedInPublish"), AnyValue(199)), false},
        {answer(AnyValue("newsLinkedInPublish"), AnyValue("200")), false},
        {answer(AnyValue("newsLinkedInPublish"), AnyValue(200.5)), false},
        {answer(AnyValue("videoCreate"), AnyValue(200)), false},
        {AnyValue("ok"), false},
    };
    for (const auto& entry : cases) {
        *workflow.reply = entry.reply;
        // The same copy serves all rounds, since publishing does not change the stored item and
        // the copy therefore stays current.
        EXPECT_EQ(publishNewsToLinkedIn(scope, item.id, item.data).has_value(), entry.accepted) << entry.reply.describe();
    }
    ASSERT_FALSE(workflow.asked->empty());
    // Only the id is sent, so the text to post has to come from the stored item and not from the
    // editor's copy.
    EXPECT_EQ(workflow.asked->front(), AnyValue::map({{"workflow", AnyValue("newsLinkedInPublish")}, {"payload", AnyValue::map({{"docId", AnyValue(item.id)}})}}));
    EXPECT_EQ(stored(item.id), item.data) << "nothing is stored";

    // An item changed since the list was read is not posted.
    const auto calls = workflow.asked->size();
    // Here the copy is changed and not the store. The comparison is between the two, so either
    // side differing stops the call.
    auto stale = item.data;
    stale["titel"] = AnyValue("Anders");
    EXPECT_FALSE(publishNewsToLinkedIn(scope, item.id, stale));
    EXPECT_EQ(workflow.asked->size(), calls);
}

// Through korvane-backend's own workflow: the row action succeeds and leaves one queued post for
// the item, which itself stays as it was.
TEST_F(NewsEndToEnd, TheLinkedInPostIsQueuedByTheBackendsWorkflow)
{
    CloudBackend::registerVideoContentFunctions(served.local, "");
    auto model = superModel();
    const auto& scope = *model->scope();
    const auto news = loadNews(scope);
    ASSERT_TRUE(news);
    const auto item = listed(*news, "bericht-review");
    // The starting count, so that the 1 below is known to come from this post.
    ASSERT_EQ(linkedInRuns(item.id), 0u);

    const auto posted = publishNewsToLinkedIn(scope, item.id, item.data);
    ASSERT_TRUE(posted) << posted.error().description;
    EXPECT_EQ(linkedInRuns(item.id), 1u);
    EXPECT_EQ(stored(item.id), item.data);

    using CloudBackend::StatusCode;
    // A well-formed id without an item is not found; an id with a path in it, or no id at all, is
    // an invalid argument. The calls are made as the super administrator, so the role does not get
    // in the way.
    EXPECT_EQ(workflowRefusal({{"docId", AnyValue("bestaat-niet")}}), StatusCode::notFound);
    EXPECT_EQ(workflowRefusal({{"docId", AnyValue("../nieuws")}}), StatusCode::invalidArgument);
    EXPECT_EQ(workflowRefusal({}), StatusCode::invalidArgument);
    EXPECT_EQ(linkedInRuns("bestaat-niet"), 0u);
}

TEST_F(NewsEndToEnd, OnlyThePlatformsSuperAdministratorQueuesALinkedInPost)
{
    CloudBackend::registerVideoContentFunctions(served.local, "");
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    // The item exists and the call is well formed, which leaves the account's role as the reason
    // for the refusal.
    EXPECT_EQ(workflowRefusal({{"docId", AnyValue("bericht-review")}}), CloudBackend::StatusCode::permissionDenied);
    EXPECT_EQ(linkedInRuns("bericht-review"), 0u);
}

} // namespace
} // namespace Korvane::Admin
