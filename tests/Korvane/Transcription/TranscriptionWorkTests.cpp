// The transcript actions against korvane-backend served in this process: minutes streamed from the
// model server as "token" chunks, a scripted stream with a retraction, a stream without a result,
// an export downloaded and saved, and transcripts from audio already in the cloud files.

#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Transcription/TranscriptionWork.h"

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Session/DemoTeacherRestTest.h"
#include "support/ForwardingFirestore.h"
#include "support/FakeOllamaServer.h"
#include "support/TemporaryFolder.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <fstream>
#include <thread>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using SessionTesting::spinUntil;
namespace fs = std::filesystem;

// Hands the key back as its own translation. The work is given this translator, so its notices can
// be compared with bare keys, while notices the model makes itself go through L10n and need the
// translated text.
std::string said(std::string_view key) { return std::string(key); }

// Builds one JSON line of a streamed chat reply. The text sits in the message content, and a line
// with done set closes the stream, so ollamaLine("", true) ends a reply without adding text to it.
std::string ollamaLine(std::string_view piece, bool done = false)
{
    return JSONValue::object({{"model", "llama3.2"},
                              {"message", JSONValue::object({{"role", "assistant"}, {"content", std::string(piece)}})},
                              {"done", done}})
        .jsonString();
}

// A database that passes everything on and counts the document listeners still open.
class ListenerCountingFirestore final : public TestSupport::ForwardingFirestore {
public:
    explicit ListenerCountingFirestore(std::shared_ptr<CloudBackend::Firestore> inner) : ForwardingFirestore(std::move(inner)) {}

    // Goes up when a document listener opens and down when its registration is removed, so 0 after
    // a wait shows that the wait closed what it opened.
    int openListeners() const { return *open_; }
    // Every document listener ever opened, closed or not.
    int documentListenersOpened() const { return *opened_; }
    // Counts attempts to listen to a query, refused ones included, and does not go down when such
    // a listener ends.
    int queryListeners() const { return *queries_; }
    // The reads of the document at this path.
    int reads(const std::string& path) const
    {
        // Reads are recorded by whichever thread makes them while the test thread counts, so both
        // sides take the same lock.
        const std::lock_guard hold(*lock_);
        // The path has to match in full: a read of a document below an account does not count as a
        // read of the account.
        return int(std::count(reads_->begin(), reads_->end(), path));
    }
    // Writes to paths containing this text are refused as the backend refuses them.
    void refuseWritesTo(std::string part) { *refused_ = std::move(part); }
    // Every query listener fails at once, as a refused listen does.
    void refuseListening() { *refuseListening_ = true; }

    std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError>
    getDocument(const std::string& path, CloudBackend::Source source,
                const std::optional<std::string>& transaction) override
    {
        {
            const std::lock_guard hold(*lock_);
            // Recorded before the read is passed on, so a read that fails counts as well. The lock
            // is let go before the inner call, which may take long.
            reads_->push_back(path);
        }
        return inner_->getDocument(path, source, transaction);
    }
    CloudBackend::ListenerRegistration
    listenQuery(const CloudBackend::QuerySpec& query, std::function<void(const CloudBackend::QuerySnapshot&)> onNext,
                std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        ++*queries_;
        if (*refuseListening_) {
            // The error arrives inside this call, before the caller has its registration. The
            // registration returned is empty because no inner listener was opened that would need
            // removing.
            onError(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                               CloudBackend::StatusCode::permissionDenied, "refused"));
            return {};
        }
        return inner_->listenQuery(query, std::move(onNext), std::move(onError));
    }

    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError>
    commit(const std::vector<CloudBackend::Write>& writes, const std::optional<std::string>& transaction) override
    {
        // One matching path refuses the whole commit before anything is passed on, so a batch is
        // not half written. The check for an empty text matters: find("") matches at position 0 of
        // any path, and without the check each commit with a write in it would be refused from the
        // start.
        for (const auto& write : writes)
            if (!refused_->empty() && write.path.find(*refused_) != std::string::npos)
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                                  CloudBackend::StatusCode::permissionDenied, "refused"));
        return inner_->commit(writes, transaction);
    }
    CloudBackend::ListenerRegistration listenDocument(const std::string& path,
                                                      std::function<void(const CloudBackend::DocumentSnapshot&)> onNext,
                                                      std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        // Both counters go up before the inner listener opens, so a snapshot delivered while it is
        // opening already finds itself counted. They part on closing: openListeners() falls again,
        // documentListenersOpened() does not.
        ++*open_;
        ++*opened_;
        auto inner = std::make_shared<CloudBackend::ListenerRegistration>(inner_->listenDocument(path, std::move(onNext), std::move(onError)));
        // The callback shares ownership of the inner registration and of the counter, not of this
        // object, so a listener can still be closed after the database wrapper is gone.
        return CloudBackend::ListenerRegistration([inner, open = open_] {
            inner->remove();
            --*open;
        });
    }

private:
    // The state is held through shared pointers, which lets the const getters reach it and lets
    // the closing callback of a listener keep its counter alive.
    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> opened_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> queries_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::string> refused_ = std::make_shared<std::string>();
    std::shared_ptr<std::atomic<bool>> refuseListening_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> reads_ = std::make_shared<std::vector<std::string>>();
};

// Passes every call on and keeps the payload of the last streamed one. A result given to
// slipInResult() reaches the next stream right after its first message, as a backend would send it.
class RecordingFunctions final : public CloudBackend::Functions {
public:
    // Arms a single result for the next streamWithResults(), which takes it away as it starts. A
    // second call before that stream replaces the first result.
    void slipInResult(AnyValue result)
    {
        const std::lock_guard hold(lock_);
        slipped_ = std::move(result);
    }
    explicit RecordingFunctions(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    // Gives a copy of the payload made under the lock, or nothing when no stream has been started
    // yet.
    std::optional<AnyValue> lastStreamed() const
    {
        const std::lock_guard hold(lock_);
        return last_;
    }
    // The calls whose name holds this text.
    int calls(std::string_view name) const
    {
        const std::lock_guard hold(lock_);
        // Names are collected by call() alone. The two streaming methods keep their payload and no
        // name, so a streamed function counts as 0 here.
        return int(std::count_if(called_.begin(), called_.end(),
                                 [&](const std::string& called) { return called.find(name) != std::string::npos; }));
    }
    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload,
                                                             std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken& token) override
    {
        {
            const std::lock_guard hold(lock_);
            // The count rises when a call begins, not when it has been answered. A test that needs
            // the outcome too has to wait for the work itself to end.
            called_.emplace_back(name);
        }
        return inner_->call(name, payload, timeout, token);
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout,
                                                               const CloudBackend::StreamMessageHandler& onMessage,
                                                               const DesktopCore::CancellationToken& token) override
    {
        {
            const std::lock_guard hold(lock_);
            last_ = payload;
        }
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Keeps the payload like stream(), and can also slip one extra result in among the messages.
    // Results go to onResult as they come, so a test can let a bad result arrive ahead of the
    // server's own.
    std::expected<AnyValue, CloudBackend::BackendError>
    streamWithResults(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                      const CloudBackend::StreamMessageHandler& onMessage,
                      const CloudBackend::StreamResultHandler& onResult,
                      const DesktopCore::CancellationToken& token) override
    {
        std::optional<AnyValue> slipped;
        {
            const std::lock_guard hold(lock_);
            last_ = payload;
            // Swapping moves the armed result into this call and empties the member in one step
            // under the lock, so a later stream does not receive it again.
            slipped.swap(slipped_);
        }
        // The relay refers to locals of this call, which works because the inner call is finished
        // with it when it returns.
        const auto relay = [&](const AnyValue& message) {
            onMessage(message);
            // The exchange empties the local before the result is handed over, so it goes out
            // once. With messages A and B the order is A, slipped result, B, then the server's own
            // result. In a stream without messages the slipped result is dropped.
            if (slipped) onResult(*std::exchange(slipped, std::nullopt));
        };
        return inner_->streamWithResults(name, payload, timeout, relay, onResult, token);
    }

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
    // Mutable because the const getters have to lock it as well.
    mutable std::mutex lock_;
    std::optional<AnyValue> last_;
    std::optional<AnyValue> slipped_;
    std::vector<std::string> called_;
};

// Runs the work and the model against one backend and one model server kept for the whole suite,
// with a new database wrapper, model, work and folder for each test. Actions go in through the
// work or the model. What they tell comes back through the model's signals into notices and
// streamed, and what they write is read straight from the backend's own store, past the wrapper.
class TranscriptionWorkTest : public SessionTesting::DemoTeacherRestTest {
protected:
    // The chat functions answered by the fake model server, and the exports.
    static void SetUpTestSuite()
    {
        // The Qt application object comes first, since the event loop that the tests spin needs
        // one.
        KorvaneTests::coreApplication();
        ollama = new TestSupport::FakeOllamaServer;
        backend = new SessionTesting::ServedBackend;
        ASSERT_TRUE(backend->start());
        // The chat functions are given the fake server's address, so that server has to exist
        // before they are registered.
        CloudBackend::registerChatFunctions(*backend->local, {ollama->baseURL(), true});
        CloudBackend::registerExportFunctions(*backend->local);
    }
    static void TearDownTestSuite()
    {
        // The base's teardown goes first and the model server after it, the reverse of the set-up,
        // as the chat functions hold that server's address.
        DemoTeacherRestTest::TearDownTestSuite();
        delete ollama;
        // The pointer is static and a derived fixture runs these suite hooks again for its own
        // suite, so no stale address is left behind in between.
        ollama = nullptr;
    }

    void SetUp() override
    {
        DemoTeacherRestTest::SetUp();
        // A fatal failure in the base returns from the base's SetUp() alone. Without this check
        // the lines below would go on with a session that did not come up.
        if (HasFatalFailure()) return;
        // The wrappers sit between the REST session and the code under test. The model and the
        // work receive the same two objects, so counts and refusals cover both.
        database = std::make_shared<ListenerCountingFirestore>(rest->firestore());
        functions = std::make_shared<RecordingFunctions>(rest->functions("europe-west1"));
        model = std::make_unique<TranscriptionModel>(modelServices(), L10n::shared());
        // The work holds on to the model it writes to, so the model is made first and TearDown()
        // drops it last.
        work = std::make_unique<TranscriptionWork>(*model, services());
        // Clearing a notice also fires this signal but adds nothing, so notices holds just the
        // texts that were shown, in order.
        QObject::connect(model.get(), &TranscriptionModel::noticeChanged, [this] {
            if (model->notice()) notices.push_back(model->notice()->text.toStdString());
        });
        // Keeps the whole text after each change, not the added piece: tokens "A" and "B" give the
        // entries "A" and "AB".
        QObject::connect(model.get(), &TranscriptionModel::streamedMinutesChanged,
                         [this] { streamed.push_back(model->streamedMinutes()); });
        // The seed many tests lean on: a slash in the title for the file names of exports, a text
        // but no minutes, no creation date, and the status "exported", so that a return to
        // "completed" is visible.
        transcripts().document("vergadering").set({{"id", "vergadering"}, {"title", "Team/overleg"}, {"text", "Piet: we kopen boeken."}, {"status", "exported"}}).value();
    }

    void TearDown() override
    {
        // Work still on the pool uses the session: it ends first.
        ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        // The work refers to the model and therefore goes first.
        work.reset();
        model.reset();
        // Updates that the pool queued for this thread are delivered now, while the folder, the
        // wrappers and the lists they may touch still exist.
        QCoreApplication::processEvents();
    }

    // The model whose state the work writes; it records with a silent microphone.
    TranscriptionModel::Services modelServices()
    {
        // Starting succeeds and no handler is ever called, so the model can be brought into its
        // recording state without a microphone or any sound.
        class Silence final : public AudioCapture {
        public:
            std::expected<void, Failure> start(Handlers) override { return {}; }
            void stop() override {}
        };
        TranscriptionModel::Services made;
        made.context.uid = uid;
        made.context.tenant.tenant = "demoschool";
        made.recordingsFolder = folder.path() / "recordings";
        made.key = [] {
            LocalRecordingStore::Key key{};
            key.fill(7);
            return std::optional(key);
        };
        // The capture copies the shared pointer, so the function does not depend on the fixture's
        // member. The name asked for is ignored: each database is this one.
        made.databases = [database = database](std::optional<std::string_view>) { return database; };
        made.functions = functions;
        made.storage = rest->storage();
        made.capture = [] { return std::make_unique<Silence>(); };
        // 50 GiB, whatever the disk of the machine really has free. The cast comes before the
        // shift because 50 << 30 does not fit in a 32-bit int.
        made.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
        // Two tests are tied to this figure: one writes the segments after 300 ms, well within the
        // wait, the other checks that at least 1500 ms went by. Change them together.
        made.processingWait = 1500ms;
        return made;
    }

    // Made anew on each call from the same wrappers, so a second work, or a direct call of
    // streamGeneration(), talks to the same backend and is counted with the rest.
    TranscriptionWork::Services services()
    {
        TranscriptionWork::Services made;
        made.uid = uid;
        made.tenant = "demoschool";
        // Read at the moment of asking, not copied, so a test can change interfaceLanguage between
        // two runs of the same work.
        made.language = [this] { return interfaceLanguage; };
        made.databases = [database = database](std::optional<std::string_view>) { return database; };
        made.functions = functions;
        made.storage = rest->storage();
        // Exports are downloaded below this folder, and the export test checks that the offered
        // path begins with it.
        made.temporaryFolder = folder.path() / "copies";
        made.translate = said;
        // The flag source answers with an empty map and no error, so the routing in these tests
        // does not hang on any stored flag.
        made.router = std::make_shared<FunctionGroupRouter>(std::make_shared<FunctionGroupFlagCache>(
            []() -> std::expected<std::optional<AnyValue::Map>, CloudBackend::BackendError> { return AnyValue::Map{}; },
            DesktopCore::SystemClock::shared()));
        return made;
    }

    CloudBackend::CollectionReference transcripts() const
    {
        // Straight into the backend's own store, past ListenerCountingFirestore. Seeding and
        // checking therefore still work after refuseWritesTo() and do not disturb the counts.
        return backend->local->firestore()->collection("accounts/" + uid + "/transcripties");
    }
    // Dereferences the answer without a check, so it is meant for reads that are expected to
    // succeed.
    AnyValue::Map stored(const std::string& id) const { return transcripts().document(id).get()->data(); }
    // A picture of the document at this moment. It does not follow later writes, which is why the
    // tests fetch a new record for each action.
    TranscriptRecord record(const std::string& id) const { return TranscriptRecord::fromDocument(id, stored(id)); }

    bool settled(std::string_view lastNotice)
    {
        // Waits for the notice and for the end of the run, since the two need not change together.
        // The flags also make repeats work: when a second run ends in the same notice as the
        // first, the old notice already matches, but the flag raised at the start of the run holds
        // the wait until it is done.
        return spinUntil([&] {
            return !notices.empty() && notices.back() == lastNotice && !model->generatingMinutes() && !model->improving() &&
                   !model->exporting();
        });
    }

    // Tells the backend what its next generation stream sends. Without a result the key is left
    // out altogether, which makes a stream that ends with no result. The tests call this again
    // before each run.
    void script(AnyValue::Array chunks, std::optional<AnyValue> result)
    {
        AnyValue::Map payload{{"chunks", AnyValue(std::move(chunks))}};
        if (result) payload.emplace("result", *result);
        // Uses the session directly and not the recording wrapper, so arranging a stream leaves
        // calls() and lastStreamed() untouched.
        ASSERT_TRUE(rest->functions("europe-west1")->call("scriptGenerationStream", AnyValue(std::move(payload)), 10s, {}).has_value());
    }

    static inline TestSupport::FakeOllamaServer* ollama = nullptr;
    // Declared ahead of the other members and so destroyed after them: the folder outlives the
    // model and the work that keep files in it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<ListenerCountingFirestore> database;
    std::shared_ptr<RecordingFunctions> functions;
    std::unique_ptr<TranscriptionModel> model;
    std::unique_ptr<TranscriptionWork> work;
    std::vector<std::string> notices;
    std::vector<std::string> streamed;
    std::string interfaceLanguage = "nl";
};

TEST_F(TranscriptionWorkTest, MinutesStreamInFromTheModelServerAsTokensAndAreStored)
{
    ollama->script("api/chat", TestSupport::FakeOllamaReply::stream(
                                   {ollamaLine("# Notulen\n\n"), ollamaLine("- Piet koopt "), ollamaLine("boeken."), ollamaLine("", true)}));
    work->generateMinutes(record("vergadering"), "llama3.2");
    // True before any event has been processed: the flag goes up inside generateMinutes() itself,
    // which is what settled() relies on.
    EXPECT_TRUE(model->generatingMinutes());
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.MINUTES_GENERATED")) << (notices.empty() ? "" : notices.back());
    // The three pieces joined as they came, with the blank line and the space at the end of the
    // second piece intact.
    EXPECT_EQ(*stored("vergadering")["vergadernotulen"].stringValue(), "# Notulen\n\n- Piet koopt boeken.");
    // The pane saw the text grow piece by piece, and it is empty once stored.
    EXPECT_NE(std::find(streamed.begin(), streamed.end(), "# Notulen\n\n- Piet koopt "), streamed.end());
    EXPECT_EQ(model->streamedMinutes(), "");
    EXPECT_FALSE(model->generatingMinutes());
    // The model server heard the chosen prompt as system message and the transcript as the user's.
    const auto requests = ollama->requests("api/chat");
    ASSERT_FALSE(requests.empty());
    const auto body = JSONValue::parse(requests.back().body);
    ASSERT_TRUE(body.has_value());
    const auto* messages = (*body)["messages"]->arrayValue();
    ASSERT_EQ(messages->size(), 2u);
    // No prompt has been saved, so the built-in one is used. It appears as a bare key because the
    // work translates through said().
    EXPECT_EQ(*(*messages)[0]["content"]->stringValue(), "FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT");
    EXPECT_EQ(*(*messages)[1]["content"]->stringValue(), "FEATURES.TRANSCRIPTIE.TRANSCRIPTION:\n\nPiet: we kopen boeken.");
    // What went to the backend: the eleven keys, every tool off.
    const auto sent = functions->lastStreamed();
    ASSERT_TRUE(sent && sent->mapValue());
    EXPECT_EQ(sent->mapValue()->size(), 11u);
    EXPECT_EQ(*(*sent)["chatId"]->stringValue(), "transcription-minutes");
    // Just the number of tool settings is pinned here. A tool added to or taken from the request
    // changes this 26.
    EXPECT_EQ((*sent)["toolSettings"]->mapValue()->size(), 26u);
    EXPECT_EQ((*sent)["saveConversation"]->boolValue(), false);
    EXPECT_EQ(*(*sent)["language"]->stringValue(), "nl");

    // The language is the interface's when the request goes, not when the work was made.
    interfaceLanguage = "de";
    ollama->script("api/chat", TestSupport::FakeOllamaReply::stream({ollamaLine("Kurz."), ollamaLine("", true)}));
    work->generateMinutes(record("vergadering"), "llama3.2");
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.MINUTES_GENERATED"));
    EXPECT_EQ(*(*functions->lastStreamed())["language"]->stringValue(), "de");
}

TEST_F(TranscriptionWorkTest, AScriptedRetractionAndALoneNulLeaveTheTextAfterThem)
{
    // Built from a count and a character, since a string made from the literal "\0" would end at
    // the NUL and be empty.
    const std::string nul(1, '\0');
    // Traced: "Concept" is shown, the retraction empties it, "Fout" is shown, the lone NUL empties
    // it again, and "## Besluit\n" and "Boeken." follow. A "text_chunk" adds text just as a
    // "token" does.
    script({AnyValue::map({{"type", "token"}, {"content", "Concept"}}), AnyValue::map({{"type", "retract"}}),
            AnyValue::map({{"type", "token"}, {"content", "Fout"}}), AnyValue::map({{"type", "token"}, {"content", nul}}),
            AnyValue::map({{"type", "text_chunk"}, {"content", "## Besluit\n"}}), AnyValue::map({{"type", "token"}, {"content", "Boeken."}})},
           AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "anders"}})}}));
    work->generateMinutes(record("vergadering"), "llama3.2");
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.MINUTES_GENERATED"));
    // The result carried the response "anders". The text built from the tokens is what gets
    // stored.
    EXPECT_EQ(*stored("vergadering")["vergadernotulen"].stringValue(), "## Besluit\nBoeken.");
    EXPECT_NE(std::find(streamed.begin(), streamed.end(), "Concept"), streamed.end());
}

TEST_F(TranscriptionWorkTest, AStreamWithoutAResultOrARefusalWritesNothing)
{
    // Merged into the seed, so text and title stay. The old minutes are there to show that a
    // failed run leaves them alone.
    transcripts().document("vergadering").set({{"vergadernotulen", "oud"}}, true).value();
    struct Case {
        const char* what;
        std::optional<AnyValue> result;
        AnyValue::Array after; // messages after the first token
    };
    // A result that would do by itself, so in the case that uses it the failure can come from
    // nothing but the bad message.
    const auto answer = AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "Heel"}})}});
    for (const auto& [what, result, after] : std::vector<Case>{
             {"no result", std::nullopt, {}},
             {"refused", AnyValue::map({{"success", false}, {"message", "op"}}), {}},
             {"a message that does not decode", answer, {AnyValue::map({{"type", "token"}, {"content", 2}})}}}) {
        SCOPED_TRACE(what);
        // The cases all end in the same notice, and the count checked below is for one run.
        notices.clear();
        AnyValue::Array chunks{AnyValue::map({{"type", "token"}, {"content", "Half"}})};
        chunks.insert(chunks.end(), after.begin(), after.end());
        script(chunks, result);
        work->generateMinutes(record("vergadering"), "llama3.2");
        ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.MINUTES_ERROR"));
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_TRUE(model->notice()->isError);
        EXPECT_EQ(*stored("vergadering")["vergadernotulen"].stringValue(), "oud");
        // "Half" had already reached the pane; a failed run takes it away again.
        EXPECT_EQ(model->streamedMinutes(), "");
    }
}

// How a streamed generation ends: the stream's own error, the backend's refusal with or without its
// message, or the response after the tokens reached the streamed minutes in order.
TEST_F(TranscriptionWorkTest, AStreamedGenerationEndsInItsResponseTheStreamsErrorOrTheRefusal)
{
    // The members that are set choose the checks: a response means success, a refusal means a
    // GenerationFailure with that description, and neither means a BackendError, whose code is
    // compared when one is given.
    struct Case {
        const char* what;
        // Run right before its own case, because a scripted stream is used up by the next run.
        std::function<void()> arrange;
        std::optional<std::string> response;                 // none: the call fails
        std::optional<std::string> refusal;                  // the failure's description when the backend refused
        std::optional<CloudBackend::StatusCode> streamError; // the stream's own error
        std::string streamed;
    };
    // Two tokens, so a stream broken off between them shows as "A" and a complete one as "AB".
    const auto tokens = AnyValue::Array{AnyValue::map({{"type", "token"}, {"content", "A"}}),
                                        AnyValue::map({{"type", "token"}, {"content", "B"}})};
    const std::vector<Case> cases{
        {"answer",
         [&] {
             script(tokens, AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "AB"}})}}));
         },
         "AB", std::nullopt, std::nullopt, "AB"},
        {"refusal with its message",
         [&] {
             script(tokens, AnyValue::map({{"success", false}, {"message", "Tegoed op"}}));
         },
         std::nullopt, "Tegoed op", std::nullopt, "AB"},
        {"refusal without one",
         [&] {
             // A refusal may come without a message. Its description then falls back on the
             // general key, which said() leaves untranslated.
             script({}, AnyValue::map({{"success", false}}));
         },
         std::nullopt, "FEATURES.TRANSCRIPTIE.MINUTES_ERROR", std::nullopt, ""},
        {"no result", [&] { script(tokens, std::nullopt); }, std::nullopt, "FEATURES.TRANSCRIPTIE.MINUTES_ERROR",
         std::nullopt, "AB"},
        {"a result that does not decode",
         [&] {
             // A message without "success" is not taken for a refusal: the result does not decode,
             // and its text "Tegoed op" is not what the caller gets.
             script(tokens, AnyValue::map({{"message", "Tegoed op"}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "AB"},
        {"a refusal whose message is no text",
         [&] {
             // A message left out is allowed, one of the wrong type is not. The number 5 gives a
             // decoding error and not a refusal with the fallback text.
             script(tokens, AnyValue::map({{"success", false}, {"message", 5}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "AB"},
        {"an answer whose data is no map",
         [&] {
             // Data of the wrong type fails although both tokens arrived. Other tests send
             // {"success": true} with no data at all, and that passes.
             script(tokens, AnyValue::map({{"success", true}, {"data", "AB"}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "AB"},
        {"an answer whose response is no text",
         [&] {
             script(tokens, AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", 7}})}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "AB"},
        {"a message that does not decode ends the stream there",
         [&] {
             // A bare string where a map belongs. "A" has been shown by then, "B" and the good
             // result behind it no longer count.
             script({tokens[0], AnyValue("kapot"), tokens[1]},
                    AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "AB"}})}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "A"},
        {"a message whose content is no text",
         [&] {
             // The first message is already bad, so nothing reaches the streamed minutes.
             script({AnyValue::map({{"type", "token"}, {"content", 1}})},
                    AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "AB"}})}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, ""},
        {"a result that does not decode ends the stream there, though a good one follows",
         [&] {
             // The text "ja" is no boolean, so this result does not decode. It arrives right after
             // "A", and what follows, "B" and a good result, changes nothing any more.
             functions->slipInResult(AnyValue::map({{"success", "ja"}}));
             script(tokens, AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "AB"}})}}));
         },
         std::nullopt, std::nullopt, CloudBackend::StatusCode::dataLoss, "A"},
        {"the model server fails",
         [&] { ollama->script("api/chat", TestSupport::FakeOllamaReply::json(R"({"error":"kapot"})", 500)); },
         std::nullopt, std::nullopt, std::nullopt, ""},
    };
    // Becomes null by itself when the model is destroyed, so the streaming thread holds no
    // dangling pointer to it.
    const QPointer<TranscriptionModel> sink(model.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->setStreamedMinutes({});
        // Emptied after the reset above, not before: that reset can fire the signal too and would
        // leave an empty text at the head of the list.
        streamed.clear();
        c.arrange();
        // Two layers: the optional tells that the call returned at all, the expected inside it how
        // it ended.
        std::optional<std::expected<std::string, TranscriptionModel::GenerationError>> outcome;
        // The call blocks until the stream ends, so it runs on a thread of its own as it would on
        // the pool. This thread then sits in join() without an event loop, so the stream must not
        // wait for the model's thread to take in its updates.
        std::thread call([&] {
            outcome = TranscriptionModel::streamGeneration(
                services(), {"transcription-minutes", "llama3.2", "p", "s", "demoschool", "nl"}, sink);
        });
        call.join();
        // The streamed pieces were queued for the model's thread while it was joining. They are
        // applied here, in order, and the checks below would see none of them without this.
        QCoreApplication::processEvents();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(model->streamedMinutes(), c.streamed);
        if (c.response) {
            ASSERT_TRUE(outcome->has_value());
            EXPECT_EQ(**outcome, *c.response);
            EXPECT_EQ(streamed, (std::vector<std::string>{"A", "AB"}));
            continue;
        }
        ASSERT_FALSE(outcome->has_value());
        const auto& error = outcome->error();
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<GenerationFailure>(error));
            EXPECT_EQ(std::get<GenerationFailure>(error).errorDescription(said), *c.refusal);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CloudBackend::BackendError>(error)) << "the stream's error is no refusal";
        // For the failing model server just the kind of error is fixed, not its code.
        if (c.streamError) {
            EXPECT_EQ(std::get<CloudBackend::BackendError>(error).code, *c.streamError);
        }
    }
}

TEST_F(TranscriptionWorkTest, ChecksComeBeforeAnyCall)
{
    auto blank = record("vergadering");
    // Blanks and a newline count as no content. No model is chosen in this call either, yet the
    // notice is about the content, so that check comes first.
    blank.text = " \n ";
    work->generateMinutes(blank, std::nullopt);
    // Read without waiting: these refusals are told before the call returns.
    EXPECT_EQ(notices.back(), "FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT");
    EXPECT_FALSE(model->notice()->isError);
    work->generateMinutes(record("vergadering"), std::nullopt);
    EXPECT_EQ(notices.back(), "FEATURES.TRANSCRIPTIE.NO_MODEL_SELECTED");
    EXPECT_TRUE(model->notice()->isError);
    // With true the minutes are improved, with false the text. The seed has a text but no minutes,
    // hence nothing to work on.
    work->improve(record("vergadering"), true, "korter", "llama3.2");
    EXPECT_EQ(notices.back(), "FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT");
    auto before = notices.size();
    work->generateMinutes(std::nullopt, "llama3.2");
    EXPECT_EQ(notices.size(), before) << "nothing selected: silence";
    // The model's busy rule decides, so a recording there refuses a run here too.
    model->startRecording("meeting", "");
    ASSERT_TRUE(model->isRecording());
    before = notices.size();
    work->generateMinutes(record("vergadering"), "llama3.2");
    work->improve(record("vergadering"), true, "korter", "llama3.2");
    work->clearTranscript(record("vergadering"));
    EXPECT_EQ(notices.size(), before) << "busy: silence";
    EXPECT_FALSE(model->generatingMinutes());
}

TEST_F(TranscriptionWorkTest, AnImprovementIsSavedWithoutFencesAndAnEmptyOneIsRefused)
{
    // The status is moved away from "completed" first, so that the check further down shows the
    // improvement writing it.
    transcripts().document("vergadering").set({{"status", "recording"}}, true).value();
    // The whole reply is wrapped in a fence with a language name. The result has no data, so the
    // text comes from the token alone.
    script({AnyValue::map({{"type", "token"}, {"content", "```markdown\nPiet: wij kopen boeken.\n```"}})},
           AnyValue::map({{"success", true}}));
    work->improve(record("vergadering"), false, "verbeter de spelling", "llama3.2");
    EXPECT_TRUE(model->improving());
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_IMPROVED"));
    EXPECT_EQ(*stored("vergadering")["text"].stringValue(), "Piet: wij kopen boeken.");
    EXPECT_EQ(*stored("vergadering")["status"].stringValue(), "completed");

    // Nothing but a blank line is left once the fences are off. Saving that would wipe the
    // transcript, so the run fails and the earlier text stays.
    script({AnyValue::map({{"type", "token"}, {"content", "```\n\n```"}})}, AnyValue::map({{"success", true}}));
    work->improve(record("vergadering"), false, "verbeter", "llama3.2");
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_ERROR"));
    EXPECT_EQ(*stored("vergadering")["text"].stringValue(), "Piet: wij kopen boeken.");
}

TEST_F(TranscriptionWorkTest, AIRunsLeaveTheShownListToTheHistoryListener)
{
    // The order counts: the first run makes the minutes that the second improves, and without them
    // the second would stop at having no content. The third works on the text.
    const struct {
        std::function<void()> run;
        const char* notice;
        const char* field;
    } runs[] = {
        {[&] { work->generateMinutes(record("vergadering"), "llama3.2"); }, "FEATURES.TRANSCRIPTIE.MINUTES_GENERATED", "vergadernotulen"},
        {[&] { work->improve(record("vergadering"), true, "korter", "llama3.2"); }, "FEATURES.TRANSCRIPTIE.SAVED", "vergadernotulen"},
        {[&] { work->improve(record("vergadering"), false, "spelling", "llama3.2"); }, "FEATURES.TRANSCRIPTIE.TRANSCRIPTION_IMPROVED", "text"},
    };
    for (const auto& r : runs) {
        script({AnyValue::map({{"type", "token"}, {"content", "Piet koopt boeken."}})}, AnyValue::map({{"success", true}}));
        r.run();
        ASSERT_TRUE(settled(r.notice)) << r.notice;
        EXPECT_EQ(*stored("vergadering")[r.field].stringValue(), "Piet koopt boeken.") << r.notice;
    }
}

// A refused write ends a generation in its own failure notice alone: the write error is never shown.
TEST_F(TranscriptionWorkTest, ARefusedWriteOfAnAIRunTellsOnlyTheRunsFailure)
{
    const struct {
        std::function<void()> run;
        const char* notice;
        const char* field;
    } runs[] = {
        {[&] { work->generateMinutes(record("vergadering"), "llama3.2"); }, "FEATURES.TRANSCRIPTIE.MINUTES_ERROR",
         "vergadernotulen"},
        {[&] { work->improve(record("vergadering"), true, "korter", "llama3.2"); },
         "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_ERROR", "vergadernotulen"},
        {[&] { work->improve(record("vergadering"), false, "spelling", "llama3.2"); },
         "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_ERROR", "text"},
    };
    // Minutes have to be there beforehand, since the refused generation will not provide any and
    // the second run needs some to improve.
    transcripts().document("vergadering").set({{"vergadernotulen", "Oude notulen"}}, true).value();
    database->refuseWritesTo("/transcripties/");
    for (const auto& r : runs) {
        SCOPED_TRACE(r.notice);
        // Taken from the store before the run. The scripted text differs from it, so a write that
        // slipped through would show.
        const auto before = stored("vergadering")[r.field];
        script({AnyValue::map({{"type", "token"}, {"content", "Piet koopt boeken."}})},
               AnyValue::map({{"success", true}}));
        // Two of the runs end in the same notice, and the comparison below is for the complete
        // list of one run.
        notices.clear();
        r.run();
        ASSERT_TRUE(settled(r.notice));
        EXPECT_EQ(notices, std::vector<std::string>{r.notice});
        EXPECT_TRUE(model->notice()->isError);
        EXPECT_EQ(stored("vergadering")[r.field], before);
    }
}

TEST_F(TranscriptionWorkTest, EditsRenamesClearsAndDeletes)
{
    bool written = false;
    // With false the text is saved and not the minutes. The callback tells whether the write
    // succeeded, apart from the notice.
    work->saveText(record("vergadering"), "**Piet**: boeken", false, [&](bool ok) { written = ok; });
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.SAVED"));
    EXPECT_TRUE(written);
    EXPECT_EQ(*stored("vergadering")["text"].stringValue(), "**Piet**: boeken");
    EXPECT_EQ(*stored("vergadering")["status"].stringValue(), "completed") << "an exported transcript is completed again";

    // Three renames in a row: 121 characters, blanks alone, and a title with spaces and a newline
    // round it. The title that stands at the end is the third one, trimmed.
    work->renameTranscript("vergadering", std::string(121, 'x'));
    work->renameTranscript("vergadering", "  ");
    work->renameTranscript("vergadering", "  Teamoverleg maart \n");
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATED"));
    EXPECT_EQ(*stored("vergadering")["title"].stringValue(), "Teamoverleg maart");

    work->clearTranscript(record("vergadering"));
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.CLEARED"));
    EXPECT_EQ(*stored("vergadering")["text"].stringValue(), "");

    work->deleteTranscript("vergadering", std::string("vergadering"));
    work->deleteTranscript("vergadering", std::nullopt);
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.DELETED"));
    EXPECT_FALSE(transcripts().document("vergadering").get()->exists());
}

TEST_F(TranscriptionWorkTest, TranscriptFieldsAreWrittenOnlyUnderATextIdAndAFailureTellsItsOwnReason)
{
    // Each map carries a title, so one written in spite of its id would show. The list holds the
    // right id as its element and is refused all the same: an id is not dug out of another type.
    const struct {
        const char* name;
        AnyValue::Map fields;
    } refused[] = {
        {"no id", {{"title", "Zonder id"}}},
        {"a number as id", {{"id", 7.0}, {"title", "Getal"}}},
        {"a list as id", {{"id", AnyValue(AnyValue::Array{AnyValue("vergadering")})}, {"title", "Lijst"}}},
    };
    for (const auto& refusal : refused) {
        std::optional<bool> result;
        work->updateTranscriptFields(refusal.fields, [&](bool written) { result = written; });
        // Waits for the callback because a refusal here gives no notice that settled() could look
        // for.
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << refusal.name;
        EXPECT_FALSE(*result) << refusal.name;
        EXPECT_TRUE(notices.empty()) << refusal.name << " is refused silently";
        EXPECT_EQ(*stored("vergadering")["title"].stringValue(), "Team/overleg") << refusal.name;
    }

    std::optional<bool> result;
    work->updateTranscriptFields({{"id", "vergadering"}, {"title", "Nieuw"}}, [&](bool written) { result = written; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(notices.empty()) << "a written map is not told";
    EXPECT_EQ(*stored("vergadering")["title"].stringValue(), "Nieuw");
    EXPECT_EQ(*stored("vergadering")["id"].stringValue(), "vergadering") << "the id is written with the rest";

    database->refuseWritesTo("/transcripties/");
    // Emptied first, or the wait below would be satisfied by the answer to the previous call.
    result.reset();
    work->updateTranscriptFields({{"id", "vergadering"}, {"title", "Geweigerd"}}, [&](bool written) { result = written; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->isError);
    // The expected text is built from the same service, code and message that
    // ListenerCountingFirestore puts in its refusal, so those two places have to stay alike.
    EXPECT_EQ(model->notice()->text.toStdString(),
              userMessage(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::permissionDenied,
                                                     "refused")))
        << "the error's own description, shown unchanged";

    notices.clear();
    work->renameTranscript("vergadering", "Ook geweigerd");
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATE_ERROR"));
    EXPECT_EQ(notices, std::vector<std::string>{"FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATE_ERROR"})
        << "a refused rename tells its own error alone";
    EXPECT_TRUE(model->notice()->isError);
    EXPECT_EQ(*stored("vergadering")["title"].stringValue(), "Nieuw");
}

// The history is the user's transcripts in the server's order of creation, newest first, those still
// being recorded among them; one listener follows it however often the screen is shown, while each
// showing reads the prompts and asks for access again.
TEST_F(TranscriptionWorkTest, TheHistoryIsTheDatedTranscriptsNewestFirstThroughOneListener)
{
    // The creation date lies inside the metadata map and not at the top of the document.
    const auto created = [](std::int64_t seconds) {
        return AnyValue::map({{"createdDate", AnyValue(DesktopCore::Timestamp{seconds, 0})}});
    };
    // Stored in another order than the one expected back: with 0, 200 and 100 seconds added to the
    // same moment, newest first gives "opname", "nieuw", "oud".
    transcripts()
        .document("oud")
        .set({{"title", "Oud"}, {"status", "completed"}, {"_fl_meta_", created(2'000'000'000)}})
        .value();
    transcripts()
        .document("opname")
        .set({{"title", "Loopt"}, {"status", "recording"}, {"_fl_meta_", created(2'000'000'200)}})
        .value();
    transcripts()
        .document("nieuw")
        .set({{"title", "Nieuw"}, {"status", "completed"}, {"_fl_meta_", created(2'000'000'100)}})
        .value();
    // The set-up's "vergadering" has no creation date, so the ordered query does not hold it.
    const std::set<std::string> own{"oud", "opname", "nieuw", "vergadering"};
    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const auto& transcript : model->transcripts())
            if (own.contains(transcript.id)) ids.push_back(transcript.id);
        return ids;
    };
    // Two showings of the screen, the second while the first may still be loading.
    model->start();
    model->start();
    ASSERT_TRUE(spinUntil([&] { return shown().size() >= 3; }));
    EXPECT_EQ(shown(), (std::vector<std::string>{"opname", "nieuw", "oud"}));
    EXPECT_TRUE(model->historyLoaded());
    // Waiting for at least two and then for an idle pool lets a superfluous third read or call
    // turn up before the exact counts are compared.
    ASSERT_TRUE(spinUntil([&] {
        return database->reads("accounts/" + uid) >= 2 && functions->calls("checkClosedModeRestrictions") >= 2 &&
               QThreadPool::globalInstance()->activeThreadCount() == 0;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(database->queryListeners(), 1);
    EXPECT_EQ(database->reads("accounts/" + uid), 2) << "the prompts, once a showing";
    EXPECT_EQ(functions->calls("checkClosedModeRestrictions"), 2) << "the access, once a showing";
}

// A listener failing before any list tells it once and ends the wait; one after a list keeps that
// list and tells nothing; a callback without a snapshot gives the empty list.
TEST_F(TranscriptionWorkTest, AHistoryErrorIsToldOnlyBeforeTheFirstList)
{
    // Translated, because this notice comes from the model, which uses L10n and not said().
    const QString failed = QString::fromStdString(L10n::shared().text("FEATURES.TRANSCRIPTIE.LOAD_HISTORY_ERROR"));
    database->refuseListening();
    model->start();
    ASSERT_TRUE(spinUntil([&] { return model->historyLoaded(); }));
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, failed);
    EXPECT_TRUE(model->notice()->isError);
    EXPECT_TRUE(model->transcripts().empty());

    const CloudBackend::BackendError error(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable,
                                           "weg");
    model->setNotice(std::nullopt);
    // Handed in directly, as the listener would. The first failure has already ended the wait, so
    // another one adds no notice.
    model->applyTranscriptSnapshot(std::nullopt, error);
    EXPECT_FALSE(model->notice()) << "told once";

    // A second model that is not started, so it sees nothing but the snapshots given to it here.
    TranscriptionModel listed(modelServices(), L10n::shared());
    CloudBackend::QuerySnapshot snapshot;
    // Against the alphabet, so a list that had been sorted by id or title would be noticed.
    for (const auto* id : {"b", "a"}) {
        // Begins as a document that is not there, which supplies the path and id, and is then
        // given its fields.
        auto document = CloudBackend::DocumentSnapshot::missing("accounts/" + uid + "/transcripties/" + id);
        document.fields = CloudBackend::DocumentData{{"title", AnyValue(id)}};
        snapshot.documents.push_back(std::move(document));
    }
    listed.applyTranscriptSnapshot(snapshot, std::nullopt);
    listed.applyTranscriptSnapshot(std::nullopt, error);
    EXPECT_FALSE(listed.notice());
    EXPECT_TRUE(listed.historyLoaded());
    ASSERT_EQ(listed.transcripts().size(), 2u);
    EXPECT_EQ(listed.transcripts()[0].id, "b") << "in the snapshot's order";
    EXPECT_EQ(listed.transcripts()[1].title, "a");
    // Neither a snapshot nor an error: the list is emptied, unlike after an error, which keeps it.
    listed.applyTranscriptSnapshot(std::nullopt, std::nullopt);
    EXPECT_TRUE(listed.transcripts().empty());
    EXPECT_FALSE(listed.notice());
}

TEST_F(TranscriptionWorkTest, PromptsAreSavedWithTheChoiceAndTheResultingText)
{
    const TranscriptionPrompt own{"eigen-prompt", "Kort", "Vat kort samen.", false, std::nullopt};
    // The built-in prompts are passed in along with the own one, as a screen showing them all
    // would do. Saving has to sift them out again.
    auto all = TranscriptionPrompt::builtIn(said);
    all.push_back(own);
    work->savePrompts(all, "eigen-prompt", true);
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.PROMPTS_SAVED"));
    EXPECT_EQ(model->customPrompts(), std::vector<TranscriptionPrompt>{own})
        << "the built-in prompts are never kept as own";
    EXPECT_EQ(model->currentSystemPrompt(), "Vat kort samen.");
    const auto account = backend->local->firestore()->collection("accounts").document(uid).get()->data();
    ASSERT_TRUE(account.at("transcriptionPrompts").arrayValue());
    // One and not the whole list: the account stores the own prompts alone.
    EXPECT_EQ(account.at("transcriptionPrompts").arrayValue()->size(), 1u);
    EXPECT_EQ(*account.at("selectedPromptId").stringValue(), "eigen-prompt");
    // The text of the chosen prompt is stored beside its id, so the account holds both the choice
    // and what it stands for.
    EXPECT_EQ(*account.at("vergadernotulenSystemPrompt").stringValue(), "Vat kort samen.");

    // A new model reads them back.
    TranscriptionModel fresh(modelServices(), L10n::shared());
    // Declared after the model it works on and so destroyed before it.
    TranscriptionWork again(fresh, services());
    fresh.loadPrompts();
    // Loading prompts gives no success notice to wait for, so the wait looks at the choice itself.
    ASSERT_TRUE(spinUntil([&] { return fresh.selectedPromptId() == "eigen-prompt"; }));
    EXPECT_EQ(fresh.customPrompts(), std::vector<TranscriptionPrompt>{own});
    EXPECT_EQ(again.currentSystemPrompt(), "Vat kort samen.");
    EXPECT_EQ(fresh.currentSystemPrompt(), "Vat kort samen.");
}

// A refused account write is told with the error's own description, whether or not a success would
// be; the prompts and the choice stay as given.
TEST_F(TranscriptionWorkTest, ARefusedPromptSaveIsToldWithTheErrorsOwnDescriptionAndKeepsTheChoice)
{
    const TranscriptionPrompt own{"eigen-prompt", "Kort", "Vat kort samen.", false, std::nullopt};
    const CloudBackend::BackendError refused(CloudBackend::Service::firestore,
                                             CloudBackend::StatusCode::permissionDenied, "refused");
    const std::string refusal = userMessage(refused);
    // Guards the test itself: if both forms were equal, the comparison below could not tell which
    // of them was shown.
    ASSERT_NE(refusal, refused.description()) << "the person is told in their words, not the diagnostic form";
    database->refuseWritesTo("accounts/" + uid);
    for (const bool notify : {true, false}) {
        SCOPED_TRACE(notify ? "told" : "quiet");
        // Both rounds show the same text, so the wait is for one more notice and not for a
        // particular one.
        const auto before = notices.size();
        // With notify off a success would stay quiet; a failure is told in both rounds.
        model->savePrompts({own}, "default_speaker_recognition", notify);
        ASSERT_TRUE(spinUntil([&] { return notices.size() > before; }));
        EXPECT_EQ(notices.back(), refusal);
        EXPECT_TRUE(model->notice()->isError);
        EXPECT_EQ(model->customPrompts(), std::vector<TranscriptionPrompt>{own});
        EXPECT_EQ(model->selectedPromptId(), "default_speaker_recognition");
        // The same choice read through two translators: the work gives the bare key, the model the
        // text in the interface language.
        EXPECT_EQ(work->currentSystemPrompt(), "FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT");
        // The model's own work translates through the interface language.
        EXPECT_EQ(model->currentSystemPrompt(),
                  L10n::shared().text("FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT"));
    }
    const auto account = backend->local->firestore()->collection("accounts").document(uid).get()->data();
    // The account may have no choice at all or another one. What it must not hold is the refused
    // one.
    EXPECT_TRUE(!account.contains("selectedPromptId") || account.at("selectedPromptId") != AnyValue("default_speaker_recognition"));
}

TEST_F(TranscriptionWorkTest, AnExportIsDownloadedAndSavedOverAFileButNeverOverAFolder)
{
    std::optional<QString> exported;
    QObject::connect(work.get(), &TranscriptionWork::exported, [&](const QString& path, const QString&) { exported = path; });
    // The first flag picks the text over the minutes, the last one has the transcript marked as
    // exported afterwards.
    work->exportTranscript(record("vergadering"), false, "pdf", true);
    EXPECT_TRUE(model->exporting());
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS")) << (notices.empty() ? "" : notices.back());
    ASSERT_TRUE(exported.has_value());
    const fs::path local = exported->toStdString();
    // The download lies in the private folder of copies, a real PDF.
    EXPECT_TRUE(local.string().starts_with((folder.path() / "copies").string()));
    // Opened as binary so that no line ending is changed. The first five bytes are enough to tell
    // a PDF from an error page saved under that name.
    std::ifstream in(local, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    const auto document = stored("vergadering");
    EXPECT_EQ(*document.at("status").stringValue(), "exported");
    EXPECT_EQ(document.at("exportedToPdf").boolValue(), true);
    EXPECT_TRUE(document.at("exportedAt").timestampValue().has_value());

    const auto target = folder.path() / "Team-overleg.pdf";
    // An older file stands at the target. Equal sizes after the copy show that it was replaced and
    // not added to.
    std::ofstream(target) << "oud";
    ASSERT_TRUE(saveFileCopy(*exported, QString::fromStdString(target.string())).has_value());
    EXPECT_EQ(fs::file_size(target), fs::file_size(local));
    const auto folderThere = folder.path() / "map.pdf";
    fs::create_directory(folderThere);
    // Gives the folder something to lose: saving over it must fail and leave this file where it
    // is.
    std::ofstream(folderThere / "binnen.txt") << "blijft";
    EXPECT_FALSE(saveFileCopy(*exported, QString::fromStdString(folderThere.string())).has_value());
    EXPECT_TRUE(fs::exists(folderThere / "binnen.txt"));

    // Minutes as Word: a DOCX, and the transcript's fields stay as they are.
    transcripts().document("vergadering").set({{"vergadernotulen", "# Notulen"}, {"status", "completed"}}, true).value();
    // Emptied so that a value below can come from the second export alone.
    exported.reset();
    work->exportTranscript(record("vergadering"), true, "word", false);
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS"));
    ASSERT_TRUE(exported.has_value());
    EXPECT_TRUE(exported->endsWith(QStringLiteral(".docx")));
    EXPECT_EQ(*stored("vergadering").at("status").stringValue(), "completed");
}

// The file is made and downloaded; a transcript that cannot be marked as exported does not take it away.
TEST_F(TranscriptionWorkTest, AnExportWhoseTranscriptCannotBeMarkedIsStillOffered)
{
    bool offered = false;
    QObject::connect(work.get(), &TranscriptionWork::exported, [&](const QString&, const QString&) { offered = true; });
    // Refuses the transcript's own document and nothing else, so rendering and downloading still
    // go through.
    database->refuseWritesTo("/transcripties/");
    work->exportTranscript(record("vergadering"), false, "word", true);
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS")) << (notices.empty() ? "" : notices.back());
    EXPECT_FALSE(model->notice()->isError);
    EXPECT_TRUE(offered) << "the document is offered for saving";
    EXPECT_FALSE(model->exporting());
    // The seed already says "exported", so the status proves nothing here. The missing time does.
    EXPECT_FALSE(stored("vergadering").contains("exportedAt"));
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[notices.size() - 2],
              userMessage(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::permissionDenied,
                                                     "refused")))
        << "the failed mark is told with its own reason before the export's own notice";
}

TEST_F(TranscriptionWorkTest, AnExportWhoseRecordNamesAPathOutsideItsFolderIsRefused)
{
    // A backend answering with a record whose file is ".." is refused, never written outside the copies.
    backend->local->firestore()->collection("bestanden").document("boos").set({{"file", ".."}, {"storagePath", "tenantDocs/demoschool/userDocs/" + uid + "/exports/x/"}, {"ownerUid", uid}}).value();
    // Skips the rendering and names the prepared record, so what follows depends on how the client
    // treats that record's file name.
    backend->local->functionRegistry().replaceFunction(
        "exporteerResponse",
        [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue::map({{"success", true}, {"fileId", "boos"}}); });
    work->exportTranscript(record("vergadering"), false, "pdf", true);
    ASSERT_TRUE(settled("FEATURES.TRANSCRIPTIE.EXPORT_ERROR"));
    EXPECT_TRUE(model->notice()->isError);
    EXPECT_EQ(*stored("vergadering").at("status").stringValue(), "exported") << "the seeded status; no export fields written";
    EXPECT_FALSE(stored("vergadering").contains("exportedAt"));
    // Puts the real export functions back, as the backend is shared with the rest of the suite.
    CloudBackend::registerExportFunctions(*backend->local);
}

// The rendered file is found by one reading of its record, which names both the file and its folder.
TEST_F(TranscriptionWorkTest, AnExportReadsItsFileRecordOnceAndNeedsItsFolder)
{
    // No slash at the end, on purpose: the first case needs the folder and the file name joined
    // with one, giving "los/verslag.pdf".
    const std::string exports = "tenantDocs/demoschool/userDocs/" + uid + "/exports/los";
    ASSERT_TRUE(backend->local->storage()->upload(exports + "/verslag.pdf", DesktopCore::bytesOf("%PDF-1.7 verslag"), "application/pdf", {}, {}));
    // What an older record without a folder would have pointed at.
    ASSERT_TRUE(backend->local->storage()->upload("flamelink/media/verslag.pdf", DesktopCore::bytesOf("%PDF-1.7 oud"), "application/pdf", {}, {}));
    auto& records = *backend->local->firestore();
    records.collection("bestanden").document("zonder-schuine-streep").set({{"file", "verslag.pdf"}, {"storagePath", exports}, {"ownerUid", uid}}).value();
    records.collection("bestanden").document("zonder-map").set({{"file", "verslag.pdf"}, {"ownerUid", uid}}).value();
    records.collection("bestanden").document("map-geen-tekst").set({{"file", "verslag.pdf"}, {"storagePath", 3}, {"ownerUid", uid}}).value();
    // The fileId is what the replaced function returns, and the notice decides what is expected, a
    // download or none.
    struct Case {
        const char* name;
        std::string fileId;
        std::string_view notice;
    };
    const std::vector<Case> cases{
        {"a folder without a closing slash is joined with one", "zonder-schuine-streep", "FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS"},
        {"a record without a folder", "zonder-map", "FEATURES.TRANSCRIPTIE.EXPORT_ERROR"},
        {"a folder that is no text", "map-geen-tekst", "FEATURES.TRANSCRIPTIE.EXPORT_ERROR"},
        {"a record not there at the first reading", "nog-niet", "FEATURES.TRANSCRIPTIE.EXPORT_ERROR"},
    };
    for (const auto& c : cases) {
        // Replaced anew for each case. The handler keeps its own copy of the id, as it is called
        // later by the backend.
        backend->local->functionRegistry().replaceFunction(
            "exporteerResponse",
            [id = c.fileId](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue::map({{"success", true}, {"fileId", id}}); });
        std::optional<QString> exported;
        // The handler writes to a variable of this round, so it is disconnected before the round
        // ends. Otherwise the next export would also call a handler whose variable is gone.
        const auto connection = QObject::connect(work.get(), &TranscriptionWork::exported,
                                                 [&](const QString& path, const QString&) { exported = path; });
        notices.clear();
        work->exportTranscript(record("vergadering"), false, "pdf", false);
        ASSERT_TRUE(settled(c.notice)) << c.name << ": " << (notices.empty() ? "" : notices.back());
        QObject::disconnect(connection);
        if (exported) {
            std::ifstream in(exported->toStdString(), std::ios::binary);
            // The content and not just the name is compared, because a file of the same name with
            // other content lies in the media folder.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.7 verslag") << c.name;
        }
        EXPECT_EQ(exported.has_value(), c.notice == "FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS") << c.name;
    }
    CloudBackend::registerExportFunctions(*backend->local);
}

// Makes transcripts from file records whose segments are there, arrive late or do not come. These
// actions go through the model, so their notices are translated texts. The suite hooks are
// inherited, so this suite gets a backend and a model server of its own.
class CloudFileTest : public TranscriptionWorkTest {
protected:
    void file(const std::string& id, AnyValue::Map fields)
    {
        // emplace() leaves a key that is already there alone, so a test that brings its own
        // metadata keeps it, creation date included.
        fields.emplace("type", "files");
        fields.emplace("_fl_meta_", AnyValue::map({{"createdBy", uid}}));
        backend->local->firestore()->collection("bestanden").document(id).set(fields).value();
    }
    static AnyValue segments()
    {
        // The total duration is far from the end of the one segment, 754.2 against 2.0, so a
        // transcript shows which of the two it took.
        return AnyValue::map({{"rawSegments", AnyValue::array({AnyValue::map({{"text", "Goedemorgen."}, {"start", 0.0}, {"end", 2.0}})})},
                              {"duration", 754.2}});
    }
    // The notice texts as the model's translator gives them.
    static std::string shown(std::string_view key) { return L10n::shared().text(key); }
    // The name in this notice is the one in the file's record, "les3.m4a", and not the title the
    // person chose from, "Les drie".
    static std::string loaded(const std::string& name)
    {
        return L10n::shared().text("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_LOADED", {{"filename", name}});
    }
    // The test's own transcripts, beside the three the demo seed gives the teacher.
    std::size_t transcriptCount() const
    {
        const auto documents = transcripts().get()->documents;
        return std::size_t(std::count_if(documents.begin(), documents.end(),
                                         [](const auto& document) { return !document.id().starts_with("demo-transcriptie-"); }));
    }
};

TEST_F(CloudFileTest, AProcessedFileBecomesATranscriptAtOnceAndIsSelected)
{
    // The status still says it is being processed, but the segments are there already, and they
    // decide: no wait is needed.
    file("les3", {{"file", "les3.m4a"}, {"status", "verwerken"}, {"transcription", segments()}});
    // Put on the other tab first, so that the switch to the transcript can be seen.
    model->setTab(TranscriptionModel::Tab::minutes);
    const CloudAudioFile chosen{"les3", "Les drie", std::nullopt, "verwerken", true};
    // Exporting makes the model busy, so the first request is dropped without a word. The same
    // request goes through once the flag is down.
    model->setExporting(true);
    model->loadTranscriptFromCloudFile(chosen);
    model->setExporting(false);
    model->loadTranscriptFromCloudFile(chosen);
    ASSERT_TRUE(settled(loaded("les3.m4a")));
    // Lets a second transcript, had one been started, reach the store before the count.
    ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(transcriptCount(), 2u) << "busy: nothing is made beside the meeting";
    EXPECT_EQ(notices.size(), 1u) << "busy: silence";
    ASSERT_TRUE(model->selection().has_value());
    const std::string id = *model->selection();
    EXPECT_EQ(model->tab(), TranscriptionModel::Tab::transcript);
    // The length of a UUID in text: 32 hexadecimal digits and 4 hyphens. The next check wants it
    // in lower case.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(id).toLower().toStdString(), id);
    const auto document = stored(id);
    EXPECT_EQ(*document.at("title").stringValue(), "Transcriptie les3.m4a");
    EXPECT_EQ(*document.at("text").stringValue(), "Goedemorgen.");
    EXPECT_DOUBLE_EQ(*document.at("duration").numberValue(), 754.2);
    EXPECT_EQ(*document.at("id").stringValue(), id);
}

TEST_F(CloudFileTest, SegmentsArrivingWhileWaitingGiveTheTranscript)
{
    // No file name yet and a true waiting flag, so the model has to watch the record.
    file("later", {{"originalFileName", "Later.mp3"}, {"wachtOpVerwerking", true}});
    model->loadTranscriptFromCloudFile({"later", "Later.mp3", std::nullopt, "", false});
    std::this_thread::sleep_for(300ms);
    // Merged into the record while the watch is running. The file name comes along with the
    // segments, and the notice uses it instead of the original "Later.mp3".
    backend->local->firestore()->collection("bestanden").document("later").set({{"transcription", segments()}, {"file", "later.mp3"}}, true).value();
    ASSERT_TRUE(settled(loaded("later.mp3")));
    EXPECT_EQ(transcriptCount(), 2u);
    EXPECT_EQ(database->openListeners(), 0);
}

TEST_F(CloudFileTest, NoSegmentsWithinTheWaitOrNoneAtAllGiveNoTranscript)
{
    // Three records without segments: one still being processed, one finished, and one whose
    // waiting flag is the text "true", which is no boolean and so does not start a wait.
    file("stil", {{"file", "stil.wav"}, {"status", "verwerken"}});
    file("klaar", {{"file", "klaar.wav"}, {"status", "afgerond"}});
    file("tekst", {{"file", "tekst.wav"}, {"wachtOpVerwerking", "true"}});
    const auto started = std::chrono::steady_clock::now();
    model->loadTranscriptFromCloudFile({"stil", "stil.wav", std::nullopt, "verwerken", false});
    ASSERT_TRUE(settled(shown("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_FOUND")));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms) << "waited the whole wait";
    EXPECT_FALSE(model->notice()->isError);
    EXPECT_EQ(database->openListeners(), 0) << "the watch ends with the wait";
    for (const auto* id : {"klaar", "tekst", "bestaat-niet"}) {
        SCOPED_TRACE(id);
        // The same notice is expected again, and the old one could satisfy settled() before the
        // new request has ended.
        notices.clear();
        // The total of listeners ever opened, since a wait that was opened and closed again would
        // not show among the open ones.
        const int listened = database->documentListenersOpened();
        model->loadTranscriptFromCloudFile({id, id, std::nullopt, "", false});
        ASSERT_TRUE(settled(shown("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_FOUND")));
        EXPECT_EQ(database->documentListenersOpened(), listened) << "no wait without processing";
    }
    EXPECT_EQ(transcriptCount(), 1u);
}

TEST_F(CloudFileTest, ARefusedWriteIsToldAsAnError)
{
    file("les4", {{"file", "les4.m4a"}, {"transcription", segments()}});
    // The file's record can still be read; it is the new transcript that is refused.
    database->refuseWritesTo("/transcripties/");
    model->loadTranscriptFromCloudFile({"les4", "les4.m4a", std::nullopt, "", true});
    ASSERT_TRUE(settled(shown("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_LOAD_ERROR")));
    EXPECT_TRUE(model->notice()->isError);
    // The selection follows a written transcript, so a refused one must not be selected.
    EXPECT_FALSE(model->selection().has_value());
}

TEST_F(CloudFileTest, TheListHoldsTheUsersAudioNewestFirst)
{
    // The two dates are 100 seconds apart and both lie in 2033, late enough to be expected ahead
    // of the seeded recording.
    file("oud", {{"file", "oud.mp3"}, {"_fl_meta_", AnyValue::map({{"createdBy", uid}, {"createdDate", AnyValue(DesktopCore::Timestamp{2'000'000'000, 0})}})}});
    file("nieuw", {{"file", "nieuw.wav"}, {"_fl_meta_", AnyValue::map({{"createdBy", uid}, {"createdDate", AnyValue(DesktopCore::Timestamp{2'000'000'100, 0})}})}});
    // Belongs to the user but is no audio. The record after it is audio but made by someone else.
    // Neither may be listed.
    file("notities", {{"file", "notities.txt"}});
    backend->local->firestore()->collection("bestanden").document("vreemd").set({{"file", "vreemd.mp3"}, {"type", "files"}, {"_fl_meta_", AnyValue::map({{"createdBy", "ander"}})}}).value();
    // Tells a list that is empty from a callback that has not come yet.
    std::optional<std::vector<CloudAudioFile>> files;
    model->loadCloudAudioFiles([&](std::vector<CloudAudioFile> listed) { files = std::move(listed); });
    ASSERT_TRUE(spinUntil([&] { return files.has_value(); }));
    std::vector<std::string> ids;
    for (const auto& listed : *files) ids.push_back(listed.id);
    // Ends the test here when the list is too short, before the two entries are read by index.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], "nieuw");
    EXPECT_EQ(ids[1], "oud");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "demo-audio-les"), 1) << "the seeded recording of the meeting";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "notities"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "vreemd"), 0);
}

} // namespace
} // namespace Korvane
