// The tasks' requests through the "taken" callable and how their replies are read.

#include "Korvane/Tasks/NativeTakenModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The backend messages that are also translation keys. takenErrorText compares a failure's whole
// message with this list, so a key missing here falls through to the general wording of
// userMessage.
constexpr std::string_view backendKeys[] = {"TAKEN.ERROR", "TAKEN.COLUMN_NOT_EMPTY", "TAKEN.LIMIT", "TAKEN.READ_ONLY", "TAKEN.CONFLICT"};

// Without a translator the key itself is returned, so the caller still gets a non-empty text for a
// known key.
std::string textOf(const std::function<std::string(std::string_view)>& text, std::string_view key)
{
    return text ? text(key) : std::string(key);
}

// Reads a count from a reply, giving 0 when the member is absent, not a number, not finite or too
// large. The 9e18 bound stays below the largest 64-bit integer, about 9.22e18, because casting a
// double outside that range is undefined. Fractions are cut toward zero: 3.9 gives 3.
std::int64_t integerMember(const TakenMap& reply, std::string_view key)
{
    const auto found = reply.find(key);
    const auto number = found != reply.end() ? found->second.numberValue() : std::nullopt;
    return number && std::isfinite(*number) && std::abs(*number) < 9e18 ? static_cast<std::int64_t>(std::trunc(*number)) : 0;
}

// Stands both for having no transport and for a reply that arrived but could not be decoded. It
// carries no backend error, so code handling this kind must not read `error`.
TakenFailure unavailable() { return {TakenFailure::Kind::unavailable, std::nullopt}; }

} // namespace

// Turns a failure into the line to show. The kinds without a backend error are answered inside the
// switch. `text` is used just for the backend's own keys and may be empty.
std::string takenErrorText(const TakenFailure& failure, const std::function<std::string(std::string_view)>& text)
{
    switch (failure.kind) {
    case TakenFailure::Kind::accountMissing:
        // A missing account is worded by building an unauthenticated functions error, so it reads
        // the same as one the backend would report.
        return userMessage(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unauthenticated,
                                                      "accountMissing"));
    case TakenFailure::Kind::unavailable: return chatText("FILE.UNAVAILABLE");
    case TakenFailure::Kind::backend: break;
    }
    // Reached with the backend kind, which must carry its error: this dereference does not check.
    // A new kind without an error has to return inside the switch.
    const auto& error = *failure.error;
    // Only an answer of the function itself carries the backend's key; a transport failure never.
    if (error.service == CloudBackend::Service::functions && !error.isConnectionFailure() &&
        std::ranges::find(backendKeys, error.message) != std::end(backendKeys))
        return textOf(text, error.message);
    return userMessage(error);
}

// Four fields go into every request; the others are added when set. An unset option is left out of
// the map instead of being sent as null, and `includeArchived` is sent only when true.
TakenMap TakenRequest::payload(const std::string& tenantKey, const std::string& language) const
{
    TakenMap map{{"tenantId", tenantKey}, {"env", "production"}, {"language", language}, {"action", action}};
    if (includeArchived) map.emplace("includeArchived", true);
    if (proposalId) map.emplace("proposalId", *proposalId);
    // An unset list and an empty one differ: unset leaves the key out, while an empty list is sent
    // as an empty array. Indexes {0, 2} become the array 0, 2 in the same order.
    if (indexes) {
        AnyValue::Array list;
        for (const auto index : *indexes) list.emplace_back(static_cast<std::int64_t>(index));
        map.emplace("indexes", AnyValue(std::move(list)));
    }
    if (boardId) map.emplace("boardId", *boardId);
    if (taskId) map.emplace("taskId", *taskId);
    if (board) map.emplace("board", *board);
    if (task) map.emplace("task", *task);
    if (text) map.emplace("text", *text);
    return map;
}

NativeTakenModel::NativeTakenModel(TakenServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), generation_(takenNewIdentifier())
{
}

// Without a text service the key and its parameters go to takenFilled, so callers need no check of
// their own.
std::string NativeTakenModel::takenLocalized(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters) const
{
    if (!services_.text) return takenFilled(key, parameters);
    return services_.text(key, TranslationParameters(parameters.begin(), parameters.end()));
}

// Reduces a locale name to its lower-case language part: "en_US.UTF-8" gives "en" and "nl-BE"
// gives "nl". An empty part or one with anything but letters, as in "" or "e1-x", falls back to
// "nl".
std::string takenLanguageCode(std::string_view identifier)
{
    std::string code(identifier.substr(0, std::min(identifier.find_first_of("-_@."), identifier.size())));
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold for non-ASCII bytes. The same goes for std::isalpha below.
    std::ranges::transform(code, code.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool letters = !code.empty() && std::ranges::all_of(code, [](unsigned char c) { return std::isalpha(c) != 0; });
    return letters ? code : std::string("nl");
}

// Every request of the model passes through here. Missing transport is reported through `done` as
// unavailable, like any other failure, so callers handle one kind of result. Nothing here touches
// `busy_` or `loading_`; the calling method sets and clears them.
void NativeTakenModel::send(TakenRequest request, double timeout, std::function<void(std::expected<TakenMap, TakenFailure>)> done)
{
    const auto& knowledge = services_.knowledge;
    if (!knowledge) {
        onMainThread(QPointer<NativeTakenModel>(this), [done](NativeTakenModel&) { done(std::unexpected(unavailable())); });
        return;
    }
    // Counted only when the transport will send it: it refuses another account and admin-only use.
    if (knowledge->verifySession() && !knowledge->adminOnly()) ++requestsSent_;
    // The language is read now and captured by value, so a change of language before the payload
    // is built does not affect this request.
    const auto language = takenLanguageCode(services_.language ? services_.language() : std::string("nl"));
    knowledge->callTenantFunction(
        "taken",
        [request = std::move(request), language](const std::string& tenantKey) {
            // The map is built only when the transport calls back with the tenant key, since this
            // class does not hold that key itself.
            return request.payload(tenantKey, language);
        },
        timeout,
        // The transport is held until its answer, so a window that hands over new clients meanwhile
        // still ends the requests it sent; the answer lands only while this model lives.
        [guard = QPointer<NativeTakenModel>(this), keep = knowledge, done = std::move(done)](NativeKnowledgeModel::Reply reply) {
            // With the model gone, `done` is dropped without a call. The reply handlers in this
            // class rely on that when they capture a bare `this`.
            if (guard) done(std::move(reply));
        });
}

// Like the setters below, this emits `changed` only for a real change, so a listener that sets the
// same value again causes no further signal. Methods that change several fields together write
// them directly and emit once.
void NativeTakenModel::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT changed();
}

void NativeTakenModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

// The revision goes up only when the contents differ, so it can serve to tell whether data derived
// from the overview is still current. `load` writes the overview directly and keeps the same rule
// itself.
void NativeTakenModel::setOverview(std::optional<TakenOverview> overview)
{
    if (overview_ == overview) return;
    overview_ = std::move(overview);
    ++overviewRevision_;
    Q_EMIT changed();
}

void NativeTakenModel::setLoading(bool loading)
{
    if (loading_ == loading) return;
    loading_ = loading;
    Q_EMIT changed();
}

void NativeTakenModel::setLoadFailed(bool loadFailed)
{
    if (loadFailed_ == loadFailed) return;
    loadFailed_ = loadFailed;
    Q_EMIT changed();
}

void NativeTakenModel::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

// The returned stream owns the tracker, the sink and the registration; watching lasts as long as
// the caller holds it. A reference that cannot listen, or an empty sink, gives an empty stream.
NativeTakenModel::SignalStream NativeTakenModel::watchSignal(const TakenSignalReference& reference, std::function<void()> sink) const
{
    if (!reference.listen || !sink) return {};
    // Members are destroyed in reverse order, so `listener` stays last: the registration goes
    // before the sink and revision it feeds.
    struct Stream {
        TakenSignalRevision revision;
        std::function<void()> sink;
        TakenSignalReference::Registration listener;
    };
    auto stream = std::make_shared<Stream>();
    // Set before listening starts, because a snapshot may arrive while `listen` is still running.
    // The listener below holds the stream weakly; a strong pointer would form a cycle, and
    // releasing the returned stream would no longer end the watch.
    stream->sink = std::move(sink);
    // Snapshots may come from any thread; they reach the tracker on the main thread, and only while
    // the stream lasts.
    stream->listener = reference.listen([weak = std::weak_ptr<Stream>(stream)](std::optional<TakenMap> fields) {
        // On the main thread this runs directly; from another thread it is queued to the
        // application's. The stream may therefore end before a queued snapshot runs, which is why
        // the lock is taken inside.
        QMetaObject::invokeMethod(qApp, [weak, fields = std::move(fields)] {
            const auto held = weak.lock();
            if (!held) return;
            // A snapshot without fields reaches the tracker as a null pointer. The value is a
            // named local because the tracker is handed its address.
            const std::optional<AnyValue> value = fields ? std::optional(AnyValue(*fields)) : std::nullopt;
            // `held` keeps the stream alive during the call, so the sink may release its own
            // watch.
            if (takenRevisionWatch(value ? &*value : nullptr, held->revision)) held->sink();
        });
    });
    return stream;
}

// Loads the overview. The previous overview stays in place while loading and after a failure, and
// an earlier error stays until a load succeeds. `done` runs for a failed reply as well, so it does
// not mean that new data has arrived.
void NativeTakenModel::load(std::function<void()> done)
{
    const auto token = takenNewIdentifier();
    generation_ = token;
    loading_ = true;
    loadFailed_ = false;
    Q_EMIT changed();
    send(TakenRequest("overview"), timeout, [this, token, done](std::expected<TakenMap, TakenFailure> reply) {
        // Only the latest load is applied; an older one's caller still hears that it ended.
        if (generation_ != token) {
            // `loading_` is left alone because it belongs to the newer load. If A is followed by
            // B, A's reply ends only A's caller, whichever reply comes first.
            if (done) done();
            return;
        }
        std::optional<TakenOverview> decoded;
        if (reply) decoded = takenDecodeOverview(AnyValue(*reply));
        if (decoded) {
            // Read before `decoded` is moved from below; the comparison that raises the revision
            // must precede the move for the same reason.
            const bool unseen = decoded->newAssignments > 0;
            if (overview_ != decoded) ++overviewRevision_;
            overview_ = std::move(*decoded);
            error_.reset();
            loading_ = false;
            Q_EMIT changed();
            // Sent after the overview is stored and signalled, so the count of new assignments is
            // still shown. The outcome of this call is not awaited.
            if (unseen) markSeen();
        } else {
            loadFailed_ = true;
            error_ = errorText(reply ? unavailable() : reply.error());
            loading_ = false;
            Q_EMIT changed();
        }
        // Comes last, so the callback finds the new overview and flags in place; personalBoard
        // looks up its new board this way.
        if (done) done();
    });
}

// Gives copies in the overview's order, and an empty list while no overview has loaded. An empty
// result therefore does not prove that there are no boards.
std::vector<TakenBoard> NativeTakenModel::activeBoards() const
{
    std::vector<TakenBoard> boards;
    if (overview_)
        for (const auto& board : overview_->boards)
            if (!board.archived) boards.push_back(board);
    return boards;
}

std::vector<TakenBoard> NativeTakenModel::archivedBoards() const
{
    std::vector<TakenBoard> boards;
    if (overview_)
        for (const auto& board : overview_->boards)
            if (board.archived) boards.push_back(board);
    return boards;
}

// Archived boards are found too. No overview and an unknown id both give nothing.
std::optional<TakenBoard> NativeTakenModel::boardWithId(const std::string& boardId) const
{
    if (overview_)
        for (const auto& board : overview_->boards)
            if (board.id == boardId) return board;
    return std::nullopt;
}

// Patches a copy, so setOverview can compare it with the held overview and signal only a real
// change. A task the overview does not hold is ignored, not added.
void NativeTakenModel::replaceTask(const TakenTask& task)
{
    if (!overview_ || std::ranges::none_of(overview_->tasks, [&](const auto& held) { return held.id == task.id; })) return;
    auto patched = *overview_;
    patched.tasks = takenReplacingTask(std::move(patched.tasks), task);
    setOverview(std::move(patched));
}

// Toggles of one task may overlap. Putting back each failed call's own earlier record could leave
// the task showing a state the backend does not hold, so only the latest toggle decides and a
// failure restores what the backend confirmed last; a single toggle restores its own record.
void NativeTakenModel::setDone(const TakenTask& task, bool done)
{
    auto& toggles = toggles_[task.id];
    // A new series starts from the given record as the confirmed state. Its number 0 lets the
    // first successful save replace it.
    if (toggles.pending == 0) toggles = Toggles{0, 0, task, 0, std::nullopt};
    // Numbered across all toggles, so a late reply never passes for one of a later series.
    const auto number = ++lastToggle_;
    toggles.latest = number;
    ++toggles.pending;
    // Shown before the save is sent, so the change is visible at once; the reply later replaces it
    // with the backend's record or the confirmed one.
    auto changedTask = task;
    changedTask.done = done;
    replaceTask(changedTask);
    setError(std::nullopt);
    // Only the changed field is sent, so other fields of a possibly older `task` are not written
    // back.
    saveTask(task.boardId, {{"done", done}}, task.id, [this, id = task.id, number](std::expected<TakenTask, TakenFailure> saved) {
        auto found = toggles_.find(id);
        if (found == toggles_.end()) return;
        auto& toggles = found->second;
        --toggles.pending;
        // The newest save the backend took is what it holds, whatever order the answers come in.
        if (saved && number > toggles.confirmedNumber) {
            toggles.confirmed = *saved;
            toggles.confirmedNumber = number;
        }
        // Say toggle 7 sets done and 8 clears it. If 8 succeeds, its record is shown and a later
        // reply to 7 changes nothing. If 8 fails first, its error waits; when 7 then succeeds, 7's
        // record becomes the confirmed one and is put back along with the error.
        if (number == toggles.latest) {
            if (saved) replaceTask(*saved);
            else toggles.failure = errorText(saved.error());
        }
        if (toggles.pending > 0) return;
        // The latest toggle failed: back to what the backend confirmed last, once every earlier
        // answer is in.
        const auto failure = toggles.failure;
        const auto confirmed = toggles.confirmed;
        toggles_.erase(found);
        if (failure) {
            replaceTask(confirmed);
            setError(failure);
        }
    });
}

// Without `indexes` the request names only the proposal. The notice takes its count from the
// reply's "added" member, or 0 when that is missing.
void NativeTakenModel::acceptProposal(const TakenProposal& proposal, std::optional<std::vector<int>> indexes, std::function<void()> finished)
{
    TakenRequest request("acceptProposal");
    request.proposalId = proposal.id;
    request.indexes = std::move(indexes);
    decideProposal(
        std::move(request),
        [this](const TakenMap& reply) {
            return takenLocalized("TAKEN.PROPOSAL_ADDED", {{"count", std::to_string(integerMember(reply, "added"))}});
        },
        std::move(finished));
}

void NativeTakenModel::rejectProposal(const TakenProposal& proposal, std::function<void()> finished)
{
    TakenRequest request("rejectProposal");
    request.proposalId = proposal.id;
    decideProposal(std::move(request), {}, std::move(finished));
}

// Shared course of accepting and rejecting. While the model is busy the call is dropped, and
// `finished` is not called. A failure sets the error and finishes at once; a success sets the
// notice, if there is one, and finishes after the overview has reloaded.
void NativeTakenModel::decideProposal(TakenRequest request, std::function<std::string(const TakenMap&)> notice,
                                std::function<void()> finished)
{
    if (busy_) return;
    busy_ = true;
    error_.reset();
    notice_.reset();
    Q_EMIT changed();
    send(std::move(request), timeout,
         [this, notice = std::move(notice), finished = std::move(finished)](std::expected<TakenMap, TakenFailure> reply) {
             // Cleared before the reload, which reports its own progress through `loading_`.
             busy_ = false;
             if (!reply) {
                 error_ = errorText(reply.error());
                 Q_EMIT changed();
                 if (finished) finished();
                 return;
             }
             if (notice) notice_ = notice(*reply);
             Q_EMIT changed();
             load(finished);
         });
}

// Finds the personal board or makes one. Without an overview it cannot know whether one exists, so
// it answers with nothing instead of making a second. An existing board is handed over before this
// method returns; a new one follows after saving and reloading.
void NativeTakenModel::personalBoard(std::function<void(std::optional<TakenBoard>)> done)
{
    if (auto found = takenPersonalBoard(activeBoards())) return done(found);
    if (busy_ || !overview_) return done(std::nullopt);
    setBusy(true);
    setError(std::nullopt);
    TakenBoardDraft draft;
    draft.title = takenLocalized("TAKEN.BOARD.DEFAULT_PERSONAL");
    draft.columns = takenDefaultColumns({takenLocalized("TAKEN.BOARD.DEFAULT_COLUMNS.TODO"), takenLocalized("TAKEN.BOARD.DEFAULT_COLUMNS.DOING"),
                                         takenLocalized("TAKEN.BOARD.DEFAULT_COLUMNS.DONE")});
    // No id is given, so saveBoard makes one and hands back the id to look for after the reload.
    saveBoard(draft, std::nullopt, {}, [this, done](std::expected<std::string, TakenFailure> id) {
        if (!id) {
            setError(errorText(id.error()));
            setBusy(false);
            return done(std::nullopt);
        }
        // Busy through the reload, so no second board is made meanwhile.
        load([this, done, id = *id] {
            // Stays empty when the reload failed, since the old overview does not hold the new
            // board.
            std::optional<TakenBoard> found;
            for (const auto& board : activeBoards())
                if (board.id == id) {
                    found = board;
                    break;
                }
            setBusy(false);
            done(found);
        });
    });
}

// A personal board has just the signed-in person, so it needs no request. For others the whole
// board is loaded and only its members are passed on. Nothing comes back without an overview,
// while busy, or on failure; only the last of these sets an error.
void NativeTakenModel::boardMembers(const TakenBoard& board, std::function<void(std::optional<std::vector<TakenPerson>>)> done)
{
    if (!overview_) return done(std::nullopt);
    if (board.personal) return done(std::vector<TakenPerson>{overview_->me});
    if (busy_) return done(std::nullopt);
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    loadBoard(board.id, false, [this, done](std::expected<TakenBoardContent, TakenFailure> content) {
        if (!content) error_ = errorText(content.error());
        busy_ = false;
        Q_EMIT changed();
        done(content ? std::optional(content->members) : std::nullopt);
    });
}

// Without an overview only the board and members are filled in; the rest keeps its defaults.
TakenBoardContext NativeTakenModel::makeBoardContext(std::optional<TakenBoard> board, std::vector<TakenPerson> members) const
{
    TakenBoardContext context;
    context.board = std::move(board);
    context.members = std::move(members);
    if (overview_) {
        context.me = overview_->me;
        context.availableGroups = overview_->availableGroups;
        context.availableSchools = overview_->availableSchools;
        context.availableDepartments = overview_->availableDepartments;
    }
    return context;
}

// A new board (none given) or a personal one is answered at once with an empty member list.
// Another board needs its members first, so no context comes back when those cannot be loaded.
void NativeTakenModel::boardContext(const std::optional<TakenBoard>& board, std::function<void(std::optional<TakenBoardContext>)> done)
{
    if (!overview_) return done(std::nullopt);
    if (!board || board->personal) return done(makeBoardContext(board, {}));
    // The board is captured by value, since the caller's reference may end before the reply.
    boardMembers(*board, [guard = QPointer<NativeTakenModel>(this), board = *board, done](std::optional<std::vector<TakenPerson>> members) {
        if (!guard || !members) return done(std::nullopt);
        done(guard->makeBoardContext(board, std::move(*members)));
    });
}

// `done` may be empty here; `load` calls it that way.
void NativeTakenModel::markSeen(Done<void> done)
{
    send(TakenRequest("seen"), timeout, [done](std::expected<TakenMap, TakenFailure> reply) {
        if (!done) return;
        if (reply) done({});
        else done(std::unexpected(reply.error()));
    });
}

// Hands the content to the caller and stores nothing in the model, so several boards can be loaded
// side by side. A reply that cannot be decoded counts as unavailable.
void NativeTakenModel::loadBoard(const std::string& boardId, bool includeArchived, Done<TakenBoardContent> done)
{
    TakenRequest request("board");
    request.boardId = boardId;
    request.includeArchived = includeArchived;
    send(std::move(request), timeout,
         [done](std::expected<TakenMap, TakenFailure> reply) {
             if (!reply) return done(std::unexpected(reply.error()));
             auto content = takenDecodeBoardContent(AnyValue(std::move(*reply)));
             if (!content) return done(std::unexpected(unavailable()));
             done(std::move(*content));
         });
}

// Creates and changes tasks through the same action. The map may be partial, as setDone shows, but
// the reply must decode as a task. The overview is left as it was; setDone patches it itself.
void NativeTakenModel::saveTask(const std::string& boardId, const TakenMap& task, std::optional<std::string> taskId, Done<TakenTask> done)
{
    TakenRequest request("saveTask");
    request.boardId = boardId;
    // A new task gets its id here, before sending, so the request carries an id in both cases.
    request.taskId = taskId.value_or(takenNewIdentifier());
    request.task = task;
    send(std::move(request), timeout, [done](std::expected<TakenMap, TakenFailure> reply) {
             if (!reply) return done(std::unexpected(reply.error()));
             auto saved = takenDecodeTask(AnyValue(std::move(*reply)));
             if (!saved) return done(std::unexpected(unavailable()));
             done(std::move(*saved));
         });
}

void NativeTakenModel::loadComments(const std::string& boardId, const std::string& taskId, Done<std::vector<TakenComment>> done)
{
    TakenRequest request("comments");
    request.boardId = boardId;
    request.taskId = taskId;
    send(std::move(request), timeout,
         [done](std::expected<TakenMap, TakenFailure> reply) {
             if (!reply) return done(std::unexpected(reply.error()));
             std::vector<TakenComment> comments;
             // Kept in a named value for the whole loop, because the list is walked through
             // element pointers. A comment that cannot be decoded is skipped without failing the
             // others.
             const AnyValue value(std::move(*reply));
             for (const auto* element : mapList(value["comments"]))
                 if (auto comment = takenDecodeComment(*element)) comments.push_back(std::move(*comment));
             done(std::move(comments));
         });
}

void NativeTakenModel::addComment(const std::string& boardId, const std::string& taskId, const std::string& text, Done<TakenComment> done)
{
    TakenRequest request("addComment");
    request.boardId = boardId;
    request.taskId = taskId;
    request.text = text;
    send(std::move(request), timeout,
         [done](std::expected<TakenMap, TakenFailure> reply) {
             if (!reply) return done(std::unexpected(reply.error()));
             const AnyValue value(std::move(*reply));
             const auto* comment = value["comment"];
             // The member must be present and a map before it is decoded; anything else is
             // reported as unavailable.
             auto decoded = comment && comment->mapValue() ? takenDecodeComment(*comment) : std::nullopt;
             if (!decoded) return done(std::unexpected(unavailable()));
             done(std::move(*decoded));
         });
}

// The reply's contents are not read. The overview still holds the task until it is loaded or
// patched again.
void NativeTakenModel::deleteTask(const std::string& boardId, const std::string& taskId, Done<void> done)
{
    TakenRequest request("deleteTask");
    request.boardId = boardId;
    request.taskId = taskId;
    send(std::move(request), timeout,
         [done](std::expected<TakenMap, TakenFailure> reply) {
             if (reply) done({});
             else done(std::unexpected(reply.error()));
         });
}

// Creates a board when no id is given and otherwise changes that one.
void NativeTakenModel::saveBoard(const TakenBoardDraft& draft, std::optional<std::string> boardId, const std::string& currentOwnerId,
                           Done<std::string> done)
{
    // Fixed before sending so the reply handler can fall back on it: an "id" text in the reply
    // wins, and without one the caller gets the id that was sent.
    const auto id = boardId.value_or(takenNewIdentifier());
    TakenRequest request("saveBoard");
    request.boardId = id;
    request.board = takenBoardPayload(draft, currentOwnerId);
    send(std::move(request), timeout,
         [done, id](std::expected<TakenMap, TakenFailure> reply) {
             if (!reply) return done(std::unexpected(reply.error()));
             const auto found = reply->find("id");
             const auto* text = found != reply->end() ? found->second.stringValue() : nullptr;
             done(text ? *text : id);
         });
}

namespace {

// Adapts a callback without a value to the reply type of `send`, passing on only success or the
// failure. `done` must be set, as it is called without a check.
NativeTakenModel::Done<TakenMap> ignoringReply(NativeTakenModel::Done<void> done)
{
    return [done](std::expected<TakenMap, TakenFailure> reply) {
        if (reply) done({});
        else done(std::unexpected(reply.error()));
    };
}

} // namespace

// People that cannot be decoded are left out, so an empty list is still a success and differs from
// a failure.
void NativeTakenModel::loadColleagues(Done<std::vector<TakenPerson>> done)
{
    send(TakenRequest("colleagues"), timeout, [done](std::expected<TakenMap, TakenFailure> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        std::vector<TakenPerson> people;
        const AnyValue value(std::move(*reply));
        for (const auto* element : mapList(value["colleagues"]))
            if (auto person = takenDecodePerson(*element)) people.push_back(std::move(*person));
        done(std::move(people));
    });
}

void NativeTakenModel::claimBoard(const std::string& boardId, Done<void> done)
{
    TakenRequest request("claimBoard");
    request.boardId = boardId;
    send(std::move(request), timeout, ignoringReply(std::move(done)));
}

// Reports how many tasks were archived, with 0 when the reply gives no usable number. The loaded
// data is not changed here, so the caller has to reload to show the result.
void NativeTakenModel::archiveDone(const std::string& boardId, Done<std::int64_t> done)
{
    TakenRequest request("archiveDone");
    request.boardId = boardId;
    send(std::move(request), timeout, [done](std::expected<TakenMap, TakenFailure> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        done(integerMember(*reply, "archived"));
    });
}

// The overview keeps listing the board until the next load.
void NativeTakenModel::deleteBoard(const std::string& boardId, Done<void> done)
{
    TakenRequest request("deleteBoard");
    request.boardId = boardId;
    send(std::move(request), timeout, ignoringReply(std::move(done)));
}

} // namespace Korvane
