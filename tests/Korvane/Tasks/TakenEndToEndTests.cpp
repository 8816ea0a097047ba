// The tasks model and badge against korvane-backend serving the demo seed, through the REST
// client as the application calls it: the teacher's overview and badge, toggles whose replies
// cross, conflicts, an assignee who may only tick done, proposals and what the backend refuses.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Session/DemoSchoolSessionTest.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Tasks/TakenBoardRules.h"
#include "Korvane/Tasks/TakenCalls.h"
#include "Korvane/Tasks/NativeTakenBadge.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;

// Runs the tasks model and badge against the backend as a signed-in demo account. A test first
// calls signIn, which builds a knowledge model on the session, then loadedModel, which builds a
// tasks model over that knowledge model's services, and then starts saves and loads through await.
// To switch accounts it drops the tasks model, signs out and goes through the first two steps
// again. Requests pass through the wrapper made by calls(), which counts them and can lose one.
class TakenEndToEnd : public DemoSchoolSessionTest {
protected:
    void TearDown() override
    {
        // The tasks model was built from the knowledge model's services and the knowledge model
        // from the session's context, so they go in that order, before the base class takes down
        // what they both stand on.
        model.reset();
        knowledge.reset();
        DemoSchoolSessionTest::TearDown();
    }
    void signIn(const std::string& email, const std::string& password)
    {
        // Signing in has to succeed first, because the session's context is dereferenced right
        // after it to build the knowledge model.
        ASSERT_TRUE(signInToTenant(*session, "demoschool", email, password));
        knowledge = std::make_unique<KnowledgeModel>(
            *session->context(),
            KnowledgeServices::over(*session->context(),
                                    [rest = rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); },
                                    rest->functions("europe-west1"),
                                    [auth = rest->auth()]() -> std::optional<std::pair<std::string, std::string>> {
                                        // The user is looked up at each call instead of being
                                        // captured once, so after a sign-out or a change of
                                        // account the answer follows the current session.
                                        const auto user = auth->currentUser();
                                        if (!user) return std::nullopt;
                                        // An account that belongs to no authentication tenant is
                                        // reported under the name "default", so the pair has a
                                        // second part in either case.
                                        return std::pair{user->uid, user->tenantID.value_or("default")};
                                    }));
        // Answers with the key itself behind "text:", which lets a test name the exact message
        // chosen, such as "text:TAKEN.CONFLICT", without depending on the wording in some
        // language. The parameters are ignored.
        knowledge->setTranslator([](std::string_view key, const Korvane::TranslationParameters&) { return "text:" + std::string(key); });
    }
    // The knowledge model's transport, counting what it sends; with `failFirstSave` the first save
    // that ticks a task done is lost on the way and its failure arrives late, after the next
    // save's answer.
    TakenCalls calls()
    {
        TakenCalls made(knowledge->takenServices());
        // The capture copies the original callable before the assignment replaces it, so the
        // wrapper calls the real transport and not itself. It also holds the fixture, whose
        // counters it touches on pool threads, so a model using it has to be gone before the
        // fixture is.
        made.call = [call = made.call, this](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
            // Counted before the outcome is known, so a save that gets lost below still counts as
            // sent.
            ++sent;
            const auto* action = payload.at("action").stringValue();
            // Requests leave on pool threads in any order: the first toggle is known by its value.
            const auto* task = payload.contains("task") ? payload.at("task").mapValue() : nullptr;
            // Payloads without a task, such as the overview request, give a null pointer and stop
            // here. The contains test guards at(), which throws for a missing key, and a done that
            // is not a boolean does not compare equal to true.
            const bool first = task && task->contains("done") && task->at("done").boolValue() == true;
            // The exchange stands last so that only a save that ticks done uses up the flag. Being
            // atomic, it loses one save even when two requests arrive together.
            if (*action == "saveTask" && first && failFirstSave.exchange(false)) {
                // The delay holds up a pool thread and not the test, so the second toggle can be
                // sent and answered in the meantime.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::unavailable, "lost on the way"));
            }
            return call(payload, timeout);
        };
        return made;
    }
    // Replaces any earlier tasks model and returns once its first load has ended. The reference
    // points into the fixture and is good until model is reset or this is called again. The checks
    // are EXPECT because a fatal assertion cannot be used in a function that returns a value.
    NativeTakenModel& loadedModel()
    {
        model = std::make_unique<NativeTakenModel>(calls().services());
        model->load();
        EXPECT_TRUE(processEventsUntil([&] { return !model->loading(); }));
        EXPECT_TRUE(model->overview().has_value()) << model->error().value_or("");
        return *model;
    }
    // Needs a loaded overview. Gives a copy of the first task with this title, so the result keeps
    // its values when a later toggle or load changes the overview.
    std::optional<TakenTask> taskNamed(const std::string& title) const
    {
        for (const auto& task : model->overview()->tasks)
            if (task.title == title) return task;
        return std::nullopt;
    }
    // Makes a callback call read like a plain one: start is handed a callback that stores the
    // result, and the event loop runs until that has happened. The callback writes to a local of
    // this function, so it must not fire after the return. T cannot be deduced from a lambda
    // argument, which is why callers write await<TakenTask>.
    template <typename T> std::expected<T, TakenFailure> await(std::function<void(NativeTakenModel::Done<T>)> start)
    {
        std::optional<std::expected<T, TakenFailure>> outcome;
        start([&](std::expected<T, TakenFailure> result) { outcome = std::move(result); });
        EXPECT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
        return std::move(*outcome);
    }

    // Declared before model so that the default destruction order, last member first, also drops
    // the tasks model ahead of what it was built from.
    std::unique_ptr<KnowledgeModel> knowledge;
    std::unique_ptr<NativeTakenModel> model;
    // Raised on pool threads and read on the test's thread, hence atomic. The badge and the tasks
    // model share this count, as both get their services from calls().
    std::atomic<int> sent{0};
    // Works once: the save that is lost sets it back to false.
    std::atomic<bool> failFirstSave{false};
};

TEST_F(TakenEndToEnd, TheTeachersOverviewAndBadge)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    NativeTakenBadge badge(calls().services());
    badge.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return badge.refreshed().has_value(); }));
    EXPECT_EQ(badge.count(), 5) << "two new assignments and three proposals";
    badge.refresh();
    // The count can still be compared with exactly 1 here because loadedModel, which sends an
    // overview request of its own, comes later.
    EXPECT_EQ(sent, 1) << "a second refresh within a minute sends nothing";

    auto& tasks = loadedModel();
    const auto& overview = *tasks.overview();
    EXPECT_EQ(overview.me, (TakenPerson{"medewerkers/docent", "Dirk Docent"}));
    EXPECT_EQ(overview.boards.size(), 2u);
    EXPECT_EQ(overview.newAssignments, 2);
    EXPECT_EQ(overview.proposals.size(), 3u);
    // The sections are reduced to their key and titles so that one comparison covers the order of
    // the sections, the order of tasks within them and the absence of anything extra.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (const auto& section : takenDeadlineSections(overview.tasks, "", tasks.now(), TakenCalendar{})) {
        sections.emplace_back(section.key, std::vector<std::string>{});
        for (const auto& task : section.tasks) sections.back().second.push_back(task.title);
    }
    const decltype(sections) expected{{"OVERDUE", {"Cijfers invoeren"}},
                                      {"TODAY", {"Lesvoorbereiding hoofdstuk 4"}},
                                      {"TOMORROW", {"Leesdossiers verzamelen"}},
                                      {"WEEK", {"Oudergesprekken plannen", "Boekverslagen nakijken"}},
                                      {"NO_DEADLINE", {"Ideeën voor de projectweek"}}};
    EXPECT_EQ(sections, expected);
    EXPECT_EQ(takenDoneTasks(overview.tasks, "").size(), 1u);
    const auto shared = tasks.boardWithId("sectie-nederlands");
    ASSERT_TRUE(shared);
    EXPECT_FALSE(shared->personal);
    EXPECT_TRUE(shared->canManage && shared->canEdit);
    EXPECT_EQ(takenSharedWithText(*shared), "Klas 1A, Mira Medewerker");

    // The load reported the assignments as seen: the next overview has none new.
    ASSERT_TRUE(processEventsUntil([&] {
        // The assignments are reported as seen in a separate request, which a reload may overtake.
        // Each round therefore loads again until the backend has processed the report and counts
        // no new ones.
        tasks.load();
        return processEventsUntil([&] { return !tasks.loading(); }) && tasks.overview()->newAssignments == 0;
    }));
}

TEST_F(TakenEndToEnd, TwoQuickTogglesEndAsTheSecondSaid)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& tasks = loadedModel();
    const auto task = *taskNamed("Boekverslagen nakijken");
    // Switched on after the first load, and used up by the toggle to true below, since the toggle
    // back to false does not match.
    failFirstSave = true;
    tasks.setDone(task, true);
    // The task is read again because the first toggle already shows in the overview: this toggle
    // starts from done being true, as a second click on the screen would.
    tasks.setDone(*taskNamed("Boekverslagen nakijken"), false);
    // The lost save stays on its pool thread for 400 ms, so an idle pool is the sign that its
    // failure has come back. The count alone would be reached earlier.
    ASSERT_TRUE(processEventsUntil([&] { return sent >= 3 && QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    // Results that pool threads have queued for this thread are handled here, so the late failure
    // has had its chance to do damage before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(taskNamed("Boekverslagen nakijken")->done);
    EXPECT_FALSE(tasks.error()) << "the first toggle's late failure was overtaken";
    // The checks above saw the model's own state. Loading again replaces it with what the backend
    // stored.
    tasks.load();
    ASSERT_TRUE(processEventsUntil([&] { return !tasks.loading(); }));
    EXPECT_FALSE(taskNamed("Boekverslagen nakijken")->done) << "the backend holds what the screen shows";
}

TEST_F(TakenEndToEnd, AStaleBaseIsAConflictAndAReadOnlyAssigneeStoresOnlyDone)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& teacher = loadedModel();
    const auto task = *taskNamed("Oudergesprekken plannen");
    auto draft = takenTaskDraftFor(task, std::nullopt, *teacher.boardWithId(task.boardId));
    draft.title = "Oudergesprekken plannen (week 3)";
    // The task passed beside the draft is the one read from the overview, so the payload is based
    // on the version the backend still holds.
    const auto first = await<TakenTask>(
        [&](auto done) { teacher.saveTask(task.boardId, takenTaskPayload(draft, task, draft.columnId, false, false), task.id, done); });
    ASSERT_TRUE(first) << teacher.errorText(first.error());
    // The same draft and the same task go out once more, but the first save has changed the record
    // since, which makes this base out of date.
    const auto stale = await<TakenTask>(
        [&](auto done) { teacher.saveTask(task.boardId, takenTaskPayload(draft, task, draft.columnId, false, false), task.id, done); });
    ASSERT_FALSE(stale);
    EXPECT_EQ(teacher.errorText(stale.error()), "text:TAKEN.CONFLICT");

    // The tasks model has to go before signIn replaces the knowledge model under it. The teacher
    // reference is dead from here on.
    model.reset();
    finish([this](auto done) { session->signOut(done); });
    signIn("medewerker@demoschool.test", "demo-medewerker-2024");
    auto& employee = loadedModel();
    const auto board = *employee.boardWithId("sectie-nederlands");
    EXPECT_FALSE(board.canEdit) << "the board is shared with her to look at";
    const auto hers = *taskNamed("Oudergesprekken plannen (week 3)");
    auto changed = takenTaskDraftFor(hers, std::nullopt, board);
    changed.title = "Mijn titel";
    changed.done = true;
    const auto refused = await<TakenTask>(
        [&](auto done) { employee.saveTask(board.id, takenTaskPayload(changed, hers, changed.columnId, false, false), hers.id, done); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(employee.errorText(refused.error()), "text:TAKEN.READ_ONLY");
    // With the last argument true the payload shrinks to two entries although the draft changes
    // the title as well, and this is the form the backend accepts from someone who may not edit.
    const auto payload = takenTaskPayload(changed, hers, changed.columnId, false, true);
    EXPECT_EQ(payload.size(), 2u);
    const auto saved = await<TakenTask>([&](auto done) { employee.saveTask(board.id, payload, hers.id, done); });
    ASSERT_TRUE(saved) << employee.errorText(saved.error());
    EXPECT_TRUE(saved->done);
    EXPECT_EQ(saved->title, "Oudergesprekken plannen (week 3)") << "only done was stored";
    EXPECT_TRUE(saved->completedAt.has_value());
    // Being allowed to tick the task done does not bring the right to comment on it.
    const auto comment = await<TakenComment>([&](auto done) { employee.addComment(board.id, hers.id, "Mag ik?", done); });
    ASSERT_FALSE(comment);
    EXPECT_EQ(employee.errorText(comment.error()), "text:TAKEN.READ_ONLY");
}

TEST_F(TakenEndToEnd, ProposalsAreTakenOverItemByItemOrRejected)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& tasks = loadedModel();
    // Returns a copy, since accepting or rejecting a proposal replaces the overview it was found
    // in. Both return statements must have the same type for the lambda's return type to be
    // deduced.
    const auto find = [&](const std::string& id) {
        for (const auto& proposal : tasks.overview()->proposals)
            if (proposal.id == id) return std::optional(proposal);
        return std::optional<TakenProposal>();
    };
    const auto week = *find("voorstel-toetsweek");
    ASSERT_EQ(week.tasks.size(), 3u);
    EXPECT_EQ(week.tasks[1].assignees.size(), 2u);
    bool finished = false;
    // Indexes count from zero, so 1 takes the second of the three tasks and leaves two in the
    // proposal. The checks that follow read the overview directly, so they rely on the callback
    // running after the reload.
    tasks.acceptProposal(week, std::vector<int>{1}, [&] { finished = true; });
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_EQ(tasks.notice(), "text:TAKEN.PROPOSAL_ADDED");
    ASSERT_TRUE(find("voorstel-toetsweek"));
    EXPECT_EQ(find("voorstel-toetsweek")->tasks.size(), 2u);
    EXPECT_TRUE(taskNamed("Herkansingen inplannen").has_value()) << "the item is now a task of the teacher";

    // Without this the next wait would end at once on the value left by the accept.
    finished = false;
    tasks.rejectProposal(*find("voorstel-leesweek"), [&] { finished = true; });
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_FALSE(find("voorstel-leesweek"));
    // Of the three proposals at the start one was rejected, while the one taken over in part still
    // counts.
    EXPECT_EQ(tasks.overview()->proposals.size(), 2u);
}

TEST_F(TakenEndToEnd, IdentifiersFromTheClientNeverTakeOverAnothersRecord)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& tasks = loadedModel();
    // The task id exists already but belongs to the shared board, while the save names the
    // personal one.
    const auto moved = await<TakenTask>([&](auto done) { tasks.saveTask("persoonlijk-docent", {{"title", "Overgenomen"}}, "toets-hoofdstuk-3", done); });
    ASSERT_FALSE(moved) << "a task of another board is not rewritten through this one";
    const auto content = await<TakenBoardContent>([&](auto done) { tasks.loadBoard("sectie-nederlands", false, done); });
    ASSERT_TRUE(content);
    const auto kept = std::ranges::find(content->tasks, std::string("toets-hoofdstuk-3"), &TakenTask::id);
    ASSERT_NE(kept, content->tasks.end());
    EXPECT_EQ(kept->title, "Toets hoofdstuk 3 maken");

    // Every change of a board moves its signal on.
    const auto signal = rest->firestore("demoschool")->document("takenSignalen/production__persoonlijk-docent").get();
    // A board without a signal document counts as revision 0, so the comparison below also holds
    // when this save creates the document: 0 before, 1 after.
    const auto before = signal && signal->exists() ? AnyValue(signal->data())["rev"]->numberValue().value_or(0) : 0.0;
    const auto created = await<TakenTask>([&](auto done) { tasks.saveTask("persoonlijk-docent", {{"title", "Nieuw"}}, std::nullopt, done); });
    ASSERT_TRUE(created);
    EXPECT_EQ(created->columnId, "todo") << "a new task starts in the first open column";
    const auto after = rest->firestore("demoschool")->document("takenSignalen/production__persoonlijk-docent").get();
    ASSERT_TRUE(after && after->exists());
    // The refused save came before the first reading, so exactly one step is expected, from the
    // one task created in between.
    EXPECT_EQ(AnyValue(after->data())["rev"]->numberValue().value_or(0), before + 1);

    model.reset();
    finish([this](auto done) { session->signOut(done); });
    signIn("medewerker@demoschool.test", "demo-medewerker-2024");
    auto& employee = loadedModel();
    EXPECT_FALSE(employee.boardWithId("persoonlijk-docent")) << "only members read a board";
    // A board missing from the overview shows only what the list holds. Asking for it by its known
    // id puts the refusal itself to the test.
    const auto read = await<TakenBoardContent>([&](auto done) { employee.loadBoard("persoonlijk-docent", false, done); });
    EXPECT_FALSE(read);
    TakenBoardDraft draft;
    draft.title = "Overgenomen";
    const auto taken = await<std::string>([&](auto done) { employee.saveBoard(draft, std::string("persoonlijk-docent"), "", done); });
    EXPECT_FALSE(taken) << "a board id another owns is not taken over";
}

// A drop on the board as the board screen makes it: only the column and the position travel, and
// the backend's record says done.
TEST_F(TakenEndToEnd, AMoveStoresOnlyColumnAndPosition)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& tasks = loadedModel();
    // Filled on a pool thread by the wrapper below and read after await has returned, when the
    // save has been answered.
    std::vector<TakenMap> saves;
    auto recording = calls();
    // A second layer around the counting wrapper. It copies the task part of each save and passes
    // every request on unchanged.
    recording.call = [call = recording.call, &saves](const TakenMap& payload, double timeout) {
        if (*payload.at("action").stringValue() == "saveTask") saves.push_back(*payload.at("task").mapValue());
        return call(payload, timeout);
    };
    // Swapped in after the overview was loaded, so the recording starts with the requests of this
    // test.
    tasks.setServices(recording.services());
    const auto content = await<TakenBoardContent>([&](auto done) { tasks.loadBoard("sectie-nederlands", false, done); });
    ASSERT_TRUE(content);
    const auto entries = takenColumnEntries(content->board, content->tasks, false);
    const auto move = takenDropMove(content->board, content->tasks, "sectie-informatieavond", std::nullopt, entries[2], "2026-12-18T10:00:00Z");
    ASSERT_TRUE(move);
    const auto saved = await<TakenTask>([&](auto done) { tasks.saveTask("sectie-nederlands", takenMovePayload(*move), move->task.id, done); });
    ASSERT_TRUE(saved);
    // One save with two entries means that a drop cannot overwrite a title or another field that
    // someone else has changed meanwhile.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].size(), 2u);
    EXPECT_EQ(*saves[0].at("columnId").stringValue(), "klaar");
    EXPECT_EQ(saved->columnId, "klaar");
    EXPECT_EQ(saved->position, move->position);
}

// The editor's limits as the backend enforces them, an owner transfer there and back, and a delete
// by someone who no longer owns the board.
TEST_F(TakenEndToEnd, BoardLimitsAndAnOwnerTransferRoundTrip)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& tasks = loadedModel();
    auto draft =
        takenBoardDraftFor(std::nullopt, takenDefaultColumns({"Te doen", "Bezig", "Klaar"}), tasks.overview()->me.id);
    // The surrounding spaces are there on purpose: the title read back below has lost them.
    draft.title = "  Werkgroep open dag ";
    draft.personIds = {"medewerkers/medewerker"};
    draft.managerIds = {"medewerkers/medewerker"};
    const auto id = await<std::string>([&](auto done) { tasks.saveBoard(draft, std::nullopt, draft.ownerId, done); });
    ASSERT_TRUE(id) << tasks.errorText(id.error());
    EXPECT_EQ(id->size(), 36u);

    auto content = await<TakenBoardContent>([&](auto done) { tasks.loadBoard(*id, false, done); });
    ASSERT_TRUE(content);
    EXPECT_EQ(content->board.title, "Werkgroep open dag");
    EXPECT_TRUE(content->board.isOwner);

    struct Over {
        const char* name;
        std::size_t columns;
        std::size_t labels;
    };
    for (const auto& over : {Over{"13 columns", 13, 0}, Over{"31 labels", 3, 31}}) {
        auto tooMany = takenBoardDraftFor(content->board, {}, tasks.overview()->me.id);
        // The board has three columns. For 13 this adds ten copies of one column, and for the
        // label case the size stays 3 and nothing changes.
        tooMany.columns.resize(over.columns, {"x", "Extra", false});
        // The added columns get ids of their own, extra-3 to extra-12, so that the refusal is
        // about their number and not about a repeated id.
        for (std::size_t i = 3; i < over.columns; ++i) tooMany.columns[i].id = "extra-" + std::to_string(i);
        for (std::size_t i = 0; i < over.labels; ++i) tooMany.labels.push_back({"l" + std::to_string(i), "Label", "d32f2f"});
        // The editor's own check already objects. The save is sent regardless, to show that the
        // backend holds the same limit by itself.
        EXPECT_TRUE(takenBoardDraftProblem(tooMany)) << over.name << ": Save stays off";
        const auto refused = await<std::string>([&](auto done) { tasks.saveBoard(tooMany, *id, tooMany.ownerId, done); });
        ASSERT_FALSE(refused) << over.name;
        EXPECT_EQ(tasks.errorText(refused.error()), "text:TAKEN.LIMIT") << over.name;
    }

    // To the colleague; the teacher stays a manager.
    auto transfer = takenBoardDraftFor(content->board, {}, tasks.overview()->me.id);
    // Kept before the draft's owner is overwritten, because saveBoard takes the owner the editor
    // opened with next to the new one in the draft.
    const auto openedOwner = transfer.ownerId;
    transfer.ownerId = "medewerkers/medewerker";
    transfer.managerIds = {"medewerkers/docent", "medewerkers/medewerker"};
    ASSERT_TRUE(await<std::string>([&](auto done) { tasks.saveBoard(transfer, *id, openedOwner, done); }));
    content = await<TakenBoardContent>([&](auto done) { tasks.loadBoard(*id, false, done); });
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->board.isOwner);
    EXPECT_TRUE(content->board.canManage);
    EXPECT_EQ(content->board.owner, "Mira Medewerker");

    // No longer the owner: the delete is refused and the board stays.
    const auto deleted = await<void>([&](auto done) { tasks.deleteBoard(*id, done); });
    ASSERT_FALSE(deleted);
    EXPECT_EQ(tasks.errorText(deleted.error()), "text:TAKEN.READ_ONLY");
    // Loading the board once more shows that the refused delete left it in place.
    EXPECT_TRUE(await<TakenBoardContent>([&](auto done) { tasks.loadBoard(*id, false, done); }));

    // The new owner hands it back; the teacher owns it again and may delete it.
    model.reset();
    finish([this](auto done) { session->signOut(done); });
    signIn("medewerker@demoschool.test", "demo-medewerker-2024");
    auto& colleague = loadedModel();
    content = await<TakenBoardContent>([&](auto done) { colleague.loadBoard(*id, false, done); });
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->board.isOwner);
    auto back = takenBoardDraftFor(content->board, {}, colleague.overview()->me.id);
    EXPECT_EQ(back.ownerId, "medewerkers/medewerker");
    const auto handedFrom = back.ownerId;
    back.ownerId = "medewerkers/docent";
    // The same transfer in the other direction: the draft names the teacher, and the owner at
    // opening is the colleague.
    ASSERT_TRUE(await<std::string>([&](auto done) { colleague.saveBoard(back, *id, handedFrom, done); }));

    model.reset();
    finish([this](auto done) { session->signOut(done); });
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto& owner = loadedModel();
    content = await<TakenBoardContent>([&](auto done) { owner.loadBoard(*id, false, done); });
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->board.isOwner);
    EXPECT_EQ(content->board.owner, "Dirk Docent");
    EXPECT_TRUE(await<void>([&](auto done) { owner.deleteBoard(*id, done); }));
    EXPECT_FALSE(await<TakenBoardContent>([&](auto done) { owner.loadBoard(*id, false, done); })) << "deleted by its owner";
}

} // namespace
} // namespace Korvane
