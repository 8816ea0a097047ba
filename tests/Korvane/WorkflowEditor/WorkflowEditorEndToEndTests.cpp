// The workflow editor against korvane-backend over the REST client, with the demo seed: drafts
// and publications numbered and kept as the record says, the second of two editors refused, a
// backend that is down at opening leaving the editor read-only and the stored workflow untouched,
// and refusals (blank name, invalid graph) that store nothing; authoring with AI through
// "proposeWorkflowWithAi" and a fake Ollama server: a proposal with problems kept aside and sent back,
// a good one applied and saved with its revision, a stale editor and an unreachable model refused,
// and an assistant converted into a workflow that the model is asked to rework.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowVersions.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include "support/FakeOllamaServer.h"
#include "support/ServingThread.h"

#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Refuses every call while `down` is set, as an unreachable backend would, and the next
// `failingReads` reads.
class SwitchedFunctions final : public CloudBackend::Functions {
public:
    // Wraps the real functions client, so a call that no switch catches takes the same route
    // through the REST client as in normal use.
    explicit SwitchedFunctions(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override
    {
        // This check comes before the two counters, so a call refused because of `down` uses up
        // neither failingReads nor recordlessReads.
        if (down) {
            CloudBackend::BackendError failure;
            failure.code = CloudBackend::StatusCode::unavailable;
            failure.service = CloudBackend::Service::functions;
            failure.connection = CloudBackend::ConnectionFailure::refused;
            return std::unexpected(failure);
        }
        // The arguments may sit directly in the payload or one level down in a "data" map. Both
        // shapes are accepted here; if "data" is missing or is not a map, the action is looked up
        // in the payload itself.
        const AnyValue& sent = payload["data"] && payload["data"]->mapValue() ? *payload["data"] : payload;
        const auto* action = sent["action"];
        // Counts calls by their action and lets a write pass. With failingReads at 1, a save
        // therefore reaches the store and the read that follows it times out, which is how a test
        // gets a stored write without a reload.
        if (action && action->stringValue() && *action->stringValue() == "read" && failingReads > 0) {
            --failingReads;
            CloudBackend::BackendError failure;
            failure.code = CloudBackend::StatusCode::unavailable;
            failure.service = CloudBackend::Service::functions;
            failure.connection = CloudBackend::ConnectionFailure::timedOut;
            return std::unexpected(failure);
        }
        // Comes after the failing reads: with both counters at 1, the first "read" times out and
        // the second answers without a record. The answer is a success to the transport, so it is
        // the caller that has to notice the missing record.
        if (action && action->stringValue() && *action->stringValue() == "read" && recordlessReads > 0) {
            --recordlessReads;
            return AnyValue(AnyValue::Map{{"ok", AnyValue(true)}});
        }
        return inner_->call(name, payload, timeout, token);
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override
    {
        // Streams pass through untouched, even while `down` is set; the switches act on plain
        // calls.
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Atomic, like the two counters below, so a test can set it while a call runs on another
    // thread.
    std::atomic<bool> down = false;
    // So many "read" calls fail, as a reload cut off after its write would.
    std::atomic<int> failingReads = 0;
    // So many "read" calls answer without a record.
    std::atomic<int> recordlessReads = 0;

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
};

// Gives each test its own backend, fake model server and signed-in teacher session. Tests open
// editors with editor(), change fields() and touch() the model, write with run(), and then compare
// the model with what stored() reads from the store. AI tests script the model's message with
// answer(), send a prompt with ask() and inspect what reached the model with question().
class WorkflowEditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend has to be serving before a REST client is made for it. These are fatal
        // assertions, so when one fails GoogleTest does not run the test body.
        ASSERT_TRUE(served.start());
        CloudBackend::registerAssistantLibraryFunctions(*served.local);
        // The AI functions are bound to the model server's address at registration. A test that
        // wants another server registers them again with another address.
        CloudBackend::registerAssistantAiFunctions(*served.local, ollama.baseURL());
        // Lists one installed model. Nothing is scripted for "api/chat" here: a test that lets a
        // question reach the model scripts the answer itself.
        ollama.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"workflow-model"}]})"));
        auto& entry = signed_;
        entry.rest = served.restClient(std::chrono::milliseconds(50));
        entry.session = std::make_unique<DesktopSession>(served.sessionServices(entry.rest, defaults.defaults()));
        ASSERT_TRUE(signInToDemoSchool(*entry.session, "docent@demoschool.test", "demo-docent-2024"));
        // The editors made by editor() share this one wrapper, so flipping a switch affects
        // editors that are already open as well as new ones. A client made separately for a
        // colleague is not affected by it.
        functions = std::make_shared<SwitchedFunctions>(entry.rest->functions("europe-west1"));
    }
    void TearDown() override { finish([&](auto done) { signed_.session->signOut(done); }); }

    // Opens the workflow with this id, or a new one for nullopt, and waits until loading has
    // ended. Ended does not mean succeeded: a test that needs a loaded record checks loadFailed()
    // itself.
    std::unique_ptr<WorkflowEditorModel> editor(std::optional<std::string> id)
    {
        auto model = std::make_unique<WorkflowEditorModel>(WorkflowEditorModel::Environment{*signed_.session->context(), functions, nullptr, {}, {}},
                                                           std::move(id), nullptr);
        bool loaded = false;
        // The callback writes to a local variable by reference, so the wait below has to see it
        // run before this function returns.
        model->load("gpt-4.1", [&] { loaded = true; });
        EXPECT_TRUE(spinUntil([&] { return loaded; }));
        return model;
    }
    static bool run(WorkflowEditorModel& model, bool publication)
    {
        // Stays empty until the callback has run, which keeps "not finished yet" apart from
        // "finished and refused". A write that never reports fails the expectation below and
        // counts as refused.
        std::optional<bool> result;
        const auto done = [&](bool ok) { result = ok; };
        if (publication) model.publish(done);
        else model.saveDraft(done);
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // The blank graph wired start to end.
    static void wire(WorkflowEditorModel& model)
    {
        // Relies on a new workflow having its start step first and its end step last. One link
        // between the two makes the graph valid; without it the write is blocked, as the unwired
        // case in RefusalsStoreNothing shows.
        auto& f = model.fields();
        f.links.push_back({WorkflowGraph::newID(), f.steps.front().id, f.steps.back().id, "default"});
        // The fields are edited through a plain reference, so touch() is what tells the model that
        // they changed.
        model.touch();
    }
    std::optional<CloudBackend::DocumentSnapshot> stored(const std::string& id) const
    {
        // Reads the local store directly instead of going through `functions`. It therefore works
        // whatever the switches say and does not use up a failing read. A missing document and a
        // failed read both give nullopt.
        auto read = served.local->firestore()->document("workflows/" + id).get(Source::server);
        if (!read || !read->exists()) return std::nullopt;
        return *read;
    }
    static std::vector<std::int64_t> versions(const CloudBackend::DocumentSnapshot& document, const char* key)
    {
        // Keeps the order of the stored list, so comparing with {1, 2} checks the order as well as
        // the numbers. An absent key, or one that holds no list, gives an empty result, while an
        // entry in the list must have an integer "version".
        std::vector<std::int64_t> out;
        if (const auto* list = document.get(key); list && list->arrayValue())
            for (const auto& entry : *list->arrayValue()) out.push_back(*entry["version"]->intValue());
        return out;
    }
    static std::string metaStatus(const CloudBackend::DocumentSnapshot& document)
    {
        // The document must hold a "_fl_meta_" map with a string "status", because nothing is
        // checked before the values are dereferenced.
        return *(*document.get("_fl_meta_"))["status"]->stringValue();
    }

    // The model server answers with this object as its message.
    void answer(const AnyValue& object)
    {
        // The object is serialised twice: first into a string, then as the "content" of the chat
        // reply. The backend thus gets JSON inside a JSON string and has to parse the content
        // itself.
        const auto content = DesktopCore::JSONValue::fromAny(object).jsonString();
        const auto body = DesktopCore::JSONValue::object(
            {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", content}})}, {"done", true}});
        ollama.script("api/chat", TestSupport::FakeOllamaReply::json(body.jsonString()));
    }
    static void ask(WorkflowEditorModel& model, const std::string& prompt)
    {
        // Waits for the callback and for aiBusy() to clear. This also holds for a prompt that the
        // model declines to send, so the callback has to come then too, or the expectation fails.
        bool done = false;
        model.sendAiPrompt(prompt, [&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done && !model.aiBusy(); }));
    }
    // What the backend put to the model server: the user message's JSON.
    DesktopCore::JSONValue question(std::size_t index) const
    {
        // The index counts the chat requests of the running test from 0. A request is recognised
        // when it has exactly two messages, the second with string content that is itself JSON;
        // anything else gives an empty value, on which a lookup in the test then fails.
        const auto asked = ollama.requests("api/chat");
        if (index >= asked.size()) return {};
        const auto body = DesktopCore::JSONValue::parse(asked[index].body);
        const auto* messages = body ? (*body)["messages"] : nullptr;
        const auto* content = messages && messages->arrayValue() && messages->arrayValue()->size() == 2 ? (*messages)[1]->operator[]("content") : nullptr;
        if (!content || !content->stringValue()) return {};
        return DesktopCore::JSONValue::parse(*content->stringValue()).value_or(DesktopCore::JSONValue());
    }
    // A small graph proposal: start, one model step, end; `repeated` gives the model step the start's id.
    static AnyValue proposal(const char* name, bool repeated, bool withSummary = false)
    {
        // A step without settings gets no "config" key at all, rather than an empty map.
        const auto node = [](const char* id, const char* type, AnyValue::Map config = {}) {
            AnyValue::Map out{{"id", AnyValue(id)}, {"type", AnyValue(type)}, {"label", AnyValue(type)}};
            if (!config.empty()) out.emplace("config", AnyValue(std::move(config)));
            return AnyValue(std::move(out));
        };
        const auto edge = [](const char* id, const char* from, const char* to) {
            return AnyValue::map({{"id", id}, {"source", from}, {"target", to}, {"sourceHandle", "default"}});
        };
        // With `repeated` the nodes are s, s, e and the links run s to s and s to e, so an id
        // occurs twice and the proposal has a problem to report. Without it they are s, m, e,
        // linked s to m to e.
        const char* model = repeated ? "s" : "m";
        AnyValue::Map proposed{{"naam", AnyValue(name)},
                               {"systeemPrompt", AnyValue("Je geeft feedback op verslagen.")},
                               {"nodes", AnyValue(AnyValue::Array{node("s", "start"), node(model, "llm", {{"systemPrompt", AnyValue("Lees het verslag.")}}),
                                                                  node("e", "end")})},
                               {"edges", AnyValue(AnyValue::Array{edge("l1", "s", model), edge("l2", model, "e")})}};
        // Without a summary the key is left out, not sent as an empty string, so that a test can
        // tell whether the editor keeps its own summary.
        if (withSummary) proposed.emplace("beschrijving", AnyValue("Van het model"));
        return AnyValue(AnyValue::Map{{"proposed", AnyValue(std::move(proposed))}, {"explanation", AnyValue(std::string("Uitleg bij ") + name)}});
    }
    std::unique_ptr<WorkflowEditorModel> storedWorkflow(const std::string& name)
    {
        // One editor writes the workflow and another one opens it. The returned model therefore
        // holds a record loaded from the store, with its revision and without unsaved changes,
        // plus a summary that a proposal may or may not replace.
        auto first = editor(std::nullopt);
        first->fields().name = name;
        first->fields().summary = "Eigen beschrijving";
        wire(*first);
        EXPECT_TRUE(run(*first, false)) << first->error().value_or("");
        return editor(first->workflowID());
    }

    // Members are destroyed in reverse order: the function wrapper and the session go first, and
    // the backend they talk to goes last. Keep this one at the top.
    ServedBackend served;
    TestSupport::FakeOllamaServer ollama;
    DefaultsFile defaults;
    // The session is declared after the client it was built on, so it is destroyed before it.
    struct {
        std::shared_ptr<CloudBackend::RestBackend> rest;
        std::unique_ptr<DesktopSession> session;
    } signed_;
    std::shared_ptr<SwitchedFunctions> functions;
};

// One editor goes through draft, publish, draft, publish. The first pair shares version 1; the
// edit after a publication opens version 2, and publishing that draft makes 2 the active version
// without adding a version 3.
TEST_F(WorkflowEditorEndToEnd, DraftsAndPublicationsNumberTheirVersions)
{
    auto model = editor(std::nullopt);
    ASSERT_TRUE(model->isNew());
    // A new workflow has its id before it is first stored, so the same id finds the record after
    // the save.
    const auto id = model->workflowID();
    model->fields().name = "Verslagfeedback";
    wire(*model);
    ASSERT_TRUE(model->validation().passes());

    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    // A snapshot shows one moment, so the document is read again after each write.
    auto document = stored(id);
    ASSERT_TRUE(document);
    EXPECT_EQ(metaStatus(*document), "review");
    EXPECT_EQ(*document->get("workflowStatus")->stringValue(), "draft");
    EXPECT_EQ(*document->get("draftVersion")->intValue(), 1);
    // Before the first publication the field is absent, not zero.
    EXPECT_EQ(document->get("activeVersion"), nullptr);
    EXPECT_EQ(versions(*document, "workflowVersions"), std::vector<std::int64_t>{1});
    EXPECT_EQ(*document->get("gemaaktDoor")->stringValue(), signed_.session->context()->uid);
    EXPECT_FALSE(model->isNew());
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_EQ(model->notice(), L10n::shared().text("SHARED.WORKFLOW.SAVED"));

    ASSERT_TRUE(run(*model, true)) << model->error().value_or("");
    document = stored(id);
    EXPECT_EQ(metaStatus(*document), "publish");
    EXPECT_EQ(*document->get("workflowStatus")->stringValue(), "published");
    EXPECT_EQ(*document->get("activeVersion")->intValue(), 1);
    EXPECT_EQ(versions(*document, "publishedVersions"), std::vector<std::int64_t>{1});
    EXPECT_EQ(model->publishedVersionNumbers(), std::vector<std::int64_t>{1}) << "read from the reloaded record";

    model->fields().summary = "Nieuwe versie";
    model->touch();
    EXPECT_TRUE(model->hasUnsavedChanges());
    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    document = stored(id);
    EXPECT_EQ(metaStatus(*document), "publish") << "a published workflow stays usable while its draft waits";
    EXPECT_EQ(*document->get("workflowStatus")->stringValue(), "draft_with_published");
    EXPECT_EQ(*document->get("draftVersion")->intValue(), 2);
    EXPECT_EQ(versions(*document, "workflowVersions"), (std::vector<std::int64_t>{1, 2}));

    ASSERT_TRUE(run(*model, true)) << model->error().value_or("");
    document = stored(id);
    EXPECT_EQ(*document->get("activeVersion")->intValue(), 2);
    EXPECT_EQ(versions(*document, "publishedVersions"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(versions(*document, "workflowVersions"), (std::vector<std::int64_t>{1, 2}));
    // Index 1 is version 2, as the line above establishes. This is a reference into `document`, so
    // that snapshot must not be reassigned while it is in use.
    const auto& newest = (*document->get("workflowVersions")->arrayValue())[1];
    EXPECT_EQ(*newest["beschrijving"]->stringValue(), "Nieuwe versie") << "the draft's entry was replaced by the published one";
}

TEST_F(WorkflowEditorEndToEnd, TheSecondEditorGetsTheConflictAndAReopenedOneSaves)
{
    auto first = editor(std::nullopt);
    first->fields().name = "Gedeeld";
    wire(*first);
    ASSERT_TRUE(run(*first, false));
    const auto id = first->workflowID();

    // Both editors are opened before either one writes, so they start from the same revision. If b
    // were opened after a's save, it would hold the new revision and there would be no conflict to
    // test.
    auto a = editor(id);
    auto b = editor(id);
    ASSERT_TRUE(a->revision());
    EXPECT_EQ(a->revision(), b->revision());
    EXPECT_EQ(a->fields().name, "Gedeeld");
    a->fields().summary = "van a";
    a->touch();
    b->fields().summary = "van b";
    b->touch();
    ASSERT_TRUE(run(*a, false));
    // The save by a moved the stored revision on while b still sends the one it was opened with.
    EXPECT_FALSE(run(*b, false));
    EXPECT_EQ(b->error(), L10n::shared().text("SHARED.WORKFLOW.SAVE_ERROR") + ": " + L10n::shared().text("ASSISTANTS.AI_EDIT.CONFLICT"));
    // A refused write must also clear the flag, or the editor would stay busy for good.
    EXPECT_FALSE(b->saving());
    EXPECT_EQ(b->fields().summary, "van b") << "the refused editor keeps its work";
    EXPECT_EQ(*stored(id)->get("beschrijving")->stringValue(), "van a");
    // The winner's revision moved on with its reload, so it saves again.
    a->fields().summary = "weer a";
    a->touch();
    EXPECT_TRUE(run(*a, false)) << a->error().value_or("");
}

TEST_F(WorkflowEditorEndToEnd, ABackendDownAtOpeningLeavesItReadOnlyAndTheRecordUntouched)
{
    auto first = editor(std::nullopt);
    first->fields().name = "Onaangeroerd";
    wire(*first);
    ASSERT_TRUE(run(*first, true));
    const auto id = first->workflowID();
    // A copy of the whole record, metadata included, so the comparison further down notices a
    // change in any field.
    const auto before = stored(id)->data();

    // Set before the editor is opened, so that its very first read is refused.
    functions->down = true;
    auto reopened = editor(id);
    EXPECT_TRUE(reopened->loadFailed());
    EXPECT_FALSE(reopened->canWrite());
    EXPECT_TRUE(reopened->error());
    EXPECT_FALSE(reopened->hasUnsavedChanges());
    // The backend answers again before the writes below are tried. Their refusal therefore comes
    // from the editor's own failed load and not from the connection.
    functions->down = false;
    // A read answered without a record is the gateway's "unavailable", in the catalogue's words.
    functions->recordlessReads = 1;
    auto recordless = editor(id);
    EXPECT_TRUE(recordless->loadFailed());
    EXPECT_EQ(recordless->error(), L10n::shared().text("ASSISTANTS.OWNERSHIP.ERROR"));
    EXPECT_FALSE(run(*reopened, false)) << "an editor that never loaded writes nothing";
    EXPECT_FALSE(run(*reopened, true));
    EXPECT_EQ(stored(id)->data(), before);

    bool retried = false;
    // The same editor is loaded again, without being rebuilt, and comes out with its fields filled
    // and its right to write restored.
    reopened->retry([&] { retried = true; });
    ASSERT_TRUE(spinUntil([&] { return retried; }));
    EXPECT_FALSE(reopened->loadFailed());
    EXPECT_EQ(reopened->fields().name, "Onaangeroerd");
    EXPECT_TRUE(reopened->canWrite());
}

TEST_F(WorkflowEditorEndToEnd, AWriteWhoseReloadFailedIsReportedAndTheNextWriteIsJudgedAgainstTheRevisionLastSeen)
{
    auto model = editor(std::nullopt);
    model->fields().name = "Herladen";
    wire(*model);
    ASSERT_TRUE(run(*model, false));
    const auto id = model->workflowID();

    model->fields().summary = "tweede";
    model->touch();
    // The save itself is not a "read" and goes through; the reload after it takes the single
    // failure.
    functions->failingReads = 1;
    EXPECT_FALSE(run(*model, false)) << "stored, but not reloaded";
    ASSERT_TRUE(model->error());
    // Compares the opening words alone, because what follows describes the connection failure.
    EXPECT_TRUE(model->error()->starts_with(L10n::shared().text("SHARED.WORKFLOW.SAVE_ERROR") + ": ")) << *model->error();
    EXPECT_FALSE(model->saving());
    EXPECT_TRUE(model->hasUnsavedChanges()) << "the saved state is still that of before the write";
    EXPECT_EQ(*stored(id)->get("beschrijving")->stringValue(), "tweede");

    // The store cannot tell our unreloaded write from a colleague's: the next write is a conflict, and
    // what the store holds is not overwritten.
    model->fields().summary = "derde";
    model->touch();
    // The failing read has been used up by now, so this refusal comes from the store's revision
    // check and not from the switch.
    EXPECT_FALSE(run(*model, false));
    ASSERT_TRUE(model->error());
    EXPECT_EQ(*model->error(), L10n::shared().text("SHARED.WORKFLOW.SAVE_ERROR") + ": " + L10n::shared().text("ASSISTANTS.AI_EDIT.CONFLICT"));
    EXPECT_EQ(*stored(id)->get("beschrijving")->stringValue(), "tweede");
    EXPECT_TRUE(model->hasUnsavedChanges());
}

TEST_F(WorkflowEditorEndToEnd, TheSeededWorkflowKeepsItsPublishedVersionAndOnlyItsOwnerWritesIt)
{
    // Depends on the demo seed: version 1 published with three steps, and a newer draft with four.
    const std::string id = "wf-lesvoorbereiding";
    auto model = editor(id);
    ASSERT_FALSE(model->loadFailed()) << model->error().value_or("");
    EXPECT_TRUE(WorkflowVersions::isActiveVersionPublished(model->record()));
    EXPECT_EQ(WorkflowVersions::statusKey(model->record()), "SHARED.WORKFLOW.DRAFT_WITH_PUBLISHED");
    EXPECT_EQ(model->fields().steps.size(), 4u) << "the newer draft is what is edited";
    // GoogleTest evaluates the streamed part when the assertion fails, so front() is not called on
    // the empty list of a valid workflow.
    ASSERT_TRUE(model->validation().passes()) << model->validation().messages.front();
    model->fields().summary = "Bijgewerkt";
    model->touch();
    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    const auto document = stored(id);
    EXPECT_EQ(metaStatus(*document), "publish") << "version 1 stays in use";
    EXPECT_EQ(*document->get("draftVersion")->intValue(), 2);
    EXPECT_EQ(*document->get("activeVersion")->intValue(), 1);
    EXPECT_EQ(versions(*document, "workflowVersions"), (std::vector<std::int64_t>{1, 2}));
    const auto& first = (*document->get("workflowVersions")->arrayValue())[0];
    EXPECT_EQ(first["nodes"]->arrayValue()->size(), 3u) << "the published version's copy is kept as it was";
    // Taken after the owner's own save, so that the later comparison covers just what the
    // colleague tried.
    const auto before = document->data();

    // A colleague may neither open it for editing nor write it.
    auto colleague = served.restClient(std::chrono::milliseconds(50));
    DesktopSession session(served.sessionServices(colleague, defaults.defaults()));
    ASSERT_TRUE(signInToDemoSchool(session, "medewerker@demoschool.test", "demo-medewerker-2024"));
    // Built by hand because editor() would use the teacher's session and functions.
    WorkflowEditorModel theirs({*session.context(), colleague->functions("europe-west1"), nullptr, {}, {}}, id, nullptr);
    bool loaded = false;
    theirs.load("m", [&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_TRUE(theirs.loadFailed());
    EXPECT_FALSE(theirs.canWrite());
    // The colleague's editor already refuses to write, so the backend is called directly to show
    // that the server enforces ownership too.
    AssistantBackend backend(colleague->functions("europe-west1"), "demoschool");
    // The owner's model builds the record, so it is a complete one and differs in its name alone.
    // What is left to refuse is the person sending it.
    auto record = model->buildRecord();
    record.insert_or_assign("naam", AnyValue("Overgenomen"));
    const auto refused = backend.save(record, "publish", std::nullopt, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_EQ(stored(id)->data(), before);
    // TearDown signs out the teacher's session; this extra one has to be signed out here.
    finish([&](auto done) { session.signOut(done); });
}

TEST_F(WorkflowEditorEndToEnd, RefusalsStoreNothing)
{
    struct Case {
        const char* name;
        std::string workflowName;
        bool wired;
        const char* errorKey;
    };
    // Each case runs once as a draft and once as a publication, four runs in all, and each run has
    // an editor of its own so that no error or flag carries over. Each case has a single defect:
    // the blank name has a wired graph, and the unwired graph has a good name.
    const std::vector<Case> cases{
        {"blank name", " \t ", true, "SHARED.WORKFLOW.FILL_REQUIRED"},
        {"unwired graph", "Goed", false, "SHARED.WORKFLOW.VALIDATION_SAVE_BLOCKED"},
    };
    for (const auto& c : cases)
        for (const bool publication : {false, true}) {
            auto model = editor(std::nullopt);
            model->fields().name = c.workflowName;
            if (c.wired) wire(*model);
            EXPECT_FALSE(run(*model, publication)) << c.name;
            EXPECT_EQ(model->error(), L10n::shared().text(c.errorKey)) << c.name;
            EXPECT_FALSE(model->saving() || model->publishing()) << c.name;
            // The id exists even though nothing was saved, so it can be used to show that no
            // record was made.
            EXPECT_FALSE(stored(model->workflowID())) << c.name;
        }
    // A line break is content, so a name of one is no blank name.
    auto model = editor(std::nullopt);
    model->fields().name = "\n";
    wire(*model);
    EXPECT_FALSE(model->nameIsBlank());
}

// A write asked for while another runs is no silent refusal: it goes to the store, which judges it
// against the revision it was built on, and each write ends either stored or with its error.
TEST_F(WorkflowEditorEndToEnd, AWriteAskedForWhileAnotherRunsGoesToTheStore)
{
    auto model = editor(std::nullopt);
    model->fields().name = "Tweemaal";
    wire(*model);
    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    model->fields().summary = "Gewijzigd";
    model->touch();
    // Each write reports into its own pair of variables. They have to outlive both callbacks,
    // which the wait further down sees to.
    std::optional<bool> draft;
    std::optional<bool> publication;
    std::optional<std::string> draftError;
    std::optional<std::string> publicationError;
    // The error is copied inside the callback, because the other write may have changed it by the
    // time both have ended.
    model->saveDraft([&](bool ok) {
        draft = ok;
        draftError = model->error();
    });
    // No events are processed between the two calls, so this proves that the draft is still under
    // way when the publication is asked for.
    ASSERT_TRUE(model->isBusy());
    model->publish([&](bool ok) {
        publication = ok;
        publicationError = model->error();
    });
    ASSERT_TRUE(spinUntil([&] { return draft.has_value() && publication.has_value(); }));
    // Which of the two gets through is left open. The test accepts either or both, but not that
    // both fail, nor that one fails without an error.
    EXPECT_TRUE(*draft || *publication) << "one of the two is stored";
    EXPECT_TRUE(*draft || draftError.has_value()) << "a write that failed says why";
    EXPECT_TRUE(*publication || publicationError.has_value()) << "a write that failed says why";
    EXPECT_FALSE(model->saving() || model->publishing());
}

TEST_F(WorkflowEditorEndToEnd, AStoredRecordWithoutAStartGetsOneAndNoUnsavedChanges)
{
    const std::string id = "wf-zonder-start";
    // Written straight to the store, since an editor would not produce such a record: a lone end
    // step, an empty system prompt and text where the list of links belongs. It names the
    // signed-in teacher as its creator, so opening it is not refused on ownership.
    const AnyValue::Map record{{"naam", AnyValue("Zonder start")},
                               {"systeemPrompt", AnyValue("")},
                               {"nodes", AnyValue(AnyValue::Array{AnyValue::map({{"id", "e"}, {"type", "end"}})})},
                               {"edges", AnyValue("niet een lijst")},
                               {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(signed_.session->context()->uid)},
                                                            {"locale", "demoschool"},
                                                            {"schema", "workflows"},
                                                            {"status", "review"}})}};
    ASSERT_TRUE(served.local->firestore()->document("workflows/" + id).set(record));
    auto model = editor(id);
    ASSERT_FALSE(model->loadFailed()) << model->error().value_or("");
    // The stored end step plus an added start make two, with the start in front.
    ASSERT_EQ(model->fields().steps.size(), 2u);
    EXPECT_EQ(model->fields().steps.front().type, "start");
    EXPECT_EQ(model->fields().systemPrompt, WorkflowEditorModel::defaultSystemPrompt);
    EXPECT_TRUE(model->fields().links.empty());
    // The repairs made while loading count as part of the loaded state. Otherwise merely opening
    // such a workflow would mark it as changed.
    EXPECT_FALSE(model->hasUnsavedChanges());
}

TEST_F(WorkflowEditorEndToEnd, AProposalWithProblemsIsKeptAndSentBackAndAGoodOneIsAppliedAndSaved)
{
    auto model = storedWorkflow("Verslagen");
    const auto id = model->workflowID();
    ASSERT_TRUE(model->revision());
    // A copy, not a reference, so that it still holds the old steps when they are compared after
    // the proposal.
    const auto steps = model->fields().steps;
    const auto& l10n = L10n::shared();

    answer(proposal("Dubbel", true));
    ask(*model, "  maak er een feedbackronde van\n");
    EXPECT_EQ(model->aiError(), std::nullopt);
    // The issues hold translated text, so the search is for the catalogue's wording and not for
    // its key.
    EXPECT_NE(std::ranges::find(model->aiIssues(), l10n.text("AI_AUTHORING.INVALID_IDS")), model->aiIssues().end());
    ASSERT_TRUE(model->aiUnapplied());
    EXPECT_EQ(model->fields().name, "Verslagen") << "a proposal with problems changes nothing";
    EXPECT_EQ(model->fields().steps, steps);
    ASSERT_EQ(model->aiMessages().size(), 2u);
    // The spaces in front and the line break behind are trimmed, in the conversation and in the
    // request alike.
    EXPECT_EQ(model->aiMessages()[0].text, "maak er een feedbackronde van");
    EXPECT_EQ(model->aiMessages()[1].role, "assistant");
    EXPECT_EQ(model->aiMessages()[1].text, "Uitleg bij Dubbel");
    auto asked = question(0);
    EXPECT_EQ(*asked["prompt"]->stringValue(), "maak er een feedbackronde van");
    EXPECT_EQ(*(*asked["current"])["naam"]->stringValue(), "Verslagen");
    EXPECT_EQ((*asked["current"])["nodes"]->arrayValue()->size(), 2u);
    EXPECT_EQ(asked["previous"], nullptr);
    // The history holds what came before this prompt, so a first question has none, even though
    // the prompt is already in the conversation by the time the answer is in.
    EXPECT_EQ(asked["history"]->arrayValue()->size(), 0u);

    answer(proposal("Feedbackronde", false));
    ask(*model, "herstel de ids");
    asked = question(1);
    ASSERT_TRUE(asked["previous"]) << "the kept proposal goes back to be mended";
    EXPECT_EQ(*(*asked["previous"])["naam"]->stringValue(), "Dubbel");
    // The first instruction and the explanation that answered it; the new prompt travels
    // separately.
    EXPECT_EQ(asked["history"]->arrayValue()->size(), 2u);
    EXPECT_TRUE(model->aiIssues().empty()) << (model->aiIssues().empty() ? "" : model->aiIssues().front());
    EXPECT_FALSE(model->aiUnapplied());
    EXPECT_EQ(model->fields().name, "Feedbackronde");
    EXPECT_EQ(model->fields().summary, "Eigen beschrijving") << "a proposal without a summary keeps the old one";
    EXPECT_EQ(model->fields().systemPrompt, "Je geeft feedback op verslagen.");
    ASSERT_EQ(model->fields().steps.size(), 3u);
    EXPECT_TRUE(model->hasUnsavedChanges());
    EXPECT_FALSE(model->isBusy());

    // Ten more turns: the request carries the last twelve of the twenty messages before it.
    for (int turn = 0; turn < 8; ++turn) ask(*model, "nog een keer " + std::to_string(turn));
    // The two turns above and the eight here make ten, at two messages each. The last twelve of
    // those twenty are numbers 8 to 19, so the history has to begin with message 8.
    ASSERT_EQ(model->aiMessages().size(), 20u);
    const auto request = model->aiRequest("laatste");
    const auto* history = request.at("history").arrayValue();
    ASSERT_EQ(history->size(), 12u);
    EXPECT_EQ(*(*history)[0]["text"]->stringValue(), model->aiMessages()[8].text);
    EXPECT_EQ(request.at("id"), AnyValue(id));
    // A stored workflow is named by id and revision, which lets the backend detect a stale editor
    // before it asks the model.
    EXPECT_EQ(request.at("revision"), AnyValue(*model->revision()));

    // Too long, blank or while busy: nothing is sent and nothing changes.
    const auto before = ollama.requests("api/chat").size();
    // The first prompt is too long, and the second is nothing once trimmed. The request count
    // taken above shows that neither was sent.
    for (const auto& ignored : {std::string(10'001, 'x'), std::string(" \n\t ")}) {
        ask(*model, ignored);
        EXPECT_EQ(model->aiMessages().size(), 20u);
    }
    EXPECT_EQ(ollama.requests("api/chat").size(), before);

    // The applied proposal is saved with the revision it came with.
    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    const auto document = stored(id);
    EXPECT_EQ(*document->get("naam")->stringValue(), "Feedbackronde");
    EXPECT_EQ(document->get("nodes")->arrayValue()->size(), 3u);
}

TEST_F(WorkflowEditorEndToEnd, AStaleEditorAndAnUnreachableModelGetTheirFailuresAndChangeNothing)
{
    auto model = storedWorkflow("Gedeeld");
    auto other = editor(model->workflowID());
    // This save moves the stored revision on, which leaves `model` with an outdated one.
    other->fields().summary = "eerder opgeslagen";
    other->touch();
    ASSERT_TRUE(run(*other, false));

    // A usable answer is ready on purpose. If the stale request did get through, the steps would
    // change and the chat request would show up in the count.
    answer(proposal("Nooit", false));
    const auto steps = model->fields().steps;
    ask(*model, "maak het langer");
    // aiError() holds the catalogue key itself, whereas error() holds translated text.
    EXPECT_EQ(model->aiError(), "ASSISTANTS.AI_EDIT.CONFLICT");
    EXPECT_TRUE(ollama.requests("api/chat").empty()) << "a stale revision never reaches the model";
    EXPECT_EQ(model->aiMessages().size(), 1u) << "the instruction stays in the conversation";
    EXPECT_TRUE(model->aiIssues().empty());
    EXPECT_EQ(model->fields().steps, steps);
    EXPECT_FALSE(model->aiBusy());

    struct Case {
        const char* name;
        // The text the model returns as its message; nullopt stands for a server that refuses the
        // connection.
        std::optional<std::string> content;
    };
    const Case cases[] = {
        {"no model server", std::nullopt},
        {"an answer that is no JSON", "Hier is je workflow!"},
        {"JSON without a proposal", R"({"explanation":"geen voorstel"})"},
    };
    for (const auto& c : cases) {
        // A new editor per case, so the message count and the error belong to that case alone.
        auto fresh = editor(std::nullopt);
        if (c.content) {
            const auto body = DesktopCore::JSONValue::object(
                {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", *c.content}})}, {"done", true}});
            ollama.script("api/chat", TestSupport::FakeOllamaReply::json(body.jsonString()));
        } else {
            // Registering again points the AI functions at an address that refuses connections.
            CloudBackend::registerAssistantAiFunctions(*served.local, TestSupport::FakeOllamaServer::refusingBaseURL());
        }
        const auto blank = fresh->fields().steps;
        ask(*fresh, "een workflow voor verslagen");
        EXPECT_EQ(fresh->aiError(), "ASSISTANTS.AI_EDIT.ERROR") << c.name;
        EXPECT_EQ(fresh->aiMessages().size(), 1u) << c.name;
        EXPECT_EQ(fresh->fields().steps, blank) << c.name << ": never a made-up workflow";
        const auto request = fresh->aiRequest("x");
        EXPECT_FALSE(request.contains("id") || request.contains("revision")) << "a new workflow names no stored one";
        // Points the functions back at the fake server, without which the cases after the first
        // would fail for want of a connection and not because of their answers.
        CloudBackend::registerAssistantAiFunctions(*served.local, ollama.baseURL());
    }
}

TEST_F(WorkflowEditorEndToEnd, AConvertedAssistantOpensAsAWorkflowTheModelIsAskedToRework)
{
    const AssistantBackend backend(functions, "demoschool");
    // The caller chooses the id for the copy, while the editor below opens the id that the reply
    // names.
    const auto converted = backend.manage("convert-to-workflow",
                                          {{"id", AnyValue("betoog-coach")}, {"copyId", AnyValue(WorkflowGraph::newID())}, {"language", AnyValue("nl")}});
    ASSERT_TRUE(converted) << converted.error().message;
    auto model = editor(*converted->at("id").stringValue());
    ASSERT_FALSE(model->loadFailed()) << model->error().value_or("");
    EXPECT_TRUE(model->isConvertedFromAssistant());
    EXPECT_EQ(model->fields().name, "Betoogcoach");
    EXPECT_TRUE(model->validation().passes()) << model->validation().messages.front();
    EXPECT_TRUE(WorkflowGraph::authoringIssues(model->fields().name, model->fields().systemPrompt, model->fields().steps, model->fields().links).empty());

    answer(proposal("Betoogroute", false, true));
    ask(*model, L10n::shared().text("ASSISTANTS.TO_WORKFLOW.PROMPT"));
    // Index 0 is this very question: the conversion asked the model nothing.
    const auto asked = question(0);
    const auto* nodes = (*asked["current"])["nodes"]->arrayValue();
    ASSERT_EQ(nodes->size(), 3u);
    // Node 1 lies between the start and the end, and its prompt carries the instructions of the
    // original assistant.
    EXPECT_TRUE((*(*nodes)[1]["config"])["systemPrompt"]->stringValue()->starts_with("Je bent een schrijfcoach")) << "the model sees the assistant's instructions";
    EXPECT_EQ(model->fields().name, "Betoogroute");
    // This proposal does bring a summary, so it replaces the old one, unlike the proposal without
    // one in the earlier test.
    EXPECT_EQ(model->fields().summary, "Van het model");
    ASSERT_TRUE(run(*model, false)) << model->error().value_or("");
    // The proposal says nothing about the origin, so this shows that applying and saving it keeps
    // record fields the model did not return.
    EXPECT_EQ(*stored(model->workflowID())->get("convertedFromAssistantId")->stringValue(), "betoog-coach") << "the origin stays with the record";
}

TEST_F(WorkflowEditorEndToEnd, OnlyWhoMayManageAWorkflowAsksTheModelAboutIt)
{
    auto model = storedWorkflow("Van de docent");
    auto colleague = served.restClient(std::chrono::milliseconds(50));
    DesktopSession session(served.sessionServices(colleague, defaults.defaults()));
    ASSERT_TRUE(signInToDemoSchool(session, "medewerker@demoschool.test", "demo-medewerker-2024"));
    // An answer is ready, so a request that slipped through would succeed and be noticed.
    answer(proposal("Overgenomen", false));
    const AssistantBackend theirs(colleague->functions("europe-west1"), "demoschool");
    struct Case {
        const char* name;
        AnyValue::Map payload;
    };
    // The first payload comes from the owner's editor and is complete, with id and revision, so it
    // is refused because of who sends it. The other two name no stored workflow and are refused
    // for their shape.
    const Case cases[] = {
        {"another's workflow", model->aiRequest("mag ik?")},
        {"no prompt", {{"current", AnyValue(AnyValue::Map{})}}},
        {"current that is no map", {{"prompt", AnyValue("x")}, {"current", AnyValue("tekst")}}},
    };
    for (const auto& c : cases) {
        // Called below the editor, because an editor would not build the malformed payloads.
        const auto refused = theirs.callFunction("proposeWorkflowWithAi", c.payload, 30);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_NE(refused.error().code, CloudBackend::StatusCode::aborted) << c.name;
    }
    // Checked once after the loop, which covers all three cases: each refusal came before the
    // model was asked.
    EXPECT_TRUE(ollama.requests("api/chat").empty());
    finish([&](auto done) { session.signOut(done); });
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Qt needs an application object before events can be processed, and the tests wait for
    // callbacks that arrive while events run. It lives until RUN_ALL_TESTS has returned.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
