// The administration of central knowledge: the save rule and the bundle file rules as tables, and
// the whole round trip against korvane-backend with Demoschool's administrator: create, edit, move,
// remove, export and import, a damaged bundle, the unpacking's limits, and who may manage at all.

#include "Korvane/KorvaneTests.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Knowledge/CentralKnowledgeAdmin.h"
#include "Korvane/Session/DemoSchoolSessionTest.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/CentralKnowledgeFunctions.h"
#include "ToolsOffice/ZipPackage.h"
#include "support/TemporaryFolder.h"

#include <atomic>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;
using Map = AnyValue::Map;
namespace fs = std::filesystem;

// The rows start from a document that can be saved, and a refused row departs from it in the one
// respect its name gives. A failing row therefore points at the condition that changed.
TEST(CentralKnowledgeRules, SaveNeedsATitleAnAudienceASchoolAndMarkdown)
{
    // A document for schools with one school in it, so the row without a school only has to empty
    // schoolIds to break that condition.
    const auto base = ManagedKnowledgeDocument::blank(false, {"hoofdlocatie"});
    // Each call changes a fresh copy of base, so rows cannot influence one another. The title is
    // set before the change runs, which lets a row overwrite it or erase it.
    const auto with = [&](std::function<void(ManagedKnowledgeDocument&)> change) {
        auto document = base;
        document.knowledge["title"] = AnyValue("Beleid");
        change(document);
        return document;
    };
    // The defaults describe a row that saves. The cells are filled by position, so a refused row
    // has to spell out everything before its last cell: "# Tekst", false, true, false, false means
    // no bundle, the school edition, no failed fetch, not savable. The four flags are all bool, so
    // swapping two of them here still compiles and silently changes what the rows mean.
    struct Case {
        const char* name;
        ManagedKnowledgeDocument document;
        std::string markdown = "# Tekst";
        bool bundle = false;
        bool school = true;
        bool loadFailed = false;
        bool saves = true;
    };
    const Case cases[] = {
        {"a complete document", with([](auto&) {})},
        {"200 units", with([](auto& d) { d.knowledge["title"] = AnyValue(std::string(200, 'x')); })},
        {"201 units", with([](auto& d) { d.knowledge["title"] = AnyValue(std::string(201, 'x')); }), "# Tekst", false, true, false, false},
        {"201 units counted in UTF-16", with([](auto& d) {
             std::string title;
             // 100 characters of two units make 200, and the x added below makes 201, one past the
             // limit. Counted in whole characters the title would be 101 long and would pass.
             for (int n = 0; n < 100; ++n) title += "\xF0\x9F\x98\x80"; // two units each
             d.knowledge["title"] = AnyValue(title + "x");
         }),
         "# Tekst", false, true, false, false},
        {"blanks only", with([](auto& d) { d.knowledge["title"] = AnyValue("  \n "); }), "# Tekst", false, true, false, false},
        {"no-break and wide spaces only", with([](auto& d) { d.knowledge["title"] = AnyValue("\u00A0\u3000\u2028"); }), "# Tekst", false, true, false,
         false},
        {"no title falls back to the file name", with([](auto& d) { d.knowledge.erase("title"); })},
        {"nobody in the audience", with([](auto& d) { d.knowledge["audience"] = AnyValue(Map{{"medewerkers", false}, {"leerlingen", false}}); }),
         "# Tekst", false, true, false, false},
        {"pupils only in the school edition", with([](auto& d) { d.knowledge["audience"] = AnyValue(Map{{"medewerkers", false}, {"leerlingen", true}}); })},
        {"pupils only elsewhere", with([](auto& d) { d.knowledge["audience"] = AnyValue(Map{{"medewerkers", false}, {"leerlingen", true}}); }),
         "# Tekst", false, false, false, false},
        {"an audience without staff", with([](auto& d) { d.knowledge["audience"] = AnyValue(Map{{"leerlingen", true}}); }), "# Tekst", false, false,
         false, false},
        {"no school", with([](auto& d) { d.knowledge["schoolIds"] = AnyValue(AnyValue::Array{}); }), "# Tekst", false, true, false, false},
        {"the whole tenant needs no school",
         with([](auto& d) {
             // Both fields change together: an empty schoolIds is refused as long as the scope is
             // "schools", as the row "no school" shows, and is accepted once the scope is
             // "tenant".
             d.knowledge["scope"] = AnyValue("tenant");
             d.knowledge["schoolIds"] = AnyValue(AnyValue::Array{});
         })},
        {"no Markdown", with([](auto&) {}), " \n", false, true, false, false},
        {"Markdown of a line separator only", with([](auto&) {}), "\u2028\u00A0", false, true, false, false},
        {"a bundle instead of Markdown", with([](auto&) {}), "", true},
        {"a failed fetch", with([](auto&) {}), "# Tekst", false, true, true, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(centralKnowledgeCanSave(item.document, item.markdown, item.bundle, item.school, item.loadFailed), item.saves) << item.name;
}

// A move swaps a document with its neighbour and then numbers the whole list from 0 by position.
// The result is empty when there is nothing to send.
TEST(CentralKnowledgeRules, MovesSendEveryOrderAndStopAtTheEnds)
{
    // No order is set on these documents, so the numbers expected below follow from their places
    // in the vector.
    std::vector<ManagedKnowledgeDocument> documents(3);
    documents[0].id = "a";
    documents[1].id = "b";
    documents[2].id = "c";
    // Reads the pairs back in the sequence of the payload, so the comparisons cover the order of
    // the items as well as the numbers they carry.
    const auto order = [](const AnyValue::Array& items) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& item : items) out.emplace_back(*item.mapValue()->at("fileId").stringValue(), *item.mapValue()->at("order").intValue());
        return out;
    };
    using Orders = std::vector<std::pair<std::string, std::int64_t>>;
    // b goes from place 1 to 0 and a takes place 1. c keeps place 2 but is still sent, so the
    // stored orders cannot end up with gaps or duplicates.
    EXPECT_EQ(order(*CentralKnowledgeAdmin::reorderedItems(documents, "b", -1)), (Orders{{"b", 0}, {"a", 1}, {"c", 2}}));
    EXPECT_EQ(order(*CentralKnowledgeAdmin::reorderedItems(documents, "b", +1)), (Orders{{"a", 0}, {"c", 1}, {"b", 2}}));
    // From place 0 a step of -1 would give -1, and from place 2 a step of +1 would give 3. Both
    // lie outside the three documents, so there is no payload at all rather than an unchanged one.
    EXPECT_FALSE(CentralKnowledgeAdmin::reorderedItems(documents, "a", -1));
    EXPECT_FALSE(CentralKnowledgeAdmin::reorderedItems(documents, "c", +1));
    // An id that is not in the list has no place to move from and gets the same empty result as a
    // move past the end.
    EXPECT_FALSE(CentralKnowledgeAdmin::reorderedItems(documents, "x", +1));
}

TEST(CentralKnowledgeRules, ADocumentDecodesOnlyWithAnIdAndItsKnowledge)
{
    // The reply uses other names than the type: "file" becomes fileName and "status" becomes
    // processingStatus.
    const auto full = ManagedKnowledgeDocument::decode(AnyValue(Map{{"id", "d1"}, {"centralKnowledge", AnyValue(Map{{"title", "T"}})},
                                                                    {"file", "f.md"}, {"markdownEditable", true}, {"status", "bezig"}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title(), "T");
    EXPECT_EQ(full->fileName, "f.md");
    EXPECT_TRUE(full->markdownEditable);
    EXPECT_EQ(full->processingStatus, "bezig");
    // One of the two required parts is missing in each of these: first the knowledge, then the id.
    // The second one shows that knowledge without an id is not enough, even though an empty
    // knowledge map is acceptable in itself.
    EXPECT_FALSE(ManagedKnowledgeDocument::decode(AnyValue(Map{{"id", "d1"}})));
    EXPECT_FALSE(ManagedKnowledgeDocument::decode(AnyValue(Map{{"centralKnowledge", AnyValue(Map{})}})));
    // An empty knowledge map still decodes. Without a "file" the name comes from
    // "originalFileName", and without a title the document shows that name, so title() gives
    // "o.md".
    const auto untitled = ManagedKnowledgeDocument::decode(AnyValue(Map{{"id", "d2"}, {"centralKnowledge", AnyValue(Map{})}, {"originalFileName", "o.md"}}));
    EXPECT_EQ(untitled->title(), "o.md");
}

TEST(CentralKnowledgeRules, ABlankDocumentTakesTheTenantOrOnlyTheFirstSchool)
{
    struct Case {
        bool tenant;
        std::vector<std::string> schools;
        std::string scope;
        AnyValue schoolIds;
    };
    // For schools a new document starts with at most one of them: s1 out of three, none out of
    // none. For the tenant the schools offered are ignored, so schoolIds stays empty although two
    // were given.
    const std::vector<Case> cases{
        {false, {"s1", "s2", "s3"}, "schools", AnyValue::array({"s1"})},
        {false, {}, "schools", AnyValue(AnyValue::Array{})},
        {true, {"s1", "s2"}, "tenant", AnyValue(AnyValue::Array{})},
    };
    for (const auto& c : cases) {
        const auto blank = ManagedKnowledgeDocument::blank(c.tenant, c.schools);
        EXPECT_EQ(blank.knowledge.at("scope"), AnyValue(c.scope)) << c.schools.size();
        EXPECT_EQ(blank.knowledge.at("schoolIds"), c.schoolIds) << c.schools.size();
        // The number of fields is fixed for both scopes. A field added to or dropped from blank()
        // has to be counted here too.
        EXPECT_EQ(blank.knowledge.size(), 8u);
        // The id stays empty until the document has been stored. Saving such a document adds one
        // to the list in the round trip below, while saving one that has an id sends
        // updateCentralKnowledge.
        EXPECT_TRUE(blank.id.empty());
        EXPECT_EQ(blank.fileName, "knowledge.md");
    }
}

TEST(CentralKnowledgeFiles, BundlesAreRegularFilesOfAtMostSixMebibytes)
{
    TestSupport::TemporaryFolder folder;
    // The stream is a temporary that is destroyed at the end of its statement. The file is
    // therefore flushed and closed before its path is returned and its size is read.
    const auto write = [&](const std::string& name, std::size_t size) {
        std::ofstream(folder.path() / name, std::ios::binary) << std::string(size, 'z');
        return folder.path() / name;
    };
    // 6 x 1,048,576 is 6,291,456 bytes, and a bundle of exactly that size is still read whole. The
    // next row is one byte larger and is the smallest size refused.
    EXPECT_EQ(readKnowledgeBundle(write("exact.zip", 6'291'456))->size(), 6'291'456u);
    EXPECT_FALSE(readKnowledgeBundle(write("over.zip", 6'291'457)));
    EXPECT_FALSE(readKnowledgeBundle(folder.path() / "missing.zip"));
    EXPECT_FALSE(readKnowledgeBundle(folder.path())) << "a folder";
    // A FIFO with no writer would block a plain open and report size 0: refused at once.
    const auto fifo = folder.path() / "pipe.zip";
    // Without this check a failed mkfifo would leave no file at all, and the refusal below would
    // pass for the wrong reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(readKnowledgeBundle(fifo));
    // Reading this device does not come to an end, so a reader that waited for the end of the file
    // would not return.
    EXPECT_FALSE(readKnowledgeBundle("/dev/zero")) << "a device";
    // One bound for both refusals, measured on a clock that does not jump when the system time is
    // changed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(CentralKnowledgeFiles, ExportsArePrivateAndOnlyTheirOwnFoldersAreRemoved)
{
    TestSupport::TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes{'P', 'K', 3, 4};
    // Only the last part of the offered name is used: "a/b.zip" becomes b.zip inside the export's
    // own folder, and no folder "a" takes part in it.
    const auto first = writeKnowledgeExport(folder.path(), "a/b.zip", bytes);
    ASSERT_TRUE(first) << first.error().description;
    EXPECT_EQ(first->filename(), "b.zip");
    // The word struct is needed because stat is also the name of the function called on the next
    // line.
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds. 0600
    // lets the owner read and write and gives nothing to others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(first->parent_path().c_str(), &info), 0);
    // The folder has the execute bit as well, because without it the owner could not open the file
    // inside.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // With no name offered the export falls back to a fixed one. Two exports could then carry the
    // same name, which is why each is placed in a folder of its own.
    const auto second = writeKnowledgeExport(folder.path(), std::nullopt, bytes);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "knowledge.okf.zip");
    EXPECT_NE(first->parent_path(), second->parent_path()) << "each export has a folder of its own";
    // The last part of ".." is ".." itself, so cutting the name down to its last part does not
    // help here. It is refused with a failure of its own instead of being replaced by the default
    // name.
    const auto refused = writeKnowledgeExport(folder.path(), "..", bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, fileFailureDomain);
    EXPECT_EQ(refused.error().code, static_cast<std::int64_t>(FileFailure::invalidName));
    // A folder that cannot be made fails with the file system's error, naming the folder but not
    // the path above it.
    { std::ofstream blocker(folder.path() / "not-a-folder"); }
    // The root given here is the regular file made above. Creating a folder beneath a file fails
    // with ENOTDIR, whichever user runs the tests, which a test based on permissions could not
    // promise for root.
    const auto unwritable = writeKnowledgeExport(folder.path() / "not-a-folder", std::nullopt, bytes);
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.error().domain, fileFailureDomain);
    // userMessage hands this description on unchanged, so the checks on its text below are checks
    // on what the user reads.
    EXPECT_EQ(userMessage(unwritable.error()), unwritable.error().description);
    // The expected text is asked from the system and not written out, because the wording of an
    // error differs between platforms.
    EXPECT_NE(unwritable.error().description.find(std::strerror(ENOTDIR)), std::string::npos) << unwritable.error().description;
    EXPECT_EQ(unwritable.error().description.find(folder.path().string()), std::string::npos) << "no path";

    // Removing an export takes its folder with it, not just the file. The second export shows that
    // its neighbours stay.
    removeKnowledgeExport(folder.path(), *first);
    EXPECT_FALSE(fs::exists(first->parent_path()));
    EXPECT_TRUE(fs::exists(*second));
    removeKnowledgeExport(folder.path(), folder.path() / "elsewhere" / "x.zip");
    EXPECT_TRUE(fs::exists(folder.path())) << "a path outside the exports is left alone";
    const auto third = writeKnowledgeExport(folder.path(), std::nullopt, bytes);
    ASSERT_TRUE(third);
    // The sweep goes by the age of the export's folder, so the folder is set back and not the file
    // in it. This has to come after the export is written, because adding a file to a folder
    // renews the folder's time.
    fs::last_write_time(second->parent_path(), fs::file_time_type::clock::now() - std::chrono::hours(48));
    sweepKnowledgeExports(folder.path());
    EXPECT_FALSE(fs::exists(*second)) << "an earlier run's exports are swept";
    // The third export was written moments ago and may still be in use by another running
    // instance, so age decides and not the mere presence in the folder.
    EXPECT_TRUE(fs::exists(*third)) << "another instance's fresh export stays";
}

// Replies scripted per function, so a damaged one can be handed over: the list of two documents
// must stay as it was and the failure must be a message, never an empty success.
class CentralKnowledgeReplies : public ::testing::Test {
protected:
    // The order matters: the replies and the functions have to be in place before the model is
    // made, because the load at the end already calls one of them. Each test then starts from two
    // loaded documents, no error and an empty list of calls.
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        replies["listCentralKnowledge"] = Map{{"files", AnyValue(AnyValue::Array{
                                                            AnyValue(Map{{"id", "d1"}, {"centralKnowledge", AnyValue(Map{{"title", "Een"}})}}),
                                                            AnyValue(Map{{"id", "d2"}, {"centralKnowledge", AnyValue(Map{{"title", "Twee"}})}}),
                                                        })}};
        // The replies come from the engine's functions through the knowledge model, bound to the
        // user signed in now.
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // Every central function gets the same handler, which tells them apart by a name it keeps
        // as a std::string of its own. A test chooses the outcome through replies and does not
        // register anything itself.
        for (const auto name : NativeKnowledgeModel::centralFunctions)
            local->functionRegistry().registerFunction(
                std::string(name),
                [this, name = std::string(name)](const AnyValue&, const CloudBackend::CallContext&,
                                                 const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                    const std::scoped_lock held(lock);
                    // Recorded before the outcome is decided, so a refused call counts as sent
                    // too.
                    calls.push_back(name);
                    // The sign-out falls between sending and answering: the check before the call
                    // has passed already, and the one made when the reply arrives finds nobody
                    // signed in.
                    if (signOutWhileWaiting) signedIn = false;
                    const auto found = replies.find(name);
                    // A function without a scripted reply fails. Tests use this by leaving an
                    // entry out or erasing it, and then expect "refused".
                    if (found == replies.end())
                        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::internal, "refused"));
                    return found->second;
                },
                true);
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        knowledge = std::make_shared<NativeKnowledgeModel>(
            tenant, LoginIdentity{}, std::nullopt,
            NativeKnowledgeModel::Backend{local->functions(), [this]() -> std::optional<std::pair<std::string, std::string>> {
                                              // Asked anew each time instead of being fixed when
                                              // the model is made, so changing signedIn takes
                                              // effect even on a call that is under way.
                                              if (!signedIn) return std::nullopt;
                                              return std::pair<std::string, std::string>{"u1", "demoschool-tenant"};
                                          }});
        CentralKnowledgeServices services;
        services.model = knowledge;
        // The closure holds its own share of the knowledge model and does not reach it through the
        // fixture, so the model exists for as long as the services do.
        services.call = [knowledge = knowledge](const std::string& name, Map payload, std::function<void(CentralKnowledgeServices::Reply)> done) {
            knowledge->callCentralFunction(name, std::move(payload), std::move(done));
        };
        // Lets the administration ask again, when a reply comes in, whether the account that sent
        // the call is still the one signed in.
        services.sameAccount = [knowledge = knowledge] { return knowledge->verifySession().has_value(); };
        services.temporaryRoot = folder.path();
        // The prefix marks errors that came from the backend, and the text function below returns
        // the bare key. A test can thus tell "backend: refused" from "FILE.UNAVAILABLE", which the
        // administration raises itself.
        services.message = [](const CloudBackend::BackendError& error) { return "backend: " + error.message; };
        services.text = [](std::string_view key) { return std::string(key); };
        model = std::make_unique<CentralKnowledgeAdmin>(services);
        model->knowledge().loadCentralKnowledge();
        ASSERT_TRUE(processEventsUntil([&] { return !model->adminLoading(); }));
        ASSERT_EQ(model->managedDocuments().size(), 2u);
        // Drops the fixture's own load. Otherwise listCentralKnowledge would stand first in every
        // comparison of calls.
        calls.clear();
    }
    // The administration goes first, then the thread pool has to run empty. The handlers use lock,
    // replies and calls, which disappear with the fixture, so a handler still running after this
    // would touch destroyed members.
    void TearDown() override
    {
        model.reset();
        EXPECT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    }
    // Runs one export to its end. The outer optional tells whether an answer came, the expected
    // inside it whether the export succeeded. If the wait runs out the test fails and the caller
    // gets "no answer" instead of reading an empty optional.
    std::expected<fs::path, std::string> exported()
    {
        std::optional<std::expected<fs::path, std::string>> result;
        model->knowledge().exportCentralKnowledgeBundle([&](auto file) { result = file; });
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(std::string("no answer")));
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::shared_ptr<NativeKnowledgeModel> knowledge;
    // Guards calls and replies inside the handler. The two flags below are atomic instead, because
    // the session check reads signedIn without taking this lock.
    std::mutex lock;
    std::map<std::string, AnyValue> replies;
    std::vector<std::string> calls;
    std::atomic<bool> signedIn = true;
    std::atomic<bool> signOutWhileWaiting = false;
    TestSupport::TemporaryFolder folder;
    std::unique_ptr<CentralKnowledgeAdmin> model;
};

// The list and the editor call the knowledge model; the administration carries the operations out
// while it lives, and once it is gone they send nothing.
TEST_F(CentralKnowledgeReplies, TheModelsOperationsRunWhileTheAdministrationLives)
{
    // A copy, because it is used again further down, after an operation that may replace the list
    // and after the administration is gone.
    const auto document = knowledge->managedDocuments().front();
    std::optional<bool> removed;
    // No reply is scripted for the removal, so it is refused. That does not matter here: the test
    // only needs an answer and the recorded call.
    knowledge->deleteCentralKnowledge(document, [&](bool done) { removed = done; });
    ASSERT_TRUE(processEventsUntil([&] { return removed.has_value(); }));
    {
        std::lock_guard guard(lock);
        EXPECT_NE(std::ranges::find(calls, "removeCentralKnowledge"), calls.end()) << "sent through the administration";
        calls.clear();
    }
    // The fixture still holds the knowledge model, so only the administration ends here and the
    // calls below reach a living object.
    model.reset();
    std::vector<bool> answers;
    knowledge->deleteCentralKnowledge(document, [&](bool done) { answers.push_back(done); });
    knowledge->moveCentralKnowledge(document, 1, [&](bool done) { answers.push_back(done); });
    int loaded = 0;
    knowledge->loadCentralKnowledge([&] { ++loaded; });
    // No events are processed before this check, so both refusals were given during the calls
    // themselves. The load also runs its callback once, which keeps a caller from waiting for an
    // answer that will not come.
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(loaded, 1);
    std::lock_guard guard(lock);
    EXPECT_TRUE(calls.empty());
}

TEST_F(CentralKnowledgeReplies, ADamagedExportReplyIsAnErrorAndWritesNothing)
{
    struct Case {
        const char* name;
        Map reply;
        std::string error;
    };
    // The Base64 is read strictly. It goes in groups of four characters, so "UEsDBA" with six
    // needs its "==" to be complete. The characters - and _ belong to the address variant, where
    // the standard alphabet has + and /. A decoder that skipped or repaired such input would write
    // a file with the wrong bytes and report success.
    const Case cases[] = {
        {"no bundle", Map{}, "FILE.UNAVAILABLE"},
        {"a bundle that is no text", Map{{"bundleBase64", 7}}, "FILE.UNAVAILABLE"},
        {"a line break in the Base64", Map{{"bundleBase64", "UEsD\nBA=="}}, "FILE.UNAVAILABLE"},
        {"not Base64 at all", Map{{"bundleBase64", "%%%%"}}, "FILE.UNAVAILABLE"},
        {"the address alphabet", Map{{"bundleBase64", "UEsD-_-_"}}, "FILE.UNAVAILABLE"},
        {"padding left off", Map{{"bundleBase64", "UEsDBA"}}, "FILE.UNAVAILABLE"},
        {"a file name that cannot be used", Map{{"bundleBase64", "UEsDBA=="}, {"fileName", ".."}}, "FILE.INVALID_NAME"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        replies["exportCentralKnowledgeBundle"] = item.reply;
        const auto file = exported();
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), item.error);
        EXPECT_EQ(model->managedDocuments().size(), 2u);
        // The folder may be absent or present but empty. Either is fine as long as no file or
        // export folder remains in it.
        EXPECT_FALSE(fs::exists(folder.path() / "knowledge-export") && !fs::is_empty(folder.path() / "knowledge-export"))
            << "no half-written export is left";
    }
    // A good reply after all the damaged ones also shows that a failed export does not block the
    // next. The name is again cut down to its last part.
    replies["exportCentralKnowledgeBundle"] = Map{{"bundleBase64", "UEsDBA=="}, {"fileName", "a/b.zip"}};
    const auto file = exported();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->filename(), "b.zip");
}

TEST_F(CentralKnowledgeReplies, AFailedChangeKeepsTheListAndDoesNotReload)
{
    std::optional<bool> saved;
    // A copy, so the new title is not yet in the model's list. The check on "Een" below would mean
    // nothing if the list itself had been edited.
    auto document = model->managedDocuments().front();
    document.knowledge["title"] = AnyValue("Anders");
    // No reply is scripted for updateCentralKnowledge, so the backend refuses it. The nullopt
    // means that no new Markdown is sent along.
    model->knowledge().saveCentralKnowledge(document, std::nullopt, [&](bool done) { saved = done; });
    ASSERT_TRUE(processEventsUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    EXPECT_EQ(model->adminError(), "backend: refused");
    EXPECT_EQ(calls, std::vector<std::string>{"updateCentralKnowledge"}) << "no reload after a failure";
    ASSERT_EQ(model->managedDocuments().size(), 2u);
    EXPECT_EQ(model->managedDocuments().front().title(), "Een");
    // The flag has to be cleared after a failure as well, since a change is refused while another
    // is under way.
    EXPECT_FALSE(model->busy());

    // A Markdown reply without its text is an error, not an empty document.
    replies["getCentralKnowledgeMarkdown"] = Map{{"markdown", AnyValue(AnyValue::Array{})}};
    std::optional<std::expected<std::string, std::string>> markdown;
    model->knowledge().centralKnowledgeMarkdown(model->managedDocuments().front(), [&](auto text) { markdown = text; });
    ASSERT_TRUE(processEventsUntil([&] { return markdown.has_value(); }));
    // The first * opens the optional that tells whether an answer came. What is tested is the
    // expected inside it.
    ASSERT_FALSE(*markdown);
    EXPECT_EQ(markdown->error(), "FILE.UNAVAILABLE");
}

// The list, the rights and the flags are the knowledge model's, which the administration list
// and editor observe: a load fills the model itself, a refused load empties it; setting the
// documents always notifies, the other fields only when their value changes.
TEST_F(CentralKnowledgeReplies, TheKnowledgeModelHoldsTheListItsRightsAndFlags)
{
    ASSERT_EQ(knowledge->managedDocuments().size(), 2u) << "the fixture's load landed in the model";
    EXPECT_EQ(knowledge->managedDocuments().front().title(), "Een");
    EXPECT_FALSE(knowledge->adminLoading());
    // The same object and not an equal one, so whatever a list or editor observes on the model is
    // what the administration works on.
    EXPECT_EQ(&model->knowledge(), knowledge.get());

    int notified = 0;
    QObject::connect(knowledge.get(), &NativeKnowledgeModel::changed, [&] { ++notified; });
    // The rows run in sequence and build on each other: "no error again" relies on the fixture's
    // successful load, and "the same error" relies on the row before it having set "Mislukt".
    const struct {
        const char* what;
        std::function<void()> set;
        int notifies;
    } sets[] = {
        {"the same documents", [&] { knowledge->setManagedDocuments(knowledge->managedDocuments()); }, 1},
        {"the same busy flag", [&] { knowledge->setBusy(false); }, 0},
        {"the same loading flag", [&] { knowledge->setAdminLoading(false); }, 0},
        {"the same rights", [&] { knowledge->setCanManageTenantScope(knowledge->canManageTenantScope()); }, 0},
        {"the same schools", [&] { knowledge->setManageableSchoolIDs(knowledge->manageableSchoolIDs()); }, 0},
        {"no error again", [&] { knowledge->setAdminError(std::nullopt); }, 0},
        {"an error", [&] { knowledge->setAdminError(std::string("Mislukt")); }, 1},
        {"the same error", [&] { knowledge->setAdminError(std::string("Mislukt")); }, 0},
    };
    for (const auto& set : sets) {
        // Reset per row, so the count belongs to this one setter.
        notified = 0;
        set.set();
        EXPECT_EQ(notified, set.notifies) << set.what;
    }
    EXPECT_EQ(model->adminError(), "Mislukt") << "the administration reads the model's error";

    // Without its reply the next load is refused, which is the failure tested here.
    replies.erase("listCentralKnowledge");
    model->knowledge().loadCentralKnowledge();
    ASSERT_TRUE(processEventsUntil([&] { return !knowledge->adminLoading(); }));
    // The list, the tenant right and the schools are emptied together, so nothing from an earlier
    // load still looks manageable. A failed change differs: it leaves the list as it was.
    EXPECT_TRUE(knowledge->managedDocuments().empty());
    EXPECT_FALSE(knowledge->canManageTenantScope());
    EXPECT_TRUE(knowledge->manageableSchoolIDs().empty());
    EXPECT_EQ(knowledge->adminError(), "backend: refused");
}

TEST_F(CentralKnowledgeReplies, OneChangeAtATime)
{
    // An empty map is a success without data, unlike a missing entry, which is refused.
    replies["removeCentralKnowledge"] = Map{};
    std::vector<bool> results;
    model->knowledge().deleteCentralKnowledge(model->managedDocuments().front(), [&](bool done) { results.push_back(done); });
    model->knowledge().deleteCentralKnowledge(model->managedDocuments().back(), [&](bool done) { results.push_back(done); });
    // Checked before any events are processed. The first removal is still waiting, so the single
    // answer present is the refusal of the second.
    ASSERT_EQ(results, std::vector<bool>{false}) << "the second is refused at once";
    ASSERT_TRUE(processEventsUntil([&] { return results.size() == 2; }));
    // The last answer belongs to the first removal, which finishes after the second was turned
    // away.
    EXPECT_TRUE(results.back());
    EXPECT_EQ(calls, (std::vector<std::string>{"removeCentralKnowledge", "listCentralKnowledge"})) << "one change, then the reload";
}

// A reply counts only for the account that asked and only as a map: a sign-out before the call sends
// nothing, one while it waits drops the reply (no reload, no export left), and data that is no map
// is "FILE.UNAVAILABLE", never an empty list.
TEST_F(CentralKnowledgeReplies, RepliesCountOnlyForTheSameAccountAndAsAMap)
{
    // Kept aside because the rows overwrite this entry. Two of them need the good list, and so
    // does the part after the loop.
    const AnyValue list = replies["listCentralKnowledge"];
    struct Case {
        const char* name;
        AnyValue reply;
        bool signedOutBefore;
        bool signOutWhileWaiting;
        std::vector<std::string> sent;
        std::string error;
    };
    // In the last two rows the reply itself is good, so the error can only come from the account.
    // The sent column separates them: nothing when the sign-out came first, one call when it came
    // while waiting.
    const Case cases[] = {
        {"a list", AnyValue(AnyValue::Array{}), false, false, {"listCentralKnowledge"}, "FILE.UNAVAILABLE"},
        {"a text", AnyValue("ok"), false, false, {"listCentralKnowledge"}, "FILE.UNAVAILABLE"},
        {"signed out before", list, true, false, {}, "backend: accountMissing"},
        {"signed out while waiting", list, false, true, {"listCentralKnowledge"}, "backend: accountMissing"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        replies["listCentralKnowledge"] = item.reply;
        // Set again for every row, because the handler clears signedIn itself when
        // signOutWhileWaiting is on.
        signedIn = !item.signedOutBefore;
        signOutWhileWaiting = item.signOutWhileWaiting;
        calls.clear();
        model->knowledge().loadCentralKnowledge();
        ASSERT_TRUE(processEventsUntil([&] { return !model->adminLoading(); }));
        EXPECT_EQ(calls, item.sent);
        EXPECT_EQ(model->adminError(), item.error);
    }

    // The last row ended signed out and without documents. The removal below needs a document to
    // remove, so the good state is loaded again first.
    replies["listCentralKnowledge"] = list;
    signedIn = true;
    signOutWhileWaiting = false;
    model->knowledge().loadCentralKnowledge();
    ASSERT_TRUE(processEventsUntil([&] { return !model->adminLoading(); }));
    ASSERT_EQ(model->managedDocuments().size(), 2u);

    replies["removeCentralKnowledge"] = Map{};
    // The backend answers this removal with success. It still has to report false, because by then
    // the account that asked is gone.
    signOutWhileWaiting = true;
    calls.clear();
    std::optional<bool> removed;
    model->knowledge().deleteCentralKnowledge(model->managedDocuments().front(), [&](bool done) { removed = done; });
    ASSERT_TRUE(processEventsUntil([&] { return removed.has_value(); }));
    EXPECT_FALSE(*removed);
    EXPECT_EQ(model->adminError(), "backend: accountMissing");
    EXPECT_EQ(calls, std::vector<std::string>{"removeCentralKnowledge"}) << "no reload for an account that has gone";

    // Only signedIn is put back. signOutWhileWaiting is still on from the removal, so the export
    // is sent while signed in and loses its account before the reply arrives.
    signedIn = true;
    replies["exportCentralKnowledgeBundle"] = Map{{"bundleBase64", "UEsDBA=="}, {"fileName", "b.zip"}};
    const auto file = exported();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "backend: accountMissing");
    EXPECT_FALSE(fs::exists(folder.path() / "knowledge-export") && !fs::is_empty(folder.path() / "knowledge-export"))
        << "a bundle for an account that has gone is not kept";
}

// Runs the same administration against the served functions, with the session that the base class
// provides. A test signs in first, then makes the model from that session, then loads the list.
class CentralKnowledgeEndToEnd : public DemoSchoolSessionTest {
protected:
    void serveFunctions() override { CloudBackend::registerCentralKnowledgeFunctions(served.local); }
    // The model uses the functions and the sign-in of the base class's connection, so it has to go
    // before the base takes those down.
    void TearDown() override
    {
        model.reset();
        DemoSchoolSessionTest::TearDown();
    }
    void signIn(const std::string& email, const std::string& password)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test carries
        // on. makeModel therefore checks for itself that there is a session.
        ASSERT_TRUE(signInToTenant(*session, "demoschool", email, password));
    }
    // Needs a signed-in session. Without one it records a failure and goes on with an empty tenant
    // and identity, so that nothing reads an empty context. The reference it returns is valid
    // until the next call or TearDown, because the model it refers to is replaced then.
    CentralKnowledgeAdmin& makeModel()
    {
        const auto& context = session->context();
        EXPECT_TRUE(context.has_value()) << "signed in first";
        auto knowledge = std::make_shared<NativeKnowledgeModel>(
            context ? context->tenant : LoginTenant{}, context ? context->identity : LoginIdentity{}, std::nullopt,
            NativeKnowledgeModel::Backend{rest->functions("europe-west1"), [auth = rest->auth()]() -> std::optional<std::pair<std::string, std::string>> {
                                              // Read at each call, so a sign-out or a change of
                                              // user is noticed. A user without a tenant counts
                                              // under "default".
                                              const auto user = auth->currentUser();
                                              if (!user) return std::nullopt;
                                              return std::pair{user->uid, user->tenantID.value_or("default")};
                                          }});
        CentralKnowledgeServices services;
        services.model = knowledge;
        services.call = [knowledge](const std::string& name, Map payload, std::function<void(CentralKnowledgeServices::Reply)> done) {
            knowledge->callCentralFunction(name, std::move(payload), std::move(done));
        };
        services.temporaryRoot = folder.path();
        services.message = [](const CloudBackend::BackendError& error) { return error.message; };
        model = std::make_unique<CentralKnowledgeAdmin>(services);
        return *model;
    }
    // True means that the load came to an end, not that it succeeded. A refused load ends as well,
    // and adminError() tells the two apart.
    bool loaded()
    {
        model->knowledge().loadCentralKnowledge();
        return processEventsUntil([&] { return !model->adminLoading(); });
    }
    // Turns an operation with a callback into a plain result. The operation receives the callback
    // to pass on as its last argument. If no answer comes in time the test fails and the result is
    // false.
    template <typename Operation> bool run(Operation operation)
    {
        std::optional<bool> result;
        operation([&](bool done) { result = done; });
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // In the order of the model's list, which is what makes front(), back() and an index
    // meaningful in the tests.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> found;
        for (const auto& document : model->managedDocuments()) found.push_back(document.title());
        return found;
    }
    // The title has to be in the list, since the result of the search is used without a check. The
    // reference points into the model's list, so a caller that wants to edit or keep the document
    // takes a copy.
    const ManagedKnowledgeDocument& named(const std::string& title) const
    {
        return *std::ranges::find(model->managedDocuments(), title, &ManagedKnowledgeDocument::title);
    }

    std::unique_ptr<CentralKnowledgeAdmin> model;
    TestSupport::TemporaryFolder folder;
};

TEST_F(CentralKnowledgeEndToEnd, CreateEditMoveRemoveExportAndImportRoundTrip)
{
    signIn("beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto& admin = makeModel();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(admin.adminError(), std::nullopt);
    EXPECT_TRUE(admin.canManageTenantScope());
    const auto start = admin.managedDocuments().size();
    // The counts further down are all worked out from this number, so a change to the demo data
    // shows up here first.
    ASSERT_EQ(start, 7u) << "the five documents of the hub and the administrator's two";
    EXPECT_EQ(titles().front(), "AI-beleid van het bestuur") << "by order";

    // Create.
    auto fresh = ManagedKnowledgeDocument::blank(true, {});
    // The title comes from the knowledge and the file name is set apart from it. blank() would
    // otherwise leave the name at "knowledge.md".
    fresh.knowledge["title"] = AnyValue("Nieuwe afspraken");
    fresh.fileName = "afspraken.md";
    ASSERT_TRUE(run([&](auto done) { admin.knowledge().saveCentralKnowledge(fresh, "# Afspraken\n\nEerst overleg.", done); })) << admin.adminError().value_or("");
    // The list can be checked straight away, because a successful change reports back after its
    // reload.
    ASSERT_EQ(admin.managedDocuments().size(), start + 1);
    EXPECT_EQ(titles().back(), "Nieuwe afspraken");
    std::optional<std::expected<std::string, std::string>> markdown;
    admin.knowledge().centralKnowledgeMarkdown(named("Nieuwe afspraken"), [&](auto text) { markdown = text; });
    ASSERT_TRUE(processEventsUntil([&] { return markdown.has_value(); }));
    EXPECT_EQ(*markdown, "# Afspraken\n\nEerst overleg.");

    // Edit without Markdown keeps the body.
    auto edited = named("Nieuwe afspraken");
    edited.knowledge["title"] = AnyValue("Afspraken 2027");
    // Passing nullopt leaves the stored text alone, whereas an empty string would be a text. The
    // Markdown is fetched again below to prove it.
    ASSERT_TRUE(run([&](auto done) { admin.knowledge().saveCentralKnowledge(edited, std::nullopt, done); }));
    EXPECT_EQ(titles().back(), "Afspraken 2027");
    // Emptied first, or the wait below would end at once on the answer to the earlier fetch.
    markdown.reset();
    admin.knowledge().centralKnowledgeMarkdown(named("Afspraken 2027"), [&](auto text) { markdown = text; });
    ASSERT_TRUE(processEventsUntil([&] { return markdown.has_value(); }));
    EXPECT_EQ(*markdown, "# Afspraken\n\nEerst overleg.");

    // Move up one place: every document gets its order.
    ASSERT_TRUE(run([&](auto done) { admin.knowledge().moveCentralKnowledge(named("Afspraken 2027"), -1, done); }));
    // With start at 7 there are now 8 documents in places 0 to 7. The new one moves from place 7
    // to 6, which is start - 1.
    EXPECT_EQ(titles()[start - 1], "Afspraken 2027");
    EXPECT_FALSE(run([&](auto done) { admin.knowledge().moveCentralKnowledge(admin.managedDocuments().front(), -1, done); })) << "the first does not move up";

    // Export, then remove everything of ours and import the bundle back.
    std::optional<std::expected<fs::path, std::string>> exported;
    admin.knowledge().exportCentralKnowledgeBundle([&](auto file) { exported = file; });
    ASSERT_TRUE(processEventsUntil([&] { return exported.has_value(); }));
    ASSERT_TRUE(*exported) << exported->error();
    EXPECT_EQ((*exported)->filename(), "knowledge.okf.zip");
    // Read back through the reader that guards uploads, so the export is also shown to fit the
    // size limit for an import.
    const auto bundle = readKnowledgeBundle(**exported);
    ASSERT_TRUE(bundle);

    // Removed after the export, so the bundle still contains it. The count of one below then
    // proves that it came back from the bundle.
    ASSERT_TRUE(run([&](auto done) { admin.knowledge().deleteCentralKnowledge(named("Afspraken 2027"), done); }));
    EXPECT_EQ(admin.managedDocuments().size(), start);
    ASSERT_TRUE(run([&](auto done) { admin.knowledge().importCentralKnowledgeBundle(*bundle, Map{{"status", "draft"}}, done); })) << admin.adminError().value_or("");
    // 7 documents are left and the bundle brings 8, which makes 15, or 2 x 7 + 1. Documents that
    // still exist are added a second time and not merged with the ones present.
    EXPECT_EQ(admin.managedDocuments().size(), 2 * start + 1) << "every exported document comes back as a new one";
    EXPECT_EQ(std::ranges::count(titles(), "Afspraken 2027"), 1);

    // A damaged bundle is a clear error, and the list stays.
    const auto before = admin.managedDocuments();
    // These six bytes are no archive, so the import fails on the content of the bundle and not on
    // its size.
    ASSERT_FALSE(run([&](auto done) { admin.knowledge().importCentralKnowledgeBundle({'n', 'o', 't', 'z', 'i', 'p'}, Map{}, done); }));
    ASSERT_TRUE(admin.adminError());
    EXPECT_NE(admin.adminError()->find("damaged"), std::string::npos) << *admin.adminError();
    // Compares the whole documents and not just their number, so a half-finished import would
    // show.
    EXPECT_EQ(admin.managedDocuments(), before);
}

// The server unpacks a bundle within its own limits whatever the archive claims: a small upload must
// not inflate into gigabytes or thousands of documents.
TEST_F(CentralKnowledgeEndToEnd, ABundleThatUnpacksPastItsLimitsIsRefusedAsDamaged)
{
    signIn("beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto& admin = makeModel();
    ASSERT_TRUE(loaded());
    // Builds a real archive in memory, so the refusals below are about what it unpacks to and not
    // about a broken format.
    const auto zip = [](const std::vector<std::pair<std::string, std::string>>& files) {
        ToolsOffice::ZipPackage package;
        for (const auto& [name, content] : files) package.setEntry(name, content);
        const auto bytes = *package.archive();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    std::vector<std::pair<std::string, std::string>> many;
    // The numbered names keep the 202 entries apart, from 0.md to 201.md. With one shared name
    // they would not count as separate files.
    for (int index = 0; index < 202; ++index) many.emplace_back(std::to_string(index) + ".md", "# x");
    // Eight times 6,291,456 is 50,331,648, and the first bundle unpacks to one byte more. Its
    // content is a single repeated byte, which compresses to a small fraction of that.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bundle;
        const char* error;
    } cases[] = {
        {"one byte past eight times the upload limit once unpacked", zip({{"a.md", std::string(50'331'649, '\0')}}),
         "the bundle is damaged: too large once unpacked"},
        {"more than 200 files", zip(many), "the bundle is damaged: too many files"},
    };
    const auto before = admin.managedDocuments();
    for (const auto& item : cases) {
        // Makes sure that the bundle is small enough to be uploaded. Otherwise it could be refused
        // for its own size and the limits on unpacking would not be tested.
        ASSERT_LT(item.bundle.size(), 6'291'456u) << item.name << ": within the upload limit";
        EXPECT_FALSE(run([&](auto done) { admin.knowledge().importCentralKnowledgeBundle(item.bundle, Map{}, done); })) << item.name;
        // The exact text tells the two limits apart, so a bundle refused for the other reason
        // fails the test.
        EXPECT_EQ(admin.adminError().value_or(""), item.error) << item.name;
        EXPECT_EQ(admin.managedDocuments(), before) << item.name;
    }
}

TEST_F(CentralKnowledgeEndToEnd, ATitleOverTheLimitIsRefusedAndOthersMayNotManage)
{
    signIn("beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto& admin = makeModel();
    ASSERT_TRUE(loaded());
    auto fresh = ManagedKnowledgeDocument::blank(true, {});
    // 201 units, one past the limit. The save is called directly, without asking
    // centralKnowledgeCanSave first, so the refusal has to come from the save itself.
    fresh.knowledge["title"] = AnyValue(std::string(201, 'x'));
    const auto count = admin.managedDocuments().size();
    EXPECT_FALSE(run([&](auto done) { admin.knowledge().saveCentralKnowledge(fresh, "# x", done); }));
    EXPECT_TRUE(admin.adminError());
    EXPECT_EQ(admin.managedDocuments().size(), count) << "a failed change does not reload";

    // A teacher is no administrator.
    finish([this](auto done) { session->signOut(done); });
    signIn("docent@demoschool.test", "demo-docent-2024");
    // Replaces the administrator's model, so admin from above must not be used from here on.
    auto& teacher = makeModel();
    ASSERT_TRUE(loaded());
    // loaded() has only shown that the load ended. The error is what proves the refusal, since an
    // empty list could also mean that there are no documents.
    ASSERT_TRUE(teacher.adminError());
    EXPECT_TRUE(teacher.managedDocuments().empty());
    EXPECT_FALSE(teacher.canManageTenantScope());
}

} // namespace
} // namespace Korvane
