// Files sent to an external drive: how the upload's failures and the sign-in's payload read, the
// file manager's runs against scripted backend replies (the consent detour, cancels, summaries),
// and korvane-backend's "uploadToExternalDrive" over the REST client.

#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Files/DriveUpload.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/DriveUploadFunctions.h"
#include "DesktopCore/Clock.h"
#include "support/Eventually.h"
#include "support/EventuallyWithEvents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <future>
#include <mutex>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::eventuallyWithEvents;
using namespace std::chrono_literals;
using CloudBackend::BackendError;
using CloudBackend::StatusCode;

// Takes the expected texts from the shared localisation, so the tests check which key and
// parameters are used and not the wording.
std::string text(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

// Builds the one refusal that asks for the connector: a failed precondition with this exact
// message, and the provider and scopes in its details. The rule tests read it directly and the
// scripted runs send it as a reply.
BackendError connectRequired(AnyValue details)
{
    BackendError error(CloudBackend::Service::functions, StatusCode::failedPrecondition, "EXTERNAL_DRIVE.CONNECT_REQUIRED");
    error.details = std::move(details);
    return error;
}

TEST(DriveUploadRules, OnlyTheExactMessageWithATextProviderAsksForTheConnector)
{
    using DriveUpload::ConnectRequired;
    using DriveUpload::Failed;
    // The provider decides: without a text there the failure is an ordinary one. The scopes are
    // taken whole or not at all, so the list of "a" and 3 gives no scopes rather than just "a",
    // and the connector is still asked for.
    const struct {
        const char* what;
        BackendError error;
        DriveUpload::UploadFailure expected;
    } cases[] = {
        {"provider and scopes", connectRequired(AnyValue::map({{"provider", "Microsoft"}, {"scopes", AnyValue::array({"Files.ReadWrite"})}})),
         ConnectRequired{"Microsoft", {"Files.ReadWrite"}}},
        {"no scopes", connectRequired(AnyValue::map({{"provider", "Google"}})), ConnectRequired{"Google", {}}},
        {"scopes not all texts", connectRequired(AnyValue::map({{"provider", "Google"}, {"scopes", AnyValue::array({"a", 3})}})),
         ConnectRequired{"Google", {}}},
        {"provider not a text", connectRequired(AnyValue::map({{"provider", 7}})), Failed{}},
        {"no details", BackendError(CloudBackend::Service::functions, StatusCode::failedPrecondition, "EXTERNAL_DRIVE.CONNECT_REQUIRED"), Failed{}},
        {"another message", [] {
             // Starts from a request that would be accepted and adds a full stop to its message,
             // so the message is the only thing that can cause the refusal.
             auto error = connectRequired(AnyValue::map({{"provider", "Google"}}));
             error.message = "EXTERNAL_DRIVE.CONNECT_REQUIRED.";
             return error;
         }(),
         Failed{}},
        {"a time-out", BackendError(CloudBackend::Service::functions, StatusCode::deadlineExceeded, "timed out"), Failed{}},
    };
    for (const auto& test : cases) EXPECT_EQ(DriveUpload::uploadFailure(test.error), test.expected) << test.what;
}

TEST(DriveUploadRules, OnlyMicrosoftSpelledSoCarriesTheTenantsMicrosoftID)
{
    // In the last column nullopt means the key is absent from the payload, which differs from an
    // empty text: a tenant with an empty id sends "", a tenant without one sends nothing. The
    // provider is compared with case, so "microsoft" gets no id.
    const struct {
        const char* provider;
        std::optional<std::string> microsoftId;
        std::optional<std::string> sent;
    } cases[] = {
        {"Microsoft", "ms-tenant", "ms-tenant"},
        {"Microsoft", "", ""},
        {"Microsoft", std::nullopt, std::nullopt},
        {"microsoft", "ms-tenant", std::nullopt},
        {"Google", "ms-tenant", std::nullopt},
    };
    for (const auto& test : cases) {
        LoginTenant tenant;
        tenant.microsoftId = test.microsoftId;
        const auto payload = DriveUpload::authorizationPayload({test.provider, {"s1", "s2"}}, tenant, DesktopBrand(DesktopBrand::corporate));
        const auto found = payload.find("microsoftTenantId");
        // Looks the key up instead of reading its value, to keep an absent key and an empty text
        // apart.
        EXPECT_EQ(found == payload.end() ? std::nullopt : std::optional<std::string>(*found->second.stringValue()), test.sent) << test.provider;
        EXPECT_EQ(AnyValue(payload)["scopes"]->describe(), AnyValue::array({"s1", "s2"}).describe());
        // The completion part names the app by its edition, here the corporate one.
        EXPECT_EQ(*AnyValue(payload)["completion"]->operator[]("appId")->stringValue(), "corporate-desktop");
    }
}

TEST(DriveUploadRules, TheTargetIsTheFolderNameThenTheLinksName)
{
    // An empty name or one that is not a text counts as no name and passes the choice on. With 4
    // as folder name and an empty link name nothing remains, and the target is empty.
    const struct {
        AnyValue::Map data;
        std::string target;
    } cases[] = {
        {{{"doelFolderNaam", "Lessen"}, {"naam", "Drive"}}, "Lessen"},
        {{{"doelFolderNaam", ""}, {"naam", "Drive"}}, "Drive"},
        {{{"doelFolderNaam", 4}, {"naam", ""}}, ""},
        {{}, ""},
    };
    for (const auto& test : cases) EXPECT_EQ(DriveUpload::targetName({"l", test.data}), test.target);
}

TEST(DriveUploadRules, TheConsentMessageJoinsItsFourTextsAndNamesTheEdition)
{
    // Goes through every edition, as the product name in the introduction depends on it.
    for (const auto key : DesktopBrand::allCases) {
        const DesktopBrand brand(key);
        const auto message = DriveUpload::consentMessage({"Google", {}}, brand, L10n::shared());
        // The texts form three paragraphs: the introduction, the write and upload texts joined by
        // a space and closed with a full stop that the code adds, and the retention text.
        EXPECT_EQ(message, text("MCP.CONSENT.BRIEF_INTRO", {{"provider", "Google"}, {"app", std::string(brand.productName())}}) + "\n\n" +
                               text("MCP.CONSENT.BRIEF_WRITE") + " " + text("MCP.CONSENT.FILES_UPLOAD") + ".\n\n" +
                               text("MCP.CONSENT.RETENTION"));
    }
}

// Backend replies scripted per function; every call is recorded. Calls arrive on the pool's threads.
class ScriptedFunctions final : public CloudBackend::Functions {
public:
    using Reply = std::expected<AnyValue, BackendError>;
    // Must be set before the first call, since calling an empty std::function throws. It runs on
    // the caller's thread.
    std::function<Reply(std::string_view name, const AnyValue& payload)> answer;

    std::string region() const override { return "europe-west1"; }
    Reply call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds, const DesktopCore::CancellationToken&) override
    {
        {
            // The call is recorded before it is answered, and the lock is released in between. A
            // call that waits inside answer is therefore already counted, and the test thread can
            // read the record meanwhile.
            const std::lock_guard hold(lock_);
            calls_.emplace_back(name, payload);
        }
        return answer(name, payload);
    }
    // Recorded and answered like a plain call; the message handler gets nothing.
    Reply stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout, const CloudBackend::StreamMessageHandler&,
                 const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }
    // The file ids sent to the drive, in order.
    std::vector<std::string> uploaded() const
    {
        const std::lock_guard hold(lock_);
        std::vector<std::string> ids;
        // Lists attempts, not successes: a file refused once and sent again appears twice.
        for (const auto& [name, payload] : calls_)
            if (name == DriveUpload::uploadFunction) ids.push_back(*payload["fileId"]->stringValue());
        return ids;
    }
    // The payload of the latest call of a function; null when none.
    AnyValue lastPayload(std::string_view function) const
    {
        const std::lock_guard hold(lock_);
        // Searched from the end, so a function called in several rows of a table gives the payload
        // of the current row.
        for (auto call = calls_.rbegin(); call != calls_.rend(); ++call)
            if (call->first == function) return call->second;
        return AnyValue();
    }
    std::size_t count(std::string_view function) const
    {
        const std::lock_guard hold(lock_);
        return static_cast<std::size_t>(std::ranges::count_if(calls_, [&](const auto& call) { return call.first == function; }));
    }

private:
    // Mutable, so that the const readers can lock it too.
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, AnyValue>> calls_;
};

// Runs a FilesModel with scripted replies and no browser: the page to open is only noted down, and
// there is never a receipt, so a sign-in learns of its completion from the status function. A test
// fills the scripts first, starts a run, and then lets events be handled until the result shows.
class DriveUploadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Replies are given one at a time under scriptLock. An upload that waits for firstHeld
        // keeps that lock, so any other reply waits with it.
        functions->answer = [this](std::string_view name, const AnyValue& payload) -> ScriptedFunctions::Reply {
            const std::lock_guard hold(scriptLock);
            if (name == DriveUpload::uploadFunction) {
                const auto id = *payload["fileId"]->stringValue();
                // A default shared_future is not valid and may not be waited on, hence the check
                // first.
                if (id == "f1" && firstHeld.valid()) firstHeld.wait();
                // Queued replies are used up from the front; after that the upload succeeds. With
                // one refusal queued for "f2", its first upload asks for the connector and its
                // second is accepted.
                if (auto found = uploadReplies.find(id); found != uploadReplies.end() && !found->second.empty()) {
                    auto reply = found->second.front();
                    found->second.pop_front();
                    return reply;
                }
                return AnyValue::map({{"success", true}});
            }
            if (name == "startConnectorOAuth") return startReply;
            if (name == "getConnectorOAuthStatus") return AnyValue::map({{"completed", statusCompleted}});
            return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::notFound, "no such function"));
        };
        context.uid = "u1";
        FilesModel::Services services{.functions = functions, .router = router.get()};
        services.openURL = [this](const QUrl& page) { opened.push_back(page); };
        services.takeReceipt = [](const std::string&) { return std::nullopt; };
        services.authorizationPass = 10ms;
        model = std::make_unique<FilesModel>(context, services);
        // Kept so that a test can build a second model with the same services; the local variable
        // has the same name, hence the explicit this.
        this->services = services;
    }

    std::vector<CloudFileItem> files(std::initializer_list<const char*> ids)
    {
        std::vector<CloudFileItem> made;
        for (const auto* id : ids) {
            CloudFileItem item;
            item.id = id;
            item.file = std::string(id) + ".pdf";
            made.push_back(item);
        }
        return made;
    }

    // Queues that many requests for the connector. With 2, the upload repeated after the sign-in
    // is refused as well. It takes no lock, so call it before the run starts.
    void needsConnector(const std::string& id, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            uploadReplies[id].push_back(std::unexpected(connectRequired(AnyValue::map({{"provider", "Google"}, {"scopes", AnyValue::array({"drive"})}}))));
    }

    // Returns when the run stops, which includes stopping to ask for consent; the caller looks at
    // driveConsent to tell the two apart.
    void runToEnd(std::vector<CloudFileItem> items, bool allowConsent = true)
    {
        bool finished = false;
        // Connected before the run starts, so that its end cannot be missed. It must be
        // disconnected before returning, because the lambda refers to a local variable.
        const auto connection = QObject::connect(model.get(), &FilesModel::operationFinished, [&] { finished = true; });
        model->uploadItemsToDrive(std::move(items), link, allowConsent);
        EXPECT_TRUE(eventuallyWithEvents([&] { return finished; }, "the run ends"));
        QObject::disconnect(connection);
    }

    std::shared_ptr<ScriptedFunctions> functions = std::make_shared<ScriptedFunctions>();
    // The flags load as an empty map, so the router needs no stored flags.
    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return AnyValue::Map{}; }, DesktopCore::SystemClock::shared()));
    std::mutex scriptLock;
    // By file id. A file without an entry, or with an empty queue, uploads successfully.
    std::map<std::string, std::deque<ScriptedFunctions::Reply>> uploadReplies;
    // When set, the upload of "f1" answers only once it is ready.
    std::shared_future<void> firstHeld;
    FilesModel::Services services;
    // An https page and an attempt id that is not empty; the tests replace either one to make the
    // start fail.
    ScriptedFunctions::Reply startReply = AnyValue::map({{"authorizationUrl", "https://accounts.example.org/o/auth?x=1"}, {"attemptId", "A1"}});
    // While false, the status keeps saying that the user is not done, and the sign-in goes on
    // waiting.
    bool statusCompleted = true;
    std::vector<QUrl> opened;
    SignedInContext context;
    // Both names are filled, so the summaries must show "Periode 2", the folder, and not the
    // link's own name.
    DriveLink link{"drive-1", {{"naam", "Lesmateriaal"}, {"doelFolderNaam", "Periode 2"}}};
    // Declared last and so destroyed first, while the members its services refer to still exist.
    std::unique_ptr<FilesModel> model;
};

TEST_F(DriveUploadRun, TheSecondOfThreeAsksConsentAndAfterTheSignInTheRestIsSent)
{
    needsConnector("f2");
    std::vector<std::string> notices;
    // Collects each notice, so the test can see that the pause for consent shows none and that the
    // summary comes only after the rest is sent.
    QObject::connect(model.get(), &FilesModel::noticeChanged, [&] { notices.push_back(model->notice().value_or("")); });
    runToEnd(files({"f1", "f2", "f3"}));
    EXPECT_EQ(functions->uploaded(), (std::vector<std::string>{"f1", "f2"}));
    ASSERT_TRUE(model->driveConsent());
    EXPECT_EQ(model->driveConsent()->required, (DriveUpload::ConnectRequired{"Google", {"drive"}}));
    // The file that was refused and the one not yet tried; "f1" has been sent and is no longer
    // waiting.
    ASSERT_EQ(model->driveConsent()->items.size(), 2u);
    EXPECT_EQ(model->driveConsent()->items[0].id, "f2");
    EXPECT_FALSE(model->activity());
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(model->alert());

    // Copied, because the next line empties the optional it comes from.
    const auto consent = *model->driveConsent();
    model->clearDriveConsent();
    model->continueDriveConsent(consent);
    // Checked before any event is handled: the model is marked as authorizing by the time the call
    // returns.
    EXPECT_TRUE(model->driveAuthorizing());
    ASSERT_TRUE(eventuallyWithEvents([&] { return !notices.empty(); }, "the summary"));
    // Counts the second run only: "f2" and "f3" make 2, and "f1" from before the consent is not
    // added.
    EXPECT_EQ(notices.back(), text("BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_MULTIPLE", {{"count", "2"}, {"target", "Periode 2"}}));
    EXPECT_EQ(functions->uploaded(), (std::vector<std::string>{"f1", "f2", "f2", "f3"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("accounts.example.org"));
    EXPECT_FALSE(model->driveAuthorizing());
    EXPECT_FALSE(model->alert());
}

// The screen that owns the model goes when the user leaves it; an upload or a sign-in under way
// still sends every file, and the model goes once they end.
TEST_F(DriveUploadRun, TheRunAndTheSignInOutliveTheScreenThatSharedTheModel)
{
    // In the second case "f1" is listed twice, since the attempt that was refused is recorded too.
    const struct {
        const char* what;
        bool signIn;
        std::vector<std::string> sent;
    } cases[] = {
        {"left while the first of three is sent", false, {"f1", "f2", "f3"}},
        {"left while the connector is signed in", true, {"f1", "f1", "f2", "f3"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        functions = std::make_shared<ScriptedFunctions>();
        // Run again for each case, so that the answers and services are bound to the new recorder
        // and the counts start from zero.
        SetUp();
        uploadReplies.clear();
        std::promise<void> release;
        // The first case holds the reply to "f1" until release is set, which keeps the upload
        // under way while the screen goes. The second gets a future that is not valid, so nothing
        // waits.
        firstHeld = test.signIn ? std::shared_future<void>() : release.get_future().share();
        if (test.signIn) needsConnector("f1");
        // Shared, unlike the fixture's own model: the test can give up its share while the work
        // under way keeps the model alive.
        auto screen = std::make_shared<FilesModel>(context, services);
        // Does not own the model and becomes null when it is destroyed, which is how its end is
        // seen.
        const QPointer<FilesModel> watched(screen.get());
        screen->uploadItemsToDrive(files({"f1", "f2", "f3"}), link, true);
        if (test.signIn) {
            ASSERT_TRUE(eventuallyWithEvents([&] { return screen->driveConsent().has_value(); }, "the consent"));
            screen->continueDriveConsent(*screen->driveConsent());
        } else {
            // The count reaches 1 when the call arrives, although its reply is still held.
            ASSERT_TRUE(eventuallyWithEvents([&] { return functions->count(DriveUpload::uploadFunction) == 1; }, "the first upload"));
        }
        // The share is given up before the held reply is released. In the other order the run
        // could end first, and the test would prove nothing about outliving the screen.
        screen.reset();
        release.set_value();
        EXPECT_TRUE(eventuallyWithEvents([&] { return functions->uploaded() == test.sent; }, "every file sent"));
        EXPECT_TRUE(eventuallyWithEvents([&] { return watched.isNull(); }, "the model freed at the end"));
    }
    firstHeld = {};
}

TEST_F(DriveUploadRun, ACancelledSignInEndsQuietlyAndSendsNothingMore)
{
    needsConnector("f1");
    // The backend never reports completion, so only the cancel can end this sign-in.
    statusCompleted = false;
    runToEnd(files({"f1", "f2"}));
    ASSERT_TRUE(model->driveConsent());
    model->continueDriveConsent(*model->driveConsent());
    // Waits for a status request as well as the opened page, so the cancel arrives while the
    // sign-in is waiting and not while it is still starting.
    ASSERT_TRUE(eventuallyWithEvents([&] { return opened.size() == 1 && functions->count("getConnectorOAuthStatus") >= 1; }, "waiting for the browser"));
    model->cancelDriveAuthorization();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !model->driveAuthorizing(); }, "the sign-in ends"));
    EXPECT_FALSE(model->alert());
    // The single "f1" is the refused attempt from before the sign-in; it is not repeated and "f2"
    // is not tried.
    EXPECT_EQ(functions->uploaded(), std::vector<std::string>{"f1"});
}

TEST_F(DriveUploadRun, OneUploadNamesTheFileAndTheLinkAndReadsTheRefusal)
{
    using DriveUpload::ConnectRequired;
    using DriveUpload::Failed;
    // A row without a reply leaves the queue empty and gets the default success. Only the request
    // for the connector keeps its details; another error becomes a plain failure.
    const struct {
        const char* what;
        std::optional<ScriptedFunctions::Reply> reply;
        std::expected<void, DriveUpload::UploadFailure> expected;
    } cases[] = {
        {"sent", std::nullopt, {}},
        {"the connector first", std::unexpected(connectRequired(AnyValue::map({{"provider", "Microsoft"}}))),
         std::unexpected(ConnectRequired{"Microsoft", {}})},
        {"refused otherwise", std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::internal, "kapot")),
         std::unexpected(Failed{})},
    };
    for (const auto& test : cases) {
        uploadReplies.clear();
        if (test.reply) uploadReplies["f1"].push_back(*test.reply);
        EXPECT_EQ(DriveUpload::upload(functions, router.get(), "f1", "drive-1"), test.expected) << test.what;
    }
    EXPECT_EQ(functions->uploaded(), (std::vector<std::string>{"f1", "f1", "f1"}));
    // Compares the whole payload, so an extra key would fail the test as well.
    EXPECT_EQ(functions->lastPayload(DriveUpload::uploadFunction), AnyValue::map({{"fileId", "f1"}, {"koppelingId", "drive-1"}}));
    EXPECT_EQ(DriveUpload::upload(nullptr, router.get(), "f1", "drive-1"), std::unexpected(DriveUpload::UploadFailure(Failed{})))
        << "no backend";
}

TEST_F(DriveUploadRun, AnAuthorisationEndsWithTheBackendsWordOrTheModelsCancel)
{
    // An empty end means success. The last column counts opened pages: an attempt id that is empty
    // or a start that fails must end the sign-in before the browser is involved.
    const struct {
        const char* what;
        ScriptedFunctions::Reply start;
        bool completed;
        bool cancelled;
        std::optional<BrowserSignIn::End> end;
        std::size_t opened;
    } cases[] = {
        {"completed", startReply, true, false, std::nullopt, 1},
        {"cancelled by the model", startReply, false, true, BrowserSignIn::End::cancelled, 1},
        {"an empty attempt", AnyValue::map({{"authorizationUrl", "https://accounts.example.org/o/auth"}, {"attemptId", ""}}), true, false,
         BrowserSignIn::End::refused, 0},
        {"the start refused", std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::internal, "kapot")), true, false,
         BrowserSignIn::End::callFailed, 0},
    };
    for (const auto& test : cases) {
        startReply = test.start;
        statusCompleted = test.completed;
        opened.clear();
        // The cancel is given before the sign-in starts, yet the row expects one opened page: the
        // start call and the page come first, and the cancel ends the wait that follows.
        if (test.cancelled) model->cancelDriveAuthorization();
        std::optional<DriveUpload::AuthorizationOutcome> outcome;
        DriveUpload::authorize(DriveUpload::ConnectRequired{"Google", {"drive"}}, context, *model,
                               [&outcome](DriveUpload::AuthorizationOutcome ended) { outcome = std::move(ended); });
        // An ASSERT, because the lines below read the outcome and may not do so while it is empty.
        ASSERT_TRUE(eventuallyWithEvents([&] { return outcome.has_value(); }, test.what));
        EXPECT_EQ(outcome->has_value(), !test.end) << test.what;
        if (test.end && !outcome->has_value()) {
            EXPECT_EQ(outcome->error().end, *test.end) << test.what;
        }
        EXPECT_EQ(opened.size(), test.opened) << test.what;
        // Kept in a variable because the provider pointer below points into it.
        const AnyValue start = functions->lastPayload("startConnectorOAuth");
        const AnyValue* provider = start["provider"];
        ASSERT_TRUE(provider && provider->stringValue()) << test.what;
        EXPECT_EQ(*provider->stringValue(), "Google") << test.what;
    }
}

TEST_F(DriveUploadRun, RepliesThatEndTheRunWithThePartialAlert)
{
    // After one sign-in a second request for the connector fails the waiting files at once.
    needsConnector("f1", 2);
    runToEnd(files({"f1", "f2"}));
    ASSERT_TRUE(model->driveConsent());
    model->continueDriveConsent(*model->driveConsent());
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->alert().has_value(); }, "the partial alert"));
    // The second request for the connector counts "f1" as failed and takes "f2" along, which makes
    // 0 sent and 2 failed.
    EXPECT_EQ(*model->alert(), text("BESTANDSBEHEER.DRIVE_UPLOAD_PARTIAL", {{"success", "0"}, {"failed", "2"}}));
    EXPECT_EQ(functions->uploaded(), (std::vector<std::string>{"f1", "f1"})) << "f2 is not tried";

    // A page that is not https opens nothing and fails every waiting file.
    model->setAlert(std::nullopt);
    // Emptied because the sign-in above did open its page; the check below must see only this one.
    opened.clear();
    startReply = AnyValue::map({{"authorizationUrl", "http://accounts.example.org/o/auth"}, {"attemptId", "A2"}});
    needsConnector("f3");
    runToEnd(files({"f3", "f4", "f5"}));
    ASSERT_TRUE(model->driveConsent());
    model->continueDriveConsent(*model->driveConsent());
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->alert().has_value(); }, "the partial alert"));
    // "f3" was refused before the sign-in, and "f4" and "f5" were still waiting behind it, so all
    // three count as failed.
    EXPECT_EQ(*model->alert(), text("BESTANDSBEHEER.DRIVE_UPLOAD_PARTIAL", {{"success", "0"}, {"failed", "3"}}));
    EXPECT_TRUE(opened.empty());

    // Another failure is counted and the run goes on.
    model->setAlert(std::nullopt);
    uploadReplies["f6"].push_back(std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::internal, "kapot")));
    runToEnd(files({"f6", "f7"}));
    // "f6" fails and "f7" is still sent, so one failure gives the partial alert even though the
    // run went on to its end.
    EXPECT_EQ(*model->alert(), text("BESTANDSBEHEER.DRIVE_UPLOAD_PARTIAL", {{"success", "1"}, {"failed", "1"}}));
}

TEST_F(DriveUploadRun, OneFileHasItsOwnNoticeAndABusyModelSendsNothing)
{
    runToEnd(files({"f1"}));
    EXPECT_EQ(model->notice(), text("BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_SINGLE", {{"count", "1"}, {"target", "Periode 2"}}));

    model->uploadItemsToDrive(files({"f2"}), link, true);
    // Called before any event is handled, so the first run is still under way. This one is
    // dropped, not queued: "f3" does not appear in the list afterwards.
    model->uploadItemsToDrive(files({"f3"}), link, true);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !model->activity(); }, "the first run ends"));
    EXPECT_EQ(functions->uploaded(), (std::vector<std::string>{"f1", "f2"})) << "a run while another runs is dropped";
}

// korvane-backend's transfer over the REST client, as the file manager calls it.
class DriveUploadRoad : public ::testing::Test {
protected:
    // The order matters: the upload function is registered on the local backend before the server
    // offers it, and the client can be made only once the server has an address.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        CloudBackend::registerDriveUploadFunctions(*local);
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                                             local->options().storageBucket));
        // Two accounts, so the tests can try files and links of somebody else; only "u1" signs in.
        for (const auto* uid : {"u1", "u2"}) {
            CloudBackend::NewUser user;
            user.uid = uid;
            user.email = std::string(uid) + "@example.org";
            user.password = "correct horse";
            ASSERT_TRUE(local->identity().createUser(user));
        }
        ASSERT_TRUE(rest->auth()->signInWithPassword("u1@example.org", "correct horse"));
    }

    // Written straight into the local backend, not through the signed-in client, so links of the
    // other account can be made too.
    void link(const std::string& uid, const std::string& id, AnyValue::Map data)
    {
        ASSERT_TRUE(local->firestore()->document("accounts/" + uid + "/externe-drive-koppelingen/" + id).set(data));
    }
    // Stores the bytes and the document that describes them. The two must agree: storagePath
    // followed by file gives the name of the stored object, for "mine" ending in
    // "files/mine/mine.txt".
    void file(const std::string& owner, const std::string& id, const std::string& bytes)
    {
        const std::string folder = "tenantDocs/t1/userDocs/" + owner + "/files/" + id + "/";
        ASSERT_TRUE(local->storage()->upload(folder + id + ".txt", DesktopCore::Bytes(bytes.begin(), bytes.end()), "text/plain", {}, {}));
        ASSERT_TRUE(local->firestore()->document("bestanden/" + id).set({{"file", id + ".txt"}, {"storagePath", folder}, {"ownerUid", owner}}));
    }
    // Calls the function directly instead of through DriveUpload::upload, which would reduce the
    // error to a failure kind and lose the status code the test compares.
    std::expected<AnyValue, BackendError> upload(const std::string& fileId, const std::string& linkId)
    {
        return rest->functions()->call(DriveUpload::uploadFunction, AnyValue::map({{"fileId", fileId}, {"koppelingId", linkId}}), 30s, {});
    }

    // Members are destroyed in reverse order: the client goes first, then the server, then the
    // backend it serves.
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
};

TEST_F(DriveUploadRoad, TheConnectorIsAskedForUntilSignedInThenOnlyOwnFilesAndLinksTransfer)
{
    // Gives moments whole days apart: at(2) lies 86,400 seconds after at(1).
    const auto at = [](int day) { return AnyValue(DesktopCore::Timestamp{1'790'000'000 + day * 86'400, 0}); };
    // Written before "first" but dated a day later, so an order by writing or by id alone would
    // not explain what the test expects of loadLinks together with its date.
    link("u1", "later", {{"type", "onedrive"}, {"isActief", true}, {"aangemaakt", at(2)}});
    link("u1", "first", {{"type", "google_drive"}, {"isActief", true}, {"aangemaakt", at(1)}});
    link("u1", "off", {{"type", "google_drive"}, {"isActief", false}, {"aangemaakt", at(0)}});
    // Here the switch is the text "true" and not a boolean, which does not count as switched on.
    link("u1", "text", {{"type", "google_drive"}, {"isActief", "true"}, {"aangemaakt", at(3)}});
    link("u2", "theirs", {{"type", "google_drive"}, {"isActief", true}});
    file("u1", "mine", "hallo drive");
    file("u2", "other", "niet van jou");

    const auto links = DriveUpload::loadLinks(*rest->firestore(CloudBackend::defaultDatabaseName), "u1");
    ASSERT_TRUE(links) << links.error().description();
    std::vector<std::string> ids;
    for (const auto& found : *links) ids.push_back(found.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "later"})) << "switched-on links in creation order";

    auto refused = upload("mine", "first");
    ASSERT_FALSE(refused);
    // The provider follows from the link's type, google_drive. The scopes must arrive too, since
    // the sign-in is started with them.
    EXPECT_EQ(DriveUpload::uploadFailure(refused.error()),
              DriveUpload::UploadFailure(DriveUpload::ConnectRequired{"Google", {"https://www.googleapis.com/auth/drive.file"}}))
        << "the details survive the wire: " << refused.error().description();

    // Stands for a finished sign-in with Google only, which is why the same upload now succeeds
    // while the onedrive link below still asks for its connector.
    ASSERT_TRUE(local->firestore()->document("connectorOAuthTokens/u1").set({{"accessTokens", AnyValue::map({{"Google", "token"}})}}));
    ASSERT_TRUE(upload("mine", "first"));
    // The copy lands under the account, then the link, then the file's own name.
    const auto copied = local->storage()->download("externe-drives/u1/first/mine.txt", 1024, {});
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(copied->begin(), copied->end()), "hallo drive");

    // A file or link of another account gets the same code as a switched-off link, so the reply
    // does not tell them apart. The id "../x" fails on its form with another code.
    const struct {
        const char* file;
        const char* link;
        StatusCode code;
    } refusals[] = {
        {"other", "first", StatusCode::notFound},      // another account's file
        {"mine", "theirs", StatusCode::notFound},      // another account's link
        {"mine", "off", StatusCode::notFound},         // a switched-off link
        {"mine", "later", StatusCode::failedPrecondition}, // Microsoft not signed in
        {"../x", "first", StatusCode::invalidArgument},
    };
    for (const auto& test : refusals) {
        const auto reply = upload(test.file, test.link);
        ASSERT_FALSE(reply) << test.file << " to " << test.link;
        EXPECT_EQ(reply.error().code, test.code) << test.file << " to " << test.link << ": " << reply.error().description();
    }
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Created before the tests and kept until they end, because the model's signals and the waits
    // that handle events need an application object. No window is shown, so the core application
    // is enough.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
