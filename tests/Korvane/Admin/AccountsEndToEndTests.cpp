// The console's account operations against korvane-backend over the REST client with the demo
// seed, as the board administrator of Demoschool: batches that meet changes made elsewhere, a school
// switch during a batch, refused deletions and role changes, the newest load and the reset link.

#include "Korvane/Admin/Accounts/AccountRecords.h"
#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/AdminFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Two ways into the backend are kept apart. served.local arranges data and checks results
// directly, while the console under test goes through the signed-in session, where the backend's
// access rules apply. A change made through served.local therefore stands for one made elsewhere,
// behind the console's back.
class AccountsEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The functions live in a registry by name. Tests replace single ones there, and one test
    // calls these same two registrations again to put the real ones back.
    void serveFunctions() override
    {
        CloudBackend::registerTeacherOversightFunctions(*served.local);
        CloudBackend::registerAdminFunctions(served.local);
    }
    // The order matters: the session must run before accounts can be seeded, signing in gives the
    // context the workspace is built on, and the refresh chooses the school. A fatal failure
    // inside a helper leaves just that helper, so the wrappers stop the set-up as well.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startSession());
        seedBatchAccounts();
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        workspace = std::make_unique<AdminWorkspace>(*session->context(), services());
        ASSERT_TRUE(finish([this](auto done) { workspace->refresh(done); }));
        // Tests switch to "bijlocatie" to simulate a school change, which means something only if
        // the console starts on the other branch.
        ASSERT_EQ(workspace->admin().schoolID(), "hoofdlocatie");
        // The translator hands back the key, so notices and errors can be compared with keys and
        // do not depend on a language.
        accounts = std::make_unique<AdminAccounts>(workspace->admin(), [](std::string_view key) { return std::string(key); });
    }
    // accounts was built on the workspace's model, so it goes first, then the workspace, and the
    // session they both use goes last in the base class.
    void TearDown() override
    {
        accounts.reset();
        workspace.reset();
        AdminEndToEndTest::TearDown();
    }

    // Five pupils of the main branch, each with an enabled account.
    void seedBatchAccounts()
    {
        // Accounts live in the default database and pupils in the tenant's own. The two documents
        // of a person share their id and e-mail address, so a test can follow one change into
        // both.
        const auto global = served.local->firestore();
        const auto school = served.local->firestore("demoschool");
        for (int i = 1; i <= 5; ++i) {
            const auto id = "bulk-" + std::to_string(i);
            const auto email = "bulk" + std::to_string(i) + "@demoschool.test";
            // No "enabled" or "interfaceMode" is stored. The accounts read as enabled and
            // "advanced", and a test can prove that nothing was written by finding the field still
            // absent.
            ASSERT_TRUE(global->document("accounts/" + id)
                            .set({{"email", AnyValue(email)}, {"displayName", AnyValue("Bulk " + std::to_string(i))},
                                  {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/leerling"})},
                                  {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                               {"schema", AnyValue("accounts")}})}}));
            // The school reference puts the pupil in the main branch. The status and createdDate
            // are there for the disabling test, which expects the first to change and the second
            // to survive.
            ASSERT_TRUE(school->document("leerlingen/" + id)
                            .set({{"email", AnyValue(email)}, {"voornaam", AnyValue("Bulk")},
                                  {"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                                  {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                               {"schema", AnyValue("leerlingen")}, {"status", AnyValue("publish")},
                                                               {"createdDate", AnyValue("2024-01-01")}})}}));
        }
    }
    // Turns the asynchronous load into a plain call by running the event loop until the answer is
    // in. A load that fails or never answers is recorded as a test failure and gives an empty
    // list, so callers that index into the rows check the size first where it matters.
    std::vector<AdminAccount> load()
    {
        std::optional<AdminResult<std::vector<AdminAccount>>> loaded;
        accounts->loadAccounts([&](auto result) { loaded = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return loaded.has_value(); }));
        if (!loaded) return {};
        EXPECT_TRUE(*loaded) << loaded->error().description;
        if (!*loaded) return {};
        return **loaded;
    }
    std::vector<AdminAccount> batchRows()
    {
        std::vector<AdminAccount> rows;
        for (const auto& row : load())
            if (row.id.starts_with("bulk-")) rows.push_back(row);
        // The load is ordered by last login, which says nothing about five accounts that never
        // signed in. Sorting by id makes the index fixed: rows[0] is bulk-1 and rows[4] is bulk-5.
        std::ranges::sort(rows, {}, &AdminAccount::id);
        return rows;
    }
    // Runs one batch to its end. An outcome that never arrives becomes a failure with an empty
    // error, so a batch that hangs cannot pass as a success.
    AdminResult<void> update(const std::vector<AdminAccount>& rows, const std::string& kind, const std::string& value)
    {
        std::optional<AdminResult<void>> outcome;
        accounts->updateAccounts(rows, kind, value, [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::unexpected(AdminError{}));
    }
    // Takes the model as a parameter because one test asks a second workspace, whose functions are
    // wrapped, instead of the fixture's own.
    AdminResult<std::vector<Record>> history(NativeAdminModel& model, const std::string& kind, const std::string& personID)
    {
        std::optional<AdminResult<std::vector<Record>>> outcome;
        model.welcomeMailHistory(kind, personID, [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::unexpected(AdminError{}));
    }
    // The pointer refers into kept, which the next call overwrites, so a result must be used
    // before stored is called again. A missing document and a missing field both give a null
    // pointer; tests use that to show a deletion as well as a value that was never written.
    const AnyValue* stored(const std::string& path, const std::string& field, std::string_view database = "(default)")
    {
        auto snapshot = served.local->firestore(database)->document(path).get(Source::server);
        kept = snapshot ? snapshot->data() : Record{};
        const auto found = kept.find(field);
        return found == kept.end() ? nullptr : &found->second;
    }

    // The keys themselves, the welcome notice with its two counts.
    static std::string keys(std::string_view key) { return std::string(key); }
    static std::string countedKeys(std::string_view key)
    {
        // The model fills the two placeholders from the reply, so a reply of 2 and 1 reads "2
        // sent, 1 skipped". Without them in the text the counts would not show in the notice.
        return key == "ADMIN.WELCOME_MAIL_SENT" ? std::string("{{sent}} sent, {{skipped}} skipped") : std::string(key);
    }

    std::unique_ptr<AdminWorkspace> workspace;
    std::unique_ptr<AdminAccounts> accounts;
    // Owns the data behind the pointer that stored returned last.
    Record kept;
};

// The interface language read from defaults of the test's own, removed again whatever the test's outcome.
struct InstalledDefaults {
    // The folder is declared before the defaults because their path is built from it. Members are
    // destroyed in reverse, so the folder also outlives this object's hold on the defaults.
    QTemporaryDir folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(std::filesystem::path(folder.path().toStdString()) / "defaults.json");
    InstalledDefaults() { InterfaceLanguageSetting::setDefaults(defaults); }
    // The setting is process-wide; without this reset a later test would read its language from a
    // folder that is gone.
    ~InstalledDefaults() { InterfaceLanguageSetting::setDefaults(nullptr); }
};

// The list is limited to the chosen branch and the tenant. The administrator's own account is in
// it, which later tests rely on when they try to delete it.
TEST_F(AccountsEndToEnd, TheBoardAdministratorSeesTheMainBranchsAccountsByLastLogin)
{
    const auto rows = load();
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    for (const char* id : {"bulk-1", "bulk-5", "demo-bestuur", "demo-leerling"})
        EXPECT_NE(std::ranges::find(ids, id), ids.end()) << id;
    EXPECT_EQ(std::ranges::find(ids, "demo-beheerder"), ids.end()) << "another tenant's account";
    // A teacher's row is his stored account and nothing more, though his staff record says he teaches.
    const auto teacher = std::ranges::find(rows, "demo-docent", &AdminAccount::id);
    ASSERT_NE(teacher, rows.end());
    auto account = served.local->firestore()->document("accounts/demo-docent").get(Source::server);
    ASSERT_TRUE(account);
    // Decoding the stored document again must give an equal row, so a value that the list added
    // from another record would show up here.
    EXPECT_EQ(decodeAdminAccount("demo-docent", account->data(), nullptr), *teacher);
    // Comparing neighbours is enough: once a row has no login the next must have none either, and
    // that carries on to the end of the list.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (!rows[i - 1].lastLogin) {
            EXPECT_FALSE(rows[i].lastLogin) << "never signed in comes last";
        }
}

// A batch checks each row against the store and goes on after a refusal. The pupil's record
// follows the account, so a refused account must leave its pupil untouched too.
TEST_F(AccountsEndToEnd, DisablingFiveWhereTwoChangedElsewhereTalliesThreeAndNamesTheTwo)
{
    const auto rows = batchRows();
    ASSERT_EQ(rows.size(), 5u);
    const auto global = served.local->firestore();
    // Both changes come after the rows were loaded. bulk-2 no longer has the row's e-mail. bulk-4
    // already holds the wanted "No", yet is refused because its row still expects "Yes".
    ASSERT_TRUE(global->document("accounts/bulk-2").update({{"email", AnyValue("renamed@demoschool.test")}}));
    ASSERT_TRUE(global->document("accounts/bulk-4").update({{"enabled", AnyValue("No")}}));
    // Each row's own word, before the tally replaces it: only a row that changed says so.
    std::vector<std::optional<std::string>> notices;
    // The signal comes after each row. Reading and then clearing the notice gives every row a
    // clean start, so a refused row shows up as no notice instead of the previous row's success.
    QObject::connect(accounts.get(), &AdminAccounts::rowFinished, [&](int) {
        notices.push_back(workspace->admin().notice());
        workspace->admin().setNotice(std::nullopt);
    });

    const auto outcome = update(rows, "enabled", "No");
    const std::vector<std::optional<std::string>> expected{"ADMIN.UPDATE_SUCCESS", std::nullopt, "ADMIN.UPDATE_SUCCESS",
                                                           std::nullopt, "ADMIN.UPDATE_SUCCESS"};
    EXPECT_EQ(notices, expected);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(workspace->admin().notice(), "ADMIN.UPDATE_SUCCESS: 3 / 5");
    EXPECT_EQ(outcome.error().description, "bulk2@demoschool.test: " + adminErrorMessage(unavailableFailure()) +
                                               "\nbulk4@demoschool.test: " + adminErrorMessage(unavailableFailure()));
    for (const char* id : {"bulk-1", "bulk-3", "bulk-5"}) {
        // The value must be the text "No"; a Boolean false would read as enabled again.
        const auto* enabled = stored(std::string("accounts/") + id, "enabled");
        ASSERT_TRUE(enabled && enabled->stringValue()) << id << ": written as text";
        EXPECT_EQ(*enabled->stringValue(), "No");
        // Disabling withdraws the pupil by setting the status to "draft" inside the existing map.
        // The other entries have to survive, which createdDate shows, while the modification date
        // and the document's id are filled in.
        const auto* meta = stored(std::string("leerlingen/") + id, "_fl_meta_", "demoschool");
        ASSERT_TRUE(meta);
        EXPECT_EQ((*meta)["status"]->describe(), "draft") << id;
        EXPECT_EQ((*meta)["createdDate"]->describe(), "2024-01-01") << "kept";
        EXPECT_TRUE((*meta)["lastModifiedDate"]);
        EXPECT_EQ((*meta)["docId"]->describe(), id);
    }
    EXPECT_EQ((*stored("leerlingen/bulk-2", "_fl_meta_", "demoschool"))["status"]->describe(), "publish")
        << "a refused account leaves its pupil";

    // Enabled again: the pupil is published and the account written "Yes".
    auto again = batchRows();
    std::erase_if(again, [](const AdminAccount& row) { return row.id != "bulk-1"; });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again.front().enabled);
    ASSERT_TRUE(update(again, "enabled", "Yes"));
    EXPECT_EQ(stored("accounts/bulk-1", "enabled")->describe(), "Yes");
    EXPECT_EQ((*stored("leerlingen/bulk-1", "_fl_meta_", "demoschool"))["status"]->describe(), "publish");
}

// The single switch follows the same rules as a batch of one, but announces through the notice
// alone: success sets it, and a failure is left to the callback.
TEST_F(AccountsEndToEnd, TheModelSwitchesOneAccountWithItsPupilAndAnnouncesOnlyASuccess)
{
    auto& model = workspace->admin();
    const auto identity = [](std::string_view key) { return std::string(key); };
    const auto run = [&](const AdminAccount& row, bool enabled, NativeAdminModel::Translate translate) {
        // Clearing first means that a notice found afterwards was set by this very call.
        model.setNotice(std::nullopt);
        std::optional<AdminResult<void>> outcome;
        model.setAccountEnabled(row, enabled, [&](AdminResult<void> result) { outcome = std::move(result); }, translate);
        // The callback must not run inside the call itself. A caller can therefore finish its own
        // set-up before the answer arrives.
        EXPECT_FALSE(outcome) << "reported on the main thread, after the work";
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::unexpected(AdminError{}));
    };
    // Loads again at each call, so the row carries the state left by the previous step and is not
    // refused as outdated.
    const auto byID = [&](const char* id) {
        for (const auto& row : batchRows())
            if (row.id == id) return row;
        ADD_FAILURE() << id;
        return AdminAccount{};
    };

    ASSERT_TRUE(run(byID("bulk-1"), false, identity));
    EXPECT_EQ(model.notice(), "ADMIN.UPDATE_SUCCESS");
    EXPECT_EQ(stored("accounts/bulk-1", "enabled")->describe(), "No");
    EXPECT_EQ((*stored("leerlingen/bulk-1", "_fl_meta_", "demoschool"))["status"]->describe(), "draft");

    // Without words of its own the operation takes the catalogue's text.
    ASSERT_TRUE(run(byID("bulk-1"), true, {}));
    EXPECT_EQ(model.notice(), adminLocalized("ADMIN.UPDATE_SUCCESS"));
    EXPECT_EQ(stored("accounts/bulk-1", "enabled")->describe(), "Yes");
    EXPECT_EQ((*stored("leerlingen/bulk-1", "_fl_meta_", "demoschool"))["status"]->describe(), "publish");

    // A failed switch sets no notice and leaves the model's error alone.
    const auto changed = byID("bulk-2");
    ASSERT_TRUE(served.local->firestore()->document("accounts/bulk-2").update({{"email", AnyValue("renamed@demoschool.test")}}));
    ASSERT_FALSE(run(changed, false, identity));
    EXPECT_EQ(model.notice(), std::nullopt);
    // Both stay empty: the failure reaches the caller through the result, and the pupil is still
    // published.
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ((*stored("leerlingen/bulk-2", "_fl_meta_", "demoschool"))["status"]->describe(), "publish");
}

// Enabling a staff account publishes the staff record, which takes a seat in the corporate
// edition. The test tries it with no seat free, asks the check directly, and then tries again with
// room.
TEST_F(AccountsEndToEnd, EnablingAStaffAccountOfTheBusinessEditionNeedsAFreeSeat)
{
    // A blocked staff member whose record was withdrawn, and a subscription with every seat taken.
    const auto global = served.local->firestore();
    ASSERT_TRUE(global->document("accounts/zetel")
                    .set({{"email", AnyValue("zetel@demoschool.test")}, {"displayName", AnyValue("Zoë Zetel")},
                          {"enabled", AnyValue("No")},
                          {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/medewerker"})},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                       {"schema", AnyValue("accounts")}})}}));
    ASSERT_TRUE(served.local->firestore("demoschool")->document("medewerkers/zetel")
                    .set({{"email", AnyValue("zetel@demoschool.test")},
                          {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                       {"schema", AnyValue("medewerkers")}, {"status", AnyValue("draft")}})}}));
    ASSERT_TRUE(global->document("abonnementsgegevens/demoschool").update({{"seats", AnyValue(1)}}));
    // The services are copied and just the edition differs, so a corporate and a school console
    // run side by side on the same data and session.
    AdminServices services = workspace->admin().services();
    services.edition = DesktopBrand::corporate;
    AdminWorkspace business(*session->context(), services);
    ASSERT_TRUE(finish([&](auto done) { business.refresh(done); }));
    ASSERT_EQ(business.admin().schoolID(), "hoofdlocatie");
    // The prefix proves that the seat message went through the translator given here: the bare key
    // would lack "words for".
    AdminAccounts accountsThere(business.admin(), [](std::string_view key) { return "words for " + std::string(key); });
    // Each attempt loads the row again, so the second one is judged on the seats and not on an
    // outdated row.
    const auto enable = [&] {
        std::optional<AdminResult<std::vector<AdminAccount>>> loaded;
        accountsThere.loadAccounts([&](auto result) { loaded = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return loaded.has_value(); }));
        std::vector<AdminAccount> rows;
        if (loaded && *loaded)
            for (const auto& row : **loaded)
                if (row.id == "zetel") rows.push_back(row);
        EXPECT_EQ(rows.size(), 1u);
        std::optional<AdminResult<void>> outcome;
        accountsThere.updateAccounts(rows, "enabled", "Yes", [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::unexpected(AdminError{}));
    };

    const auto full = enable();
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().description, "zetel@demoschool.test: words for " + std::string(corporateSeatsFullKey));
    EXPECT_EQ(*stored("accounts/zetel", "enabled"), AnyValue("No"));
    // The seat check has to come before both writes: the account still says "No" and the staff
    // record is still a draft, so neither half of the change went through alone.
    EXPECT_EQ(stored("medewerkers/zetel", "_fl_meta_", "demoschool")->describe().find("publish"), std::string::npos)
        << "the record stays withdrawn";
    // The check on its own: publishing takes the seat that is not there, withdrawing takes none, and
    // the school edition counts no staff.
    const auto words = [](std::string_view key) { return "words for " + std::string(key); };
    const auto record = served.local->firestore("demoschool")->document("medewerkers/zetel").get(Source::server);
    ASSERT_TRUE(record);
    const Record payload{{"id", AnyValue("zetel")}};
    // The stored record is a draft and the wanted status is "publish", so this change would take
    // one more seat. The message is passed in ready-made and comes back unchanged as the error's
    // description.
    const auto seatless = NativeAdminModel::checkCorporateSeats(*business.admin().scope(), words(corporateSeatsFullKey), &record->data(),
                                                                payload, "publish");
    ASSERT_FALSE(seatless);
    EXPECT_EQ(seatless.error().description, "words for " + std::string(corporateSeatsFullKey));
    EXPECT_TRUE(NativeAdminModel::checkCorporateSeats(*business.admin().scope(), words(corporateSeatsFullKey), &record->data(), payload,
                                                      "draft"));
    // The fixture's own console is of the school edition. It gets the same record, payload and
    // status as the refused call above, so the edition is what makes the difference.
    ASSERT_EQ(workspace->admin().services().edition, DesktopBrand::school);
    EXPECT_TRUE(NativeAdminModel::checkCorporateSeats(*workspace->admin().scope(), words(corporateSeatsFullKey), &record->data(),
                                                      payload, "publish"));

    // More seats is the single change before the second attempt, and it turns the same request
    // into a success for both the account and the staff record.
    ASSERT_TRUE(global->document("abonnementsgegevens/demoschool").update({{"seats", AnyValue(1000)}}));
    const auto free = enable();
    ASSERT_TRUE(free) << free.error().description;
    EXPECT_EQ(*stored("accounts/zetel", "enabled"), AnyValue("Yes"));
    EXPECT_NE(stored("medewerkers/zetel", "_fl_meta_", "demoschool")->describe().find("publish"), std::string::npos);
}

// The batch belongs to the school it began in. Rows finished before the switch stay written, and
// the remaining ones are refused instead of being changed for another school.
TEST_F(AccountsEndToEnd, ASchoolSwitchAfterTheSecondRowFailsTheRest)
{
    const auto rows = batchRows();
    ASSERT_EQ(rows.size(), 5u);
    QObject::connect(accounts.get(), &AdminAccounts::rowFinished, [&](int index) {
        // The index counts from 0, so 1 is the second row and rows three to five meet the new
        // school.
        if (index == 1) workspace->admin().setSchoolID("bijlocatie");
    });
    const auto outcome = update(rows, "interfaceMode", "basic");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(workspace->admin().notice(), "ADMIN.UPDATE_SUCCESS: 2 / 5");
    // The lines are joined with newlines, so three failures have two of them between.
    EXPECT_EQ(std::ranges::count(outcome.error().description, '\n'), 2) << "three failed lines";
    EXPECT_EQ(stored("accounts/bulk-2", "interfaceMode")->describe(), "basic");
    // The third row was refused before its write: the field is still absent.
    EXPECT_EQ(stored("accounts/bulk-3", "interfaceMode"), nullptr);
}

// The batch belongs to the console's model: a person who leaves the accounts screen mid-batch still
// gets every row changed, the tally, and a console that is no longer busy.
TEST_F(AccountsEndToEnd, LeavingTheScreenDuringABatchRunsTheRestAndEndsTheBusyFrame)
{
    const auto rows = batchRows();
    ASSERT_EQ(rows.size(), 5u);
    QObject::connect(accounts.get(), &AdminAccounts::rowFinished, [this](int index) {
        // The object is the sender of this very signal, so destroying it here would pull it away
        // during its own emission. The queued call runs once control is back in the event loop,
        // while the batch still has rows to go.
        if (index == 0) QMetaObject::invokeMethod(qApp, [this] { accounts.reset(); }, Qt::QueuedConnection);
    });
    std::optional<bool> ended;
    // The first function starts the work and gets a callback to finish it, the second hears how it
    // ended. The rows are captured by value, because the work may outlast the scope that made
    // them.
    ASSERT_TRUE(workspace->admin().performOnMainThread(
        [this, rows](auto finished) { accounts->updateAccounts(rows, "interfaceMode", "basic", std::move(finished)); },
        [&](bool succeeded) { ended = succeeded; }));
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(accounts) << "the screen's object went after the first row";
    EXPECT_TRUE(*ended);
    // The busy state ends when the work's callback is called. If that callback went down with the
    // screen's object, the console would stay busy for good.
    EXPECT_FALSE(workspace->admin().busy());
    EXPECT_EQ(workspace->admin().notice(), "ADMIN.UPDATE_SUCCESS: 5 / 5");
    EXPECT_EQ(stored("accounts/bulk-5", "interfaceMode")->describe(), "basic");
}

// Three rows with three fates: bulk-1 changed its role after loading, bulk-2 is unchanged and
// goes, and the administrator's own account is refused. The refusals are lines in the outcome and
// do not stop the batch.
TEST_F(AccountsEndToEnd, ADeleteAfterARoleChangeElsewhereIsRefusedAndTheOwnAccountFailsAsARow)
{
    const auto rows = batchRows();
    ASSERT_TRUE(served.local->firestore()->document("accounts/bulk-1").update(
        {{"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/medewerker"})}}));
    auto selection = std::vector<AdminAccount>{rows[0], rows[1]};
    for (const auto& row : load())
        if (row.id == "demo-bestuur") selection.push_back(row);
    ASSERT_EQ(selection.size(), 3u);
    const auto outcome = update(selection, "delete", "");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(workspace->admin().notice(), "ADMIN.UPDATE_SUCCESS: 1 / 3");
    // The own account's line follows bulk-1's directly, although bulk-2 lies between them in the
    // batch: a row that succeeds adds no line.
    EXPECT_TRUE(outcome.error().description.starts_with("bulk1@demoschool.test: "));
    EXPECT_NE(outcome.error().description.find("\nbestuur@demoschool.test: "), std::string::npos);
    EXPECT_TRUE(stored("accounts/bulk-1", "email")) << "the document stays";
    EXPECT_FALSE(stored("accounts/bulk-2", "email")) << "deleted";
    EXPECT_TRUE(stored("accounts/demo-bestuur", "email"));
}

// The deletion's transaction body removes the account document only while it is still the row
// the administrator saw.
TEST_F(AccountsEndToEnd, TheDeletionBodyRemovesOnlyAnAccountThatIsStillTheRow)
{
    const auto rows = batchRows();
    ASSERT_GE(rows.size(), 3u);
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    // Each copy differs from the stored account in one respect: the role, the enabled state or the
    // document's existence. A refusal can therefore be traced to that one check.
    auto otherRole = rows[1];
    otherRole.roleID += "-ander";
    auto disabled = rows[2];
    disabled.enabled = false;
    auto missing = rows[0];
    missing.id = "bulk-niet-bestaand";
    struct Case {
        const char* name;
        AdminAccount row;
        bool removed;
    };
    for (const auto& c : {Case{"another role", otherRole, false}, Case{"another enabled state", disabled, false},
                          Case{"no document", missing, false}, Case{"still the row", rows[0], true}}) {
        const auto global = served.local->firestore();
        const auto reference = global->document("accounts/" + c.row.id);
        // The body reports a refusal through this flag as well as by failing. The flag lets a
        // caller tell an account that is no longer the row from a transaction that failed for
        // another reason.
        bool refused = false;
        const auto outcome = global->runTransaction(
            [&](CloudBackend::Transaction& transaction) { return AccountWork::deleteAccountInTransaction(transaction, reference, c.row, work, refused); });
        EXPECT_EQ(outcome.has_value(), c.removed) << c.name;
        EXPECT_EQ(refused, !c.removed) << c.name;
    }
    EXPECT_FALSE(stored("accounts/" + rows[0].id, "email")) << "deleted";
    // The two altered rows kept their ids, so these are the documents the refused attempts were
    // aimed at.
    EXPECT_TRUE(stored("accounts/" + rows[1].id, "email"));
    EXPECT_TRUE(stored("accounts/" + rows[2].id, "email"));
}

// The role must be grantable and the stored role must still be the one in the row. The two
// refusals are separate: the first has its own message, the second is the outdated row's.
TEST_F(AccountsEndToEnd, RolesAreGivenOnlyFromTheGrantableOnes)
{
    const auto rows = batchRows();
    ASSERT_TRUE(update({rows[0]}, "role", "medewerker"));
    EXPECT_EQ(stored("accounts/bulk-1", "permissions")->describe(), "permissies/medewerker");
    // Two roles out of this administrator's reach and one that does not exist get the same answer,
    // so the message does not tell which of them exist.
    for (const char* role : {"super", "badmin", "bestaat-niet"}) {
        const auto refused = update({rows[1]}, "role", role);
        ASSERT_FALSE(refused) << role;
        EXPECT_EQ(refused.error().description, "bulk2@demoschool.test: ADMIN.ROLE_NOT_GRANTABLE") << role;
    }
    EXPECT_EQ(stored("accounts/bulk-2", "permissions")->describe(), "permissies/leerling");
    // The row still shows the old role: the stored one changed since, so the change is refused.
    const auto stale = update({rows[0]}, "role", "gast");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stored("accounts/bulk-1", "permissions")->describe(), "permissies/medewerker");
}

// Two levels of refusal: a batch of the wrong shape is turned away whole and leaves the notice
// alone, while a bad value in a well-formed batch fails row by row and ends in a tally.
TEST_F(AccountsEndToEnd, AMalformedBatchIsRefusedBeforeAnyWrite)
{
    const auto rows = batchRows();
    workspace->admin().setNotice("before");
    std::vector<AdminAccount> many;
    // The copies get ids of their own, so the list of 101 breaks the size limit and not the rule
    // against repeats.
    for (int i = 0; i < 101; ++i) {
        auto row = rows[0];
        row.id = "many-" + std::to_string(i);
        many.push_back(row);
    }
    EXPECT_FALSE(update(many, "interfaceMode", "basic"));
    // The next three break one rule each: a repeated row, a kind in the wrong case and an empty
    // list.
    EXPECT_FALSE(update({rows[0], rows[0]}, "interfaceMode", "basic"));
    EXPECT_FALSE(update({rows[0]}, "Role", "gast"));
    EXPECT_FALSE(update({}, "role", "gast"));
    // The notice set at the start is untouched, which shows that no tally was written for any of
    // the four.
    EXPECT_EQ(workspace->admin().notice(), "before");
    EXPECT_EQ(stored("accounts/bulk-1", "interfaceMode"), nullptr);

    // Bad values fail every row, the tally still comes.
    const auto dark = update({rows[0], rows[1], rows[2]}, "interfaceMode", "dark");
    ASSERT_FALSE(dark);
    EXPECT_EQ(workspace->admin().notice(), "ADMIN.UPDATE_SUCCESS: 0 / 3");
    // "enabled" accepts the stored texts, so the word "true" is refused like "dark" was for the
    // mode.
    EXPECT_FALSE(update({rows[0]}, "enabled", "true"));
}

// Each load takes the place of the one before. A late answer must not overwrite newer rows, so the
// overtaken callback is not called at all, not even with an error.
TEST_F(AccountsEndToEnd, OnlyTheNewestLoadAnswers)
{
    int first = 0;
    int second = 0;
    // Both loads start before the event loop runs again, so the first is overtaken before its
    // answer can be delivered.
    accounts->loadAccounts([&](auto) { ++first; });
    accounts->loadAccounts([&](auto) { ++second; });
    ASSERT_TRUE(spinUntil([&] { return second == 1; }));
    // Gives an answer of the first load that is still queued the chance to arrive; without this
    // the zero below could merely mean too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 0) << "an overtaken load never decides the rows";

    // A load whose school changed while it ran answers nothing either.
    int stale = 0;
    accounts->loadAccounts([&](auto) { ++stale; });
    // The school changes right after the start, so the running load belongs to the wrong branch.
    // The load below then asks for the new branch, and its rows must not include pupils of the old
    // one.
    workspace->admin().setSchoolID("bijlocatie");
    std::vector<std::string> ids;
    for (const auto& row : load()) ids.push_back(row.id);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(std::ranges::find(ids, "bulk-1"), ids.end()) << "the pupils of the main branch are not the other branch's";
}

// The console sends the account to the backend function, which notes a mail request. The test
// reads that request from the backend's own store, so it checks what was really asked and not just
// the notice.
TEST_F(AccountsEndToEnd, AResetLinkIsNotedForTheAccountsOwnAddress)
{
    const auto rows = batchRows();
    bool succeeded = false;
    // done ends the waiting and ok carries the result, so both have to be passed on from the one
    // callback.
    ASSERT_TRUE(finish([&](auto done) { workspace->admin().sendPasswordReset(rows[2], [&, done](bool ok) { succeeded = ok; done(); }, keys); }));
    EXPECT_TRUE(succeeded) << workspace->admin().error().value_or("");
    EXPECT_EQ(workspace->admin().notice(), "LOGIN.PASSWORD_RESET_EMAIL_SENT");
    const auto noted = served.local->firestore()->collection(CloudBackend::mailRequestsCollection).get();
    ASSERT_TRUE(noted);
    bool found = false;
    for (const auto& request : noted->documents)
        if (const auto* email = request.get("email"); email && email->describe() == "bulk3@demoschool.test") found = true;
    EXPECT_TRUE(found);

    // An account of another tenant is refused by the backend.
    auto foreign = rows[2];
    // The row keeps bulk-3's address and gets another account's id. The refusal shows that the
    // backend goes by the id and its tenant, not by the address sent along.
    foreign.id = "demo-beheerder";
    ASSERT_TRUE(finish([&](auto done) { workspace->admin().sendPasswordReset(foreign, [&, done](bool ok) { succeeded = ok; done(); }, keys); }));
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(workspace->admin().error());
}

// The real functions are replaced by recorders, so the exact payload can be compared and the reply
// chosen. Comparing whole maps also catches a key too many.
TEST_F(AccountsEndToEnd, TheMailCallsCarryTheirPayloadsAndTheWelcomeNoticeReadsItsCounts)
{
    // A function may be served on another thread than the test's, so the recorded calls are read
    // and written under this lock.
    std::mutex lock;
    std::vector<std::pair<std::string, AnyValue>> calls;
    AnyValue welcomeReply;
    for (const std::string name : {"sendPasswordReset", "welkomMail"})
        served.local->functionRegistry().replaceFunction(
            name, [&, name](const AnyValue& payload, const CloudBackend::CallContext&,
                            const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const std::lock_guard held(lock);
                calls.emplace_back(name, payload);
                return name == "welkomMail" ? welcomeReply : AnyValue::map({});
            });
    // The tenant is taken from the console's own scope, since each payload has to carry that
    // value.
    const auto tenant = AnyValue(workspace->admin().scope()->context.tenant.tenant);
    const auto lastCall = [&] {
        const std::lock_guard held(lock);
        return calls.empty() ? std::pair<std::string, AnyValue>{} : calls.back();
    };

    // The reset mail is asked in the interface language; "nl" when none is stored.
    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    // Installed from here to the end of the test, so the language comes from this file of defaults
    // and not from the machine's settings.
    InstalledDefaults installed;
    const struct {
        const char* name;
        std::optional<std::string> stored;
        const char* language;
    } languages[] = {{"stored", "en", "en"}, {"nothing stored", std::nullopt, "nl"}};
    for (const auto& test : languages) {
        if (test.stored) ASSERT_TRUE(installed.defaults->set(InterfaceLanguageSetting::defaultsKey, *test.stored));
        else ASSERT_TRUE(installed.defaults->remove(InterfaceLanguageSetting::defaultsKey));
        bool succeeded = false;
        ASSERT_TRUE(finish([&](auto done) { workspace->admin().sendPasswordReset(rows[0], [&, done](bool ok) { succeeded = ok; done(); }, keys); }));
        EXPECT_TRUE(succeeded) << test.name;
        EXPECT_EQ(lastCall(), (std::pair<std::string, AnyValue>{"sendPasswordReset", AnyValue::map({{"accountId", AnyValue(rows[0].id)},
                                                                                                      {"tenant", tenant},
                                                                                                      {"language", AnyValue(test.language)}})}))
            << test.name;
    }

    // One call a time: the staff ids when there are any, else the pupil ids; counts that are not numbers count 0.
    const auto ids = [](std::initializer_list<const char*> texts) {
        AnyValue::Array list;
        for (const auto* text : texts) list.emplace_back(text);
        return AnyValue(std::move(list));
    };
    // Staff go before pupils, and a call carries one of the two lists, never both. A count that is
    // missing, is text or is a Boolean becomes 0, and so does one in a reply that is no map: the
    // "2" and true of the last case read "0 sent, 0 skipped".
    const struct {
        const char* name;
        std::vector<std::string> staff;
        std::vector<std::string> pupils;
        AnyValue payload;
        AnyValue reply;
        const char* notice;
    } mails[] = {
        {"three staff members", {"m1", "m2", "m3"}, {},
         AnyValue::map({{"action", AnyValue("stuurNaarMedewerker")}, {"medewerkerIds", ids({"m1", "m2", "m3"})}, {"tenant", tenant}}),
         AnyValue::map({{"sent", AnyValue(2)}, {"skipped", AnyValue(1)}}), "2 sent, 1 skipped"},
        {"staff before pupils", {"m1"}, {"l1"},
         AnyValue::map({{"action", AnyValue("stuurNaarMedewerker")}, {"medewerkerIds", ids({"m1"})}, {"tenant", tenant}}),
         AnyValue::map({{"sent", AnyValue(1)}}), "1 sent, 0 skipped"},
        {"two pupils", {}, {"l1", "l2"},
         AnyValue::map({{"action", AnyValue("stuurNaarLeerling")}, {"leerlingIds", ids({"l1", "l2"})}, {"tenant", tenant}}),
         AnyValue::array({AnyValue(2)}), "0 sent, 0 skipped"},
        {"both lists empty", {}, {},
         AnyValue::map({{"action", AnyValue("stuurNaarLeerling")}, {"leerlingIds", ids({})}, {"tenant", tenant}}),
         AnyValue::map({{"sent", AnyValue("2")}, {"skipped", AnyValue(true)}}), "0 sent, 0 skipped"},
    };
    for (const auto& test : mails) {
        welcomeReply = test.reply;
        // The count is taken in a function of its own so the lock is released before the mail is
        // sent. The recorder takes the same lock, and holding it here would block the call.
        const auto before = [&] {
            const std::lock_guard held(lock);
            return calls.size();
        }();
        bool sent = false;
        ASSERT_TRUE(finish([&](auto done) {
            workspace->admin().sendWelcomeMail(test.staff, test.pupils, [&, done](bool ok) { sent = ok; done(); }, countedKeys);
        }));
        EXPECT_TRUE(sent) << test.name;
        {
            const std::lock_guard held(lock);
            // Exactly one more call, so with both lists filled the pupils are not mailed in a
            // second one.
            EXPECT_EQ(calls.size(), before + 1) << test.name << ": one call";
        }
        EXPECT_EQ(lastCall(), (std::pair<std::string, AnyValue>{"welkomMail", test.payload})) << test.name;
        EXPECT_EQ(workspace->admin().notice(), test.notice) << test.name;
    }
}

// These calls bypass the console and go to the backend as the signed-in administrator, so it is
// the server's own rules that are tested and not the checks of the screen.
TEST_F(AccountsEndToEnd, AnAdministratorReachesOnlyHisTenantsAccounts)
{
    const auto global = rest->firestore();
    // The code has to be permissionDenied. Counting any failure would let a wrong path or a lost
    // connection pass as a refusal.
    const auto denied = [](const auto& result) {
        return !result && result.error().code == CloudBackend::StatusCode::permissionDenied;
    };
    EXPECT_TRUE(global->document("accounts/bulk-1").get(Source::server)) << "his tenant's account";
    EXPECT_TRUE(denied(global->document("accounts/demo-beheerder").get(Source::server))) << "another tenant's";
    EXPECT_TRUE(denied(global->collection("accounts").get(Source::server))) << "no listing without the tenant";
    // Naming another tenant in the filter does not help: the query is refused as a whole instead
    // of answering with an empty list.
    EXPECT_TRUE(denied(global->collection("accounts").where("_fl_meta_.locale", CloudBackend::FilterOperator::equal,
                                                             AnyValue("default")).get(Source::server)));
    EXPECT_TRUE(denied(global->document("accounts/bulk-1").update({{"_fl_meta_.locale", AnyValue("default")}})))
        << "an account is never handed to another tenant";
    EXPECT_TRUE(denied(global->document("accounts/demo-beheerder").remove()));
    // The map is read back to show that the refused update left the tenant as it was.
    EXPECT_EQ(stored("accounts/bulk-1", "_fl_meta_")->describe().find("default"), std::string::npos);
    EXPECT_TRUE(stored("accounts/demo-beheerder", "email"));
}

// Reading goes by tenant and writing by school. The same person is refused on a main-branch pupil
// in an update, a deletion and a transaction, and then succeeds on a pupil of the side branch.
TEST_F(AccountsEndToEnd, APlainAdministratorWritesOnlyTheAccountsOfHisOwnSchools)
{
    // An administrator of the side branch only, writing straight to the backend past the console.
    const auto school = served.local->firestore("demoschool");
    ASSERT_TRUE(school->document("medewerkers/zijbeheer")
                    .set({{"email", AnyValue("zijbeheer@demoschool.test")},
                          {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/bijlocatie"})},
                          {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("medewerkers")},
                                                       {"status", AnyValue("publish")}, {"locale", AnyValue("demoschool")}})}}));
    // Moves one of the five pupils to the side branch, so the allowed and the refused accounts
    // differ in their school and in nothing else that matters here.
    ASSERT_TRUE(school->document("leerlingen/bulk-5").update(
        {{"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/bijlocatie"})}}));
    CloudBackend::NewUser admin;
    admin.tenantID = "demoschool-tenant";
    admin.email = "zijbeheer@demoschool.test";
    admin.password = "zijbeheer-2024";
    // The claims say that the user is staff and an administrator, but not of which schools; that
    // comes from the staff record written above.
    admin.customClaims = {{"medewerker", true}, {"admin", true}};
    ASSERT_TRUE(served.local->identity().createUser(admin));
    // A client of its own, so the board administrator's session in rest stays signed in.
    auto client = served.restClient();
    client->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(client->auth()->signInWithPassword("zijbeheer@demoschool.test", "zijbeheer-2024"));
    const auto global = client->firestore();
    const auto denied = [](const auto& result) {
        return !result && result.error().code == CloudBackend::StatusCode::permissionDenied;
    };

    EXPECT_TRUE(global->document("accounts/bulk-1").get(Source::server)) << "reading the tenant's accounts stays open";
    EXPECT_TRUE(denied(global->document("accounts/bulk-1").update({{"enabled", AnyValue("No")}}))) << "a main-branch pupil";
    EXPECT_TRUE(denied(global->document("accounts/bulk-2").remove()));
    // The read inside the transaction is allowed, so the body itself succeeds and the refusal has
    // to come from the commit.
    const auto inTransaction = global->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        const auto account = transaction.get(global->document("accounts/bulk-3"));
        if (!account) return std::unexpected(account.error());
        transaction.update(global->document("accounts/bulk-3"), {{"interfaceMode", AnyValue("basic")}});
        return {};
    });
    EXPECT_TRUE(denied(inTransaction)) << "nor inside a transaction";
    // Read through the unrestricted access, these show that each refused write left no trace.
    EXPECT_EQ(stored("accounts/bulk-1", "enabled"), nullptr);
    EXPECT_TRUE(stored("accounts/bulk-2", "email")) << "the document stays";
    EXPECT_EQ(stored("accounts/bulk-3", "interfaceMode"), nullptr);

    ASSERT_TRUE(global->document("accounts/bulk-5").update({{"enabled", AnyValue("No")}})) << "a pupil of his own branch";
    ASSERT_TRUE(stored("accounts/bulk-5", "enabled"));
    EXPECT_EQ(*stored("accounts/bulk-5", "enabled"), AnyValue("No"));
    EXPECT_TRUE(global->document("accounts/bulk-5").remove());
    // The document is asked for directly: a successful read of something that does not exist shows
    // that it was really removed.
    EXPECT_FALSE(served.local->firestore()->document("accounts/bulk-5").get(Source::server)->exists());
}

// The demo's pupil with a history: what the board administrator sees when inspecting her.
TEST_F(AccountsEndToEnd, TheSeededPupilShowsHerProgressChatsAndFiles)
{
    const auto rows = load();
    const auto emma = std::ranges::find(rows, std::string("klas1a-05-account"), &AdminAccount::id);
    ASSERT_NE(emma, rows.end()) << "her account is one of the main branch's";
    EXPECT_TRUE(emma->enabled);
    EXPECT_TRUE(emma->lastLogin);
    EXPECT_EQ(emma->roleID, "leerling");
    AccountInspection inspection(workspace->admin(), *emma);
    inspection.prepareInspection();
    // Not loading is also true of an inspection that has yet to begin, so the capabilities must
    // have arrived before a page counts as settled.
    const auto settle = [&] { return spinUntil([&] { return !inspection.loading() && !inspection.capabilities().empty(); }); };
    ASSERT_TRUE(settle());
    const std::pair<const char*, std::size_t> pages[] = {{"progress", 1}, {"chats", 2}, {"files", 1}};
    for (const auto& [page, count] : pages) {
        // The first page is already open after the preparation, so it is not set a second time.
        if (inspection.page() != page) inspection.setPage(page);
        ASSERT_TRUE(settle()) << page;
        EXPECT_EQ(inspection.error(), std::nullopt) << page;
        EXPECT_EQ(inspection.records().size(), count) << page;
    }
    // The loop ended on the files, so the records are that page's: her single file.
    ASSERT_EQ(inspection.records().size(), 1u);
    EXPECT_EQ(inspection.records().front().data.at("name"), AnyValue("Werkstuk breuken.pdf"));

    // Her question about fractions came with a photo and, in the older form, a worksheet's name.
    AccountInspection chat(workspace->admin(), *emma, AccountInspection::Record{"emma-chat-breuken", {}});
    chat.prepareInspection();
    ASSERT_TRUE(spinUntil([&] { return !chat.loading() && !chat.records().empty(); }));
    EXPECT_EQ(chat.error(), std::nullopt);
    const auto question =
        std::ranges::find(chat.records(), std::string("emma-chat-breuken-1"), &AccountInspection::Record::id);
    ASSERT_NE(question, chat.records().end());
    std::vector<std::string> files;
    // Joining type and name checks both together with their order: the photo in the current form
    // comes first, the older form's file name after it.
    for (const auto& attachment : attachmentsFromMessageRecord(question->data))
        files.push_back(attachment.type + ":" + attachment.fileName);
    EXPECT_EQ(files, (std::vector<std::string>{"image:werkblad-breuken.jpg", "file:Oefenblad breuken.pdf"}));
}

TEST_F(AccountsEndToEnd, AnInspectionOffersTheAllowedPagesAndJoinsCursorPagesOnceEach)
{
    const auto global = served.local->firestore();
    // 23 progress entries: a first page of 20 and a second of 3.
    for (int i = 0; i < 23; ++i) {
        char id[16];
        // Two digits keep the ids in numeric order as text, from p00 to p22, which paging by id
        // would need.
        std::snprintf(id, sizeof id, "p%02d", i);
        ASSERT_TRUE(global->document("accounts/bulk-1/voortgang/" + std::string(id))
                        .set({{"titel", AnyValue("Module " + std::to_string(i))}, {"leerlijn", AnyValue("Rekenen")},
                              {"voltooid", AnyValue(std::int64_t{i % 4})}, {"totaal", AnyValue(std::int64_t{4})},
                              {"bijgewerkt", AnyValue("2026-03-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T08:00:00Z")},
                              {"stappen", AnyValue::array({AnyValue::map({{"titel", AnyValue("Stap 1")}, {"status", AnyValue("selected")},
                                                                          {"voltooidOp", AnyValue("2026-03-01T09:00:00Z")}})})}}));
    }
    // Writes both halves of a file: the record and, at the record's storage path, the content. The
    // content is needed too, because the inspection reports whether the file is available and
    // hands out its address.
    const auto file = [&](const std::string& id, const std::string& creator, bool hidden) {
        Record data{{"file", AnyValue(id + ".pdf")}, {"originalFileName", AnyValue("Verslag " + id + ".pdf")},
                    {"contentType", AnyValue("application/pdf")}, {"status", AnyValue("afgerond")},
                    {"storagePath", AnyValue("tenantDocs/demoschool/userDocs/" + creator + "/files/" + id + "/")},
                    {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"createdBy", AnyValue(creator)},
                                                 {"createdDate", AnyValue("2026-03-05T10:00:00Z")}})}};
        if (hidden) data["hiddenInFileManager"] = AnyValue(true);
        ASSERT_TRUE(global->document("bestanden/" + id).set(data));
        ASSERT_TRUE(served.local->storage()->upload("tenantDocs/demoschool/userDocs/" + creator + "/files/" + id + "/" + id + ".pdf",
                                                    DesktopCore::Bytes{'%', 'P', 'D', 'F'}, "application/pdf", {}, {}));
    };
    file("inspect-own", "bulk-1", false);
    file("inspect-hidden", "bulk-1", true);
    file("inspect-other", "bulk-2", false);

    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    AccountInspection inspection(workspace->admin(), rows[0]);
    inspection.prepareInspection();
    ASSERT_TRUE(spinUntil([&] { return !inspection.loading() && !inspection.records().empty(); }));
    EXPECT_EQ(inspection.error(), std::nullopt);
    for (const auto* page : {"progress", "chats", "files"}) EXPECT_TRUE(AccountInspection::inspectionPageAllowed(inspection.capabilities(), page)) << page;
    // Permission fails closed: a text "true" does not count, and a page whose capability goes by
    // another name is not allowed by its own.
    EXPECT_FALSE(AccountInspection::inspectionPageAllowed({{"files", AnyValue("true")}}, "files")) << "only the Boolean allows";
    EXPECT_FALSE(AccountInspection::inspectionPageAllowed({{"chats", AnyValue(true)}}, "chats")) << "chats are allowed by \"history\"";
    ASSERT_EQ(inspection.records().size(), 20u);
    // A cursor means that there is more to load: 20 of the 23 entries are in.
    ASSERT_TRUE(inspection.cursor());

    // A malformed next page (an item without a text id) shows the unavailable text; the list stays.
    auto& functions = served.local->functionRegistry();
    functions.replaceFunction("manageAccountInspection", [](const AnyValue&, const CloudBackend::CallContext&,
                                                             const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
        return AnyValue::map({{"items", AnyValue::array({AnyValue::map({{"id", AnyValue(std::int64_t{7})}})})}});
    });
    inspection.loadInspectionPage(true);
    ASSERT_TRUE(spinUntil([&] { return !inspection.loading(); }));
    EXPECT_EQ(inspection.error(), std::optional(userMessage(unavailableFailure())));
    EXPECT_EQ(inspection.records().size(), 20u);
    EXPECT_TRUE(inspection.cursor()) << "the old cursor stays for another try";
    // Registering again replaces the faulty function with the real one, so the kept cursor can be
    // used for the retry.
    CloudBackend::registerTeacherOversightFunctions(*served.local);
    CloudBackend::registerAdminFunctions(served.local);

    // The second call arrives while the first is under way and is ignored. Had it been sent with
    // the same cursor, the last three entries would be added twice, giving 26 instead of 23.
    inspection.loadInspectionPage(true);
    inspection.loadInspectionPage(true);
    ASSERT_TRUE(spinUntil([&] { return !inspection.loading(); }));
    EXPECT_EQ(inspection.records().size(), 23u) << "the second request while one ran sent nothing";
    EXPECT_EQ(inspection.cursor(), std::nullopt);
    // The order for display is separate from the order of loading, so the newest entry comes first
    // although its page arrived last.
    const auto shown = inspection.inspectionOrder();
    EXPECT_EQ(shown.front()->id, "p22") << "newest first";
    // The steps stored under "stappen" arrive as "nodes", each with its status.
    EXPECT_EQ(shown.front()->data.at("nodes").arrayValue()->front()["status"]->describe(), "selected");

    // Passing false starts over from the first page. While it runs the page cannot be switched, or
    // its answer could end up under another page's heading.
    inspection.loadInspectionPage(false);
    inspection.setPage("files");
    EXPECT_EQ(inspection.page(), "progress") << "no page switch while a load runs";
    ASSERT_TRUE(spinUntil([&] { return !inspection.loading(); }));
    inspection.setPage("files");
    ASSERT_TRUE(spinUntil([&] { return !inspection.loading(); }));
    ASSERT_EQ(inspection.records().size(), 1u) << "neither a hidden file nor another account's";
    EXPECT_EQ(inspection.records()[0].id, "inspect-own");
    // The content was uploaded beside the record, so the file is marked as available.
    EXPECT_EQ(inspection.records()[0].data.at("available"), AnyValue(true));

    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    // The address is asked for separately, by file id, and the backend checks again whose file it
    // is. An id that is not in the list, such as the other account's file, gains nothing.
    const auto address = AccountWork::inspectAccount(work, rows[0], "file-url", {{"fileId", AnyValue("inspect-own")}});
    ASSERT_TRUE(address) << address.error().description;
    EXPECT_EQ(address->at("name"), AnyValue("Verslag inspect-own.pdf"));
    EXPECT_TRUE(address->at("url").stringValue() && !address->at("url").stringValue()->empty());
    EXPECT_FALSE(AccountWork::inspectAccount(work, rows[0], "file-url", {{"fileId", AnyValue("inspect-other")}}))
        << "another account's file has no address here";

    // Another tenant's account: the describe fails and nothing is loaded.
    auto foreign = rows[0];
    // Only the id is exchanged, so the console treats it as an ordinary row and it is the backend
    // that refuses.
    foreign.id = "demo-beheerder";
    AccountInspection refused(workspace->admin(), foreign);
    refused.prepareInspection();
    ASSERT_TRUE(spinUntil([&] { return refused.error().has_value(); }));
    EXPECT_TRUE(refused.records().empty());
    // No capabilities means no page is allowed, so nothing further is asked after the failed
    // describe.
    EXPECT_TRUE(refused.capabilities().empty());
}

// Every reply of the inspection passes the shared request's checks: one that is no map, or one that
// arrives after the school was switched, is the unavailable failure; a first page is taken as it came.
TEST_F(AccountsEndToEnd, AnInspectionReplyIsNoMapOrLateForTheSchoolFailsAndAFirstPageIsTakenAsItCame)
{
    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    // The two items share the id "a" and differ in title, so dropping repeats on a first page
    // would leave one record instead of two.
    const auto page = AnyValue::map({{"items", AnyValue::array({AnyValue::map({{"id", AnyValue("a")}, {"title", AnyValue("1")}}),
                                                                AnyValue::map({{"id", AnyValue("a")}, {"title", AnyValue("2")}})})}});
    const auto allowed = AnyValue::map({{"progress", AnyValue(true)}});
    // The last two numbers tell where a case stops: a bad describe ends before a page is asked, so
    // no page calls. After the school switch the page is asked once and its reply thrown away.
    const struct {
        const char* name;
        AnyValue describe;
        bool switchSchool;
        bool fails;
        std::size_t records;
        int pageCalls;
    } cases[] = {
        {"a describe that is a list", AnyValue::array({AnyValue(true)}), false, true, 0, 0},
        {"a describe that is a text", AnyValue("progress"), false, true, 0, 0},
        {"a page after a school switch", allowed, true, true, 0, 1},
        {"a first page repeating an id", allowed, false, false, 2, 1},
    };
    for (const auto& test : cases) {
        // The previous case may have left the console on the other branch, so each one starts from
        // the same school.
        workspace->admin().setSchoolID("hoofdlocatie");
        // The counter is shared with the function because that stays in the registry after this
        // round of the loop is over.
        auto pageCalls = std::make_shared<std::atomic<int>>(0);
        served.local->functionRegistry().replaceFunction(
            "manageAccountInspection", [describe = test.describe, page, pageCalls](const AnyValue& request, const CloudBackend::CallContext&,
                                                                                    const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto* action = CloudBackend::callPayload(request)["action"];
                if (action && action->stringValue() && *action->stringValue() == "describe") return describe;
                ++*pageCalls;
                return page;
            });
        AccountInspection inspection(workspace->admin(), rows[0]);
        QObject::connect(&inspection, &AccountInspection::changed, [&] {
            // The change signal with loading on means that a request is on its way, so the switch
            // falls between asking and answering.
            if (test.switchSchool && inspection.loading()) workspace->admin().setSchoolID("bijlocatie");
        });
        inspection.prepareInspection();
        // Not loading alone would also hold before the work begins, so an error or a record must
        // be there as well.
        ASSERT_TRUE(spinUntil([&] { return !inspection.loading() && (inspection.error() || !inspection.records().empty()); })) << test.name;
        EXPECT_EQ(inspection.error(), test.fails ? std::optional(userMessage(unavailableFailure())) : std::nullopt) << test.name;
        EXPECT_EQ(inspection.records().size(), test.records) << test.name;
        EXPECT_EQ(pageCalls->load(), test.pageCalls) << test.name;
    }

    // Access comes first: signed out, even an id that could never be sent fails as the access check's.
    auto malformed = rows[0];
    // The id contains spaces and could be refused for its form alone. The failure must still be
    // that of the access check, which shows which of the two comes first.
    malformed.id = "geen geldig id";
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    rest->auth()->signOut();
    const auto refused = AccountWork::inspectAccount(work, malformed, "describe", {});
    ASSERT_FALSE(refused);
    // Domain and code identify the failure; the description is text for people and is only
    // printed.
    EXPECT_EQ(std::pair(refused.error().domain, refused.error().code), std::pair(accessRefused().domain, accessRefused().code))
        << refused.error().description;
}

// The board administrator deletes a file a pupil of the tenant made; a school switch from the moment
// the deletion started keeps the file.
TEST_F(AccountsEndToEnd, AnAccountsFileIsDeletedUnlessTheSchoolChangesWhileItRuns)
{
    const auto global = served.local->firestore();
    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    // The two files differ in the school switch alone, so that is what decides whether the record
    // goes.
    const struct {
        const char* file;
        bool switchSchool;
        bool deleted;
    } cases[] = {{"weg-gewoon", false, true}, {"weg-gewisseld", true, false}};
    for (const auto& test : cases) {
        ASSERT_TRUE(global->document(std::string("bestanden/") + test.file)
                        .set({{"file", AnyValue(std::string(test.file) + ".pdf")},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"createdBy", AnyValue(rows[0].id)}})}}));
        // Needed after a case that switched: the deletion has to start from the school it is
        // checked against.
        workspace->admin().setSchoolID("hoofdlocatie");
        AccountInspection inspection(workspace->admin(), rows[0]);
        QObject::connect(&inspection, &AccountInspection::changed, [&] {
            // Loading turns on when the deletion starts, so the school changes after the request
            // and before the record is removed.
            if (test.switchSchool && inspection.loading()) workspace->admin().setSchoolID("bijlocatie");
        });
        inspection.deleteInspectedFile(test.file);
        ASSERT_TRUE(spinUntil([&] { return !inspection.loading(); })) << test.file;
        EXPECT_EQ(inspection.error(), test.deleted ? std::nullopt : std::optional(userMessage(unavailableFailure()))) << test.file;
        // The record is read from the backend: an error shown beside a file that was deleted after
        // all would be the worst outcome.
        EXPECT_EQ(global->document(std::string("bestanden/") + test.file).get(Source::server)->exists(), !test.deleted) << test.file;
    }
}

// Another account signed in while the file's deletion runs, seen when the transaction runs again,
// is the account's failure, not a refusal; the file stays.
TEST_F(AccountsEndToEnd, AnAccountChangeDuringAFilesDeletionKeepsItsOwnFailure)
{
    const auto global = served.local->firestore();
    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    const auto file = global->document("bestanden/weg-ander-account");
    ASSERT_TRUE(file.set({{"file", AnyValue("weg.pdf")},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"createdBy", AnyValue(rows[0].id)}})}}));
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    // The school check follows the file's read: there the file changes, so the commit is refused and
    // the transaction runs again, and another account of the tenant signs in.
    bool switched = false;
    const auto deleted = AccountWork::deleteAccountFile(work, rows[0], "weg-ander-account", [&] {
        // Exchanging the flag makes this happen on the first pass alone. A change on every pass
        // would conflict with each retry, and the transaction could not get past it.
        if (!std::exchange(switched, true)) {
            EXPECT_TRUE(file.update({{"file", AnyValue("weg-2.pdf")}}));
            EXPECT_TRUE(rest->auth()->signInWithPassword(AdminTesting::schoolAdministrator.email, AdminTesting::schoolAdministrator.password));
        }
        // The school itself has not changed, so the callback agrees each time and the failure has
        // to come from the account.
        return true;
    });
    ASSERT_TRUE(switched);
    ASSERT_FALSE(deleted);
    // Access is checked again on each pass of the transaction. The failure is that of the access
    // check, not the general refusal of a file that may not be deleted.
    EXPECT_EQ(std::pair(deleted.error().domain, deleted.error().code), std::pair(accessRefused().domain, accessRefused().code))
        << deleted.error().description;
    EXPECT_TRUE(file.get(Source::server)->exists()) << "the file stays";
}

// The server itself lets the tenant's administrator remove only a file an account of his tenant made
// for it, neither the institution's nor a hidden one, and never change one.
TEST_F(AccountsEndToEnd, TheServerLetsTheAdministratorRemoveOnlyHisAccountsOwnFiles)
{
    const auto global = served.local->firestore();
    const auto rows = batchRows();
    ASSERT_FALSE(rows.empty());
    const auto meta = [](const char* tenant, const std::string& creator) {
        return AnyValue::map({{"locale", AnyValue(tenant)}, {"createdBy", AnyValue(creator)}});
    };
    // The first file meets all the conditions and each of the others breaks one. The ownership
    // field is false there and still blocks, the same rule that accountFileDeletable keeps in the
    // console.
    const struct {
        const char* file;
        Record data;
        bool removable;
    } cases[] = {
        {"eigen", {{"_fl_meta_", meta("demoschool", rows[0].id)}}, true},
        {"instelling", {{"_fl_meta_", meta("demoschool", rows[0].id)}, {"institutionalOwnership", AnyValue(false)}}, false},
        {"verborgen", {{"_fl_meta_", meta("demoschool", rows[0].id)}, {"hiddenInFileManager", AnyValue(true)}}, false},
        {"andere-tenant", {{"_fl_meta_", meta("andereschool", rows[0].id)}}, false},
        {"onbekende-maker", {{"_fl_meta_", meta("demoschool", "bestaat-niet")}}, false},
    };
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    for (const auto& test : cases) {
        const auto path = std::string("bestanden/") + test.file;
        ASSERT_TRUE(global->document(path).set(test.data));
        // The update comes before the removal: on a document that is already gone it would fail
        // for that reason and prove nothing about the rule.
        EXPECT_FALSE(work.scope->global()->document(path).update({{"naam", AnyValue("anders")}})) << test.file << ": never changed";
        // Goes through the administrator's own connection, so the server decides; the read after
        // it uses the unrestricted one and sees what is really left.
        EXPECT_EQ(work.scope->global()->document(path).remove().has_value(), test.removable) << test.file;
        EXPECT_EQ(global->document(path).get(Source::server)->exists(), !test.removable) << test.file;
    }
}

// The data comes from the backend, becomes CSV text and is written to a private file that lives as
// long as its AccountExportFile. The test follows one name that looks like a formula through all
// of these steps.
TEST_F(AccountsEndToEnd, AnExportCoversExactlyTheAccountsAskedAndItsFileIsPrivateAndGoes)
{
    auto rows = batchRows();
    // The rows were loaded before this rename, so finding "=1+1" in the export shows that it reads
    // the stored accounts and not the rows on the screen.
    ASSERT_TRUE(served.local->firestore()->document("accounts/bulk-1").update({{"displayName", AnyValue("=1+1")}}));
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    const auto items = AccountWork::exportAccountData(work, {rows[0], rows[1]});
    ASSERT_TRUE(items) << items.error().description;
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(items->at(0).at("id"), AnyValue("bulk-1"));
    // The data keeps the name as stored; the apostrophe is added when the CSV is written, so other
    // formats do not get it.
    EXPECT_EQ(items->at(0).at("name"), AnyValue("=1+1"));
    EXPECT_EQ(items->at(0).at("school"), AnyValue("Demoschool Hoofdlocatie"));
    EXPECT_EQ(items->at(0).at("enabled"), AnyValue(true));

    // Another tenant's account refuses the whole export.
    auto foreign = rows[2];
    foreign.id = "demo-beheerder";
    // One account out of reach fails the whole request. A shorter export would look complete to
    // the person who asked for it.
    EXPECT_FALSE(AccountWork::exportAccountData(work, {rows[0], foreign}));
    EXPECT_FALSE(AccountWork::exportAccountData(work, {}));

    QTemporaryDir scratch;
    const std::filesystem::path root = scratch.path().toStdString();
    std::filesystem::create_directories(root / "native-account-export-OLD");
    // Each process keeps its exports in a folder named after its process id, so a sweep can tell
    // the files of a running instance from those left behind by a finished one.
    const auto running = root / ("session-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(running / "native-account-export-NOW");
    std::filesystem::create_directories(root / "session-2147483000" / "native-account-export-GONE");
    // The three folders cover the three cases: one outside a session folder, one of this running
    // process and one of a process id that is not in use.
    AccountExportFile::sweep(root);
    EXPECT_FALSE(std::filesystem::exists(root / "native-account-export-OLD")) << "an earlier run's export is swept";
    EXPECT_FALSE(std::filesystem::exists(root / "session-2147483000")) << "so is a finished process's";
    EXPECT_TRUE(std::filesystem::exists(running / "native-account-export-NOW")) << "a running instance keeps its file";
    std::vector<std::vector<std::string>> cells;
    for (const auto& item : *items) cells.push_back({item.at("name").describe(), item.at("email").describe()});
    // Declared outside the block because it is needed after the file object is gone.
    std::filesystem::path written;
    {
        AccountExportFile file;
        const auto parentBefore = std::filesystem::status(root.parent_path()).permissions();
        ASSERT_TRUE(file.write(root, csvText({"Naam", "E-mail"}, cells)));
        EXPECT_EQ(std::filesystem::status(root.parent_path()).permissions(), parentBefore)
            << "the export never changes a folder above its own root (here the system's temporary folder)";
        ASSERT_TRUE(file.file());
        written = *file.file();
        // Opened as binary so that the line ends are read as they were written.
        std::ifstream in(written, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "\xEF\xBB\xBF\"Naam\",\"E-mail\"\r\n\"'=1+1\",\"bulk1@demoschool.test\"\r\n"
                           "\"Bulk 2\",\"bulk2@demoschool.test\"\r\n");
        using std::filesystem::perms;
        // The file is for its owner to read and write, and the folder for its owner alone. The
        // mask drops the special bits, so just the ordinary permissions are compared.
        EXPECT_EQ(std::filesystem::status(written).permissions() & perms::all, perms::owner_read | perms::owner_write);
        EXPECT_EQ(std::filesystem::status(written.parent_path()).permissions() & perms::all, perms::owner_all);

        // A spreadsheet opens the file with "=1+1" as text, not as the formula's 2.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty()) << "gnumeric is part of the bootstrap";
        const auto readBack = QString::fromStdString((root / "read-back.csv").string());
        QProcess gnumeric;
        gnumeric.start(QStringLiteral("ssconvert"), {QString::fromStdString(written.string()), readBack});
        // Starting the spreadsheet program can take far longer than the usual wait, so it gets two
        // minutes.
        ASSERT_TRUE(gnumeric.waitForFinished(120'000));
        ASSERT_EQ(gnumeric.exitCode(), 0) << gnumeric.readAllStandardError().toStdString();
        QFile sheet(readBack);
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
        const auto lines = QString::fromUtf8(sheet.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3);
        // The name came back as text. Had the formula been evaluated, the first cell would hold 2,
        // and an apostrophe still in the cell would mean that it had become part of the name.
        EXPECT_EQ(lines[1].toStdString(), "=1+1,bulk1@demoschool.test") << "the text, without the apostrophe";
    }
    EXPECT_FALSE(std::filesystem::exists(written.parent_path())) << "closing removes the folder";

    // A root that cannot be made tells the platform's own reason, not that the export is unavailable.
    {
        // A plain file in the place of a parent folder makes creating the root fail. The stream is
        // a temporary, so it is closed before the attempt starts.
        std::ofstream(root / "blocked") << "a file where the folder goes";
        AccountExportFile file;
        const auto refused = file.write(root / "blocked" / "exports", csvText({"Naam"}, {{"Ada"}}));
        ASSERT_FALSE(refused);
        // The message shown is the error's own description, which names the folder that could not
        // be made, and no file is left open.
        EXPECT_EQ(userMessage(refused.error()), refused.error().description);
        EXPECT_NE(userMessage(refused.error()), userMessage(unavailableFailure()));
        EXPECT_NE(refused.error().description.find("exports: "), std::string::npos) << refused.error().description;
        EXPECT_FALSE(file.file());
    }
}

// For a document the rows go to the backend, which makes the file and stores it in the library,
// and the file service then downloads it for the preview. The exporter and the file service
// therefore work one after the other.
TEST_F(AccountsEndToEnd, ASpreadsheetExportIsTheBackendsDocumentOfTheSameRowsOpenedFromTheLibrary)
{
    CloudBackend::registerExportFunctions(*served.local);
    auto rows = batchRows();
    ASSERT_GE(rows.size(), 3u);
    ASSERT_TRUE(served.local->firestore()->document("accounts/bulk-1").update({{"displayName", AnyValue("=1+1")}}));
    // The library is given the same session and databases as the console, so the document is
    // opened with the rights of the administrator who asked for it.
    NativeFileService::Services library;
    library.auth = rest->auth();
    library.databases = workspace->admin().services().databases;
    library.storage = rest->storage();
    library.functions = rest->functions("europe-west1");
    NativeFileService files(workspace->admin().context().tenant, std::nullopt, false, std::move(library));
    QTemporaryDir scratch;
    AccountExport exporter(workspace->admin(), [](std::string_view key) { return std::string(key); }, scratch.path().toStdString());
    // An unknown format leaves the current one in place without an error.
    exporter.setFormat("html");
    EXPECT_EQ(exporter.format(), "csv") << "only the five formats";
    exporter.setFormat("excel");
    // Set before the start, because the finished document is opened through this service.
    exporter.setFileService(&files);
    ASSERT_TRUE(exporter.start({rows[0], rows[1]}));
    // Two steps have to end: the exporter is done when the document exists, but the preview still
    // has to be fetched. The last part keeps the wait from ending in the gap between the two.
    ASSERT_TRUE(spinUntil([&] { return !exporter.loading() && !files.previewLoading() && (files.previewURL() || files.error()); }));
    ASSERT_EQ(exporter.error(), std::nullopt);
    ASSERT_EQ(files.error(), std::nullopt);
    ASSERT_TRUE(exporter.documentID());
    EXPECT_FALSE(exporter.file()) << "a document leaves no local CSV";
    const auto record = served.local->firestore()->document("bestanden/" + *exporter.documentID()).get(Source::server);
    ASSERT_TRUE(record && record->exists());
    // The stored name carries the extension that goes with the chosen format, and the local copy
    // below has the same name.
    EXPECT_EQ(*record->get("file")->stringValue(), "Accounts.xlsx");
    ASSERT_TRUE(files.previewURL());
    const auto preview = *files.previewURL();
    EXPECT_EQ(preview.filename(), "Accounts.xlsx");

    // The spreadsheet holds the twelve columns in order and the name that looks like a formula as text.
    QProcess gnumeric;
    const auto readBack = QString::fromStdString((scratch.path().toStdString()) + "/read-back.csv");
    gnumeric.start(QStringLiteral("ssconvert"), {QString::fromStdString(preview.string()), readBack});
    ASSERT_TRUE(gnumeric.waitForFinished(120'000));
    ASSERT_EQ(gnumeric.exitCode(), 0);
    QFile sheet(readBack);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const auto lines = QString::fromUtf8(sheet.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("SHARED.ACCOUNTS.TABLE_HEADERS.NAME,SHARED.ACCOUNTS.TABLE_HEADERS.EMAIL,")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("=1+1,bulk1@demoschool.test,"))) << lines[1].toStdString();
    // The quotes are put there by the converter, around a cell with a space in it; they are not
    // part of the name.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"Bulk 2\",bulk2@demoschool.test,"))) << lines[2].toStdString();

    files.setPreviewURL(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(preview)) << "the local copy goes with the preview";

    // What the backend cannot make is refused before a call.
    const auto work = AccountWorkScope::of(workspace->admin(), [](std::string_view key) { return std::string(key); });
    // One row more than a document may hold, the same limit of 100 as for a batch.
    const std::vector<Record> many(101, Record{{"Naam", AnyValue("x")}});
    const struct {
        const char* name;
        std::vector<Record> records;
        const char* format;
    } refused[] = {
        {"no rows", {}, "excel"},
        {"101 rows", many, "pdf"},
        {"the local format", {Record{{"Naam", AnyValue("x")}}}, "csv"},
        {"an unknown format", {Record{{"Naam", AnyValue("x")}}}, "html"},
    };
    for (const auto& test : refused) {
        // The Markdown passed along is a valid table, so what is refused is the number of rows or
        // the format. "csv" is refused because that file is made locally and has no document.
        const auto outcome = AccountWork::exportAccountDocument(work, test.records, test.format, "| Naam |\n| --- |");
        ASSERT_FALSE(outcome) << test.name;
        EXPECT_EQ(userMessage(outcome.error()), userMessage(unavailableFailure())) << test.name;
    }
}

TEST_F(AccountsEndToEnd, WelcomeMailsAreCountedAndTheirHistoryIsThePersonsOwn)
{
    bool sent = false;
    ASSERT_TRUE(finish([&](auto done) {
        // One staff id exists and one does not, which gives the two counts. The pupil is passed
        // along to show that he is left out when there are staff.
        workspace->admin().sendWelcomeMail({"bestuur", "bestaat-niet"}, {"bulk-1"}, [&, done](bool ok) { sent = ok; done(); }, countedKeys);
    }));
    EXPECT_TRUE(sent) << workspace->admin().error().value_or("");
    EXPECT_EQ(workspace->admin().notice(), "1 sent, 1 skipped") << "one call, for the staff only";

    // The local variable has the name of the fixture's method and hides it, so the call needs this
    // in front.
    const auto history = this->history(workspace->admin(), "medewerkers", "bestuur");
    ASSERT_TRUE(history) << history.error().description;
    // The mail sent above is the one entry, noted with the address it went to.
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().at("email"), AnyValue("bestuur@demoschool.test"));
    const auto none = this->history(workspace->admin(), "leerlingen", "bulk-1");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "the pupil list was not sent";

    // The history answers for exactly the persons the people tables list for the chosen school.
    const auto school = [](const char* id) { return AnyValue(DesktopCore::DocumentReference{"demoschool", std::string("scholen/") + id}); };
    // The school decides and the status does not: a draft in the main branch is answered.
    // "alleen-hoofd" has the main branch in "hoofdvestiging" alone and is refused, while
    // "ook-hier" is found through the list in "alleVestigingen".
    const struct {
        const char* collection;
        const char* id;
        const char* status;
        const char* field;
        AnyValue value;
        bool answered;
    } persons[] = {
        {"leerlingen", "elders", "publish", "school", school("bijlocatie"), false},
        {"leerlingen", "concept", "draft", "school", school("hoofdlocatie"), true},
        {"medewerkers", "alleen-hoofd", "publish", "hoofdvestiging", school("hoofdlocatie"), false},
        {"medewerkers", "ook-hier", "publish", "alleVestigingen", AnyValue::array({school("bijlocatie"), school("hoofdlocatie")}), true},
    };
    for (const auto& person : persons) {
        ASSERT_TRUE(served.local->firestore("demoschool")
                        ->document(std::string(person.collection) + "/" + person.id)
                        .set({{"email", AnyValue(std::string(person.id) + "@demoschool.test")},
                              {person.field, person.value},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                           {"schema", AnyValue(person.collection)}, {"status", AnyValue(person.status)}})}}));
        const auto found = this->history(workspace->admin(), person.collection, person.id);
        EXPECT_EQ(found.has_value(), person.answered) << person.id;
        if (!found) {
            // A person outside the list gets the general failure, so the answer does not tell
            // whether the record exists.
            EXPECT_EQ(found.error().description, unavailableFailure().description) << person.id;
        }
    }
}

// Passes every call on, counting them; a reply that carries "mails" is replaced by `reply` when set.
class ScriptedHistory final : public CloudBackend::Functions {
public:
    explicit ScriptedHistory(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override
    {
        // Counted before the call is passed on, so an attempt that fails counts as well. Streams
        // are not counted.
        ++calls;
        auto answer = inner_->call(name, payload, timeout, token);
        // The real call is made first and its answer decides: a failure goes through as it is, and
        // replies without "mails" are left alone. The workspace can so keep loading normally while
        // a scripted reply is set.
        if (answer && (*answer)["mails"] && reply) return *reply;
        return answer;
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override
    {
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Atomic because a call may be made on another thread than the one that reads the number.
    std::atomic<int> calls = 0;
    std::optional<AnyValue> reply;

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
};

// A reply of the wrong form is an empty history and not an error, while an unknown kind of person
// is a failure before any call is made.
TEST_F(AccountsEndToEnd, AWelcomeHistoryWithoutAListOfMapsIsEmptyAndAnUnknownKindCallsNothing)
{
    AdminServices services = workspace->admin().services();
    const auto scripted = std::make_shared<ScriptedHistory>(services.functions);
    services.functions = scripted;
    // A workspace of its own, since the functions are taken from the services it is built with.
    AdminWorkspace watched(*session->context(), services);
    ASSERT_TRUE(finish([&](auto done) { watched.refresh(done); }));
    auto& model = watched.admin();
    // One call without a scripted reply shows that the history works through the wrapper. It also
    // proves that the reply carries "mails", without which the replacements below would never come
    // in.
    ASSERT_TRUE(history(model, "medewerkers", "bestuur"));

    const AnyValue mail = AnyValue::map({{"email", AnyValue("bestuur@demoschool.test")}});
    // One wrong entry empties the whole list: a map beside a text gives 0 mails and not 1.
    const struct {
        const char* what;
        AnyValue reply;
        std::size_t mails;
    } replies[] = {
        {"a list of maps", AnyValue::map({{"mails", AnyValue::array({mail, mail})}}), 2},
        {"no list", AnyValue::map({{"other", AnyValue::array({mail})}}), 0},
        {"a list of texts", AnyValue::map({{"mails", AnyValue::array({AnyValue("a"), AnyValue("b")})}}), 0},
        {"maps and a text", AnyValue::map({{"mails", AnyValue::array({mail, AnyValue("b")})}}), 0},
        {"a text", AnyValue::map({{"mails", AnyValue("bestuur@demoschool.test")}}), 0},
        {"no map", AnyValue::array({mail}), 0},
    };
    for (const auto& test : replies) {
        scripted->reply = test.reply;
        const auto found = history(model, "medewerkers", "bestuur");
        ASSERT_TRUE(found) << test.what << ": " << found.error().description;
        EXPECT_EQ(found->size(), test.mails) << test.what;
    }

    // Refused before the records are read or the backend is asked.
    scripted->reply.reset();
    const int before = scripted->calls;
    // Groups have no welcome mails, so the kind is refused. An unchanged number of calls shows
    // that this happened on this side.
    const auto refused = history(model, "groepen", "bulk-1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, unavailableFailure().description);
    EXPECT_EQ(scripted->calls, before);
}

// A failure stays with its own account. The others keep their figures, but the summary is
// withheld, since a total without the failed account would be wrong without looking so.
TEST_F(AccountsEndToEnd, StatisticsOfTwentyAccountsWithOneFailingGiveNineteenFiguresAndNoSummary)
{
    const auto global = served.local->firestore();
    const auto school = served.local->firestore("demoschool");
    const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    // A day before the start of the month, so it falls outside the current one on whatever day the
    // test runs.
    const auto lastMonth = DesktopCore::Timestamp::fromTimePoint(AccountStatistics::currentMonthStart() - std::chrono::hours(24));
    for (int i = 0; i < 20; ++i) {
        const auto id = "stat-" + std::to_string(i);
        const auto email = "stat" + std::to_string(i) + "@demoschool.test";
        ASSERT_TRUE(global->document("accounts/" + id)
                        .set({{"email", AnyValue(email)},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}})}}));
        // The staff record places the person in the main branch; an account without one would not
        // be among those of the chosen school.
        ASSERT_TRUE(school->document("medewerkers/" + id)
                        .set({{"email", AnyValue(email)},
                              {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                           {"schema", AnyValue("medewerkers")}, {"status", AnyValue("publish")}})}}));
        const auto sessions = global->collection("accounts/" + id + "/sessies");
        ASSERT_TRUE(sessions.document("a").set({{"start", AnyValue(now)}, {"duur", AnyValue(std::int64_t{3600})}}));
        // A sum out of range is refused for that account alone.
        ASSERT_TRUE(sessions.document("b").set({{"start", AnyValue(now)}, {"duur", i == 7 ? AnyValue(1e16) : AnyValue(3851.0)}}));
        ASSERT_TRUE(sessions.document("old").set({{"start", AnyValue(lastMonth)}, {"duur", AnyValue(std::int64_t{99999})}}));
    }

    // Without an account given, the statistics load the list of the school first and then ask for
    // each account's figures.
    AccountStatistics all(workspace->admin(), std::nullopt, [](std::string_view key) { return std::string(key); });
    all.load();
    ASSERT_TRUE(spinUntil([&] { return !all.loading(); }));
    EXPECT_EQ(all.error(), std::nullopt);
    int figures = 0;
    for (const auto& [id, stats] : all.stats())
        if (id.starts_with("stat-")) {
            ++figures;
            EXPECT_EQ(stats.count, 2) << id << ": last month's session is not counted";
            // 7451 seconds over 2 sessions is 3725.5, rounded up to 3726, which is one hour, two
            // minutes and six seconds.
            EXPECT_EQ(averageDurationText(stats.count, stats.totalSeconds), "01:02:06") << id;
        }
    EXPECT_EQ(figures, 19);
    EXPECT_EQ(all.failures().size(), 1u);
    EXPECT_TRUE(all.failures().contains("stat-7"));
    EXPECT_EQ(all.summary(), std::nullopt) << "incomplete sums are not shown";

    // One account: no list is loaded, and the summary is that account's figures.
    AdminAccount one;
    one.id = "stat-3";
    one.email = "stat3@demoschool.test";
    // The account is handed over ready, with no more than its id and address filled in, because
    // the figures are found by those.
    AccountStatistics single(workspace->admin(), one, [](std::string_view key) { return std::string(key); });
    single.load();
    ASSERT_TRUE(spinUntil([&] { return !single.loading(); }));
    ASSERT_EQ(single.rows().size(), 1u);
    ASSERT_TRUE(single.summary());
    EXPECT_EQ(single.summary()->count, 2);
    // Here the summary is there, because the one account asked for did not fail. It gives the
    // seconds unrounded; the rounding happens in the text.
    EXPECT_DOUBLE_EQ(single.summary()->totalSeconds, 7451);

    // A reload overtaking a running one: only the newest writes.
    all.load();
    // Started while the first is still running. The answers of the overtaken load are dropped, so
    // the failure is there once and the figures are not mixed.
    all.load();
    ASSERT_TRUE(spinUntil([&] { return !all.loading(); }));
    EXPECT_EQ(all.failures().size(), 1u);
}

} // namespace
} // namespace Korvane::Admin
