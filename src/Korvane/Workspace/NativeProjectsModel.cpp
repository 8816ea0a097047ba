// The projects model's actions on projects, their files, assistants, notes, sharing and chats, and the wording of
// their failures.

#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/NativeKnowledgeModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Messages the backend may send that are themselves localisation keys. projectsErrorText
// translates a message only when it equals one of these exactly; a key left out here is worded by
// userMessage instead.
constexpr std::array<std::string_view, 9> projectErrorKeys{
    "PROJECTS.NOT_FOUND",           "PROJECTS.ERRORS.SAVE",           "PROJECTS.ERRORS.LIMIT",
    "PROJECTS.ERRORS.OWNER_ONLY",   "PROJECTS.ERRORS.STAFF_ONLY",     "PROJECTS.ERRORS.CHAT_NOT_ALLOWED",
    "PROJECTS.ERRORS.FILE_NOT_ALLOWED", "PROJECTS.ERRORS.OWNER_CANNOT_LEAVE", "PROJECTS.ERRORS.ASSISTANT_NOT_ALLOWED"};

} // namespace

std::string projectsLocalized(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters)
{
    // The parameters go into the lookup: a count there picks the plural form ("Gedeeld met 1 persoon").
    return L10n::shared().text(key, parameters);
}

// Turns a failure into the text the user sees. The first two kinds have a fixed wording; a backend
// failure is worded from the error it carries, or generically when it carries none.
std::string projectsErrorText(const ProjectsError& error)
{
    switch (error.kind) {
    case ProjectsError::Kind::unavailable: return chatText("FILE.UNAVAILABLE");
    case ProjectsError::Kind::accountMissing: return loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current());
    case ProjectsError::Kind::backend: break;
    }
    if (!error.backend) return chatText("CHAT.GENERIC_ERROR");
    const auto& backend = *error.backend;
    // The service is checked along with the message, so an error from another service with the
    // same text is not taken for a projects key. "PROJECTS.ERRORS.LIMIT" from a function is looked
    // up as a key, while an unlisted message goes to userMessage.
    if (backend.service == CloudBackend::Service::functions &&
        std::ranges::find(projectErrorKeys, std::string_view(backend.message)) != projectErrorKeys.end())
        return projectsLocalized(backend.message);
    return userMessage(backend);
}

NativeProjectsModel::NativeProjectsModel(Transport transport, bool available, QObject* parent)
    : QObject(parent)
    , transport_(std::move(transport))
    , available_(available)
    , generation_(QUuid::createUuid())
{
}

// Setting the error it already holds emits nothing, so clearing an empty error does not make views
// refresh.
void NativeProjectsModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    notify();
}

void NativeProjectsModel::notify()
{
    Q_EMIT changed();
}

// Searches the user's own list before the supervised one, so a project in both is answered from
// projects_. The pointer refers to the element inside the list: use it at once and don't keep it
// across a load or an action, which may replace or move that element.
const Project* NativeProjectsModel::project(std::string_view id) const
{
    for (const auto* list : {&projects_, &supervised_})
        if (const auto found = std::ranges::find(*list, id, &Project::id); found != list->end()) return &*found;
    return nullptr;
}

// Builds the request body. A field that is not set is left out rather than sent as null: moving a
// chat out of its project gives tenantId, env, action and chatId, with no projectId at all.
AnyValue::Map NativeProjectsModel::payload(const std::string& tenantKey, std::string_view action, const Fields& fields)
{
    AnyValue::Map map{{"tenantId", AnyValue(tenantKey)}, {"env", AnyValue("production")}, {"action", AnyValue(std::string(action))}};
    const auto put = [&](const char* key, const auto& value) {
        if (value) map.insert_or_assign(key, AnyValue(*value));
    };
    put("projectId", fields.projectId);
    put("newProjectId", fields.newProjectId);
    put("project", fields.project);
    put("chatId", fields.chatId);
    put("fileId", fields.fileId);
    put("noteId", fields.noteId);
    put("note", fields.note);
    put("assistantId", fields.assistantId);
    return map;
}

// The one way out to the backend for every action here. With no backend to ask, done runs before
// call returns, so callers must set their state (busy_, loading_, generation_) before calling.
// Otherwise it runs when the reply arrives.
void NativeProjectsModel::call(std::string action, Fields fields, std::function<void(Result<Reply>)> done)
{
    if (!available_ || !transport_.knowledge) {
        done(std::unexpected(ProjectsError::unavailable()));
        return;
    }
    // Counts requests handed to the transport; those refused above are not included.
    ++requests_;
    // The body is built inside a callback because the tenant key is only known there, so action
    // and fields are moved in and kept until then.
    transport_.knowledge->callTenantFunction(
        "projecten", [action = std::move(action), fields = std::move(fields)](const std::string& tenantKey) { return payload(tenantKey, action, fields); },
        timeoutSeconds, [guard = QPointer<NativeProjectsModel>(this), done = std::move(done)](NativeKnowledgeModel::Reply reply) {
            // When the model is gone the reply is dropped and done never runs. This check is what
            // lets the callbacks passed to call capture a bare this; code that waits for done
            // needs its own way out.
            if (!guard) return;
            if (reply) return done(std::move(*reply));
            switch (reply.error().kind) {
            case KnowledgeCallFailure::Kind::accountMissing: return done(std::unexpected(ProjectsError{ProjectsError::Kind::accountMissing, std::nullopt}));
            case KnowledgeCallFailure::Kind::unavailable: return done(std::unexpected(ProjectsError::unavailable()));
            case KnowledgeCallFailure::Kind::backend: break;
            }
            done(std::unexpected(ProjectsError{ProjectsError::Kind::backend, reply.error().error}));
        });
}

// Fetches the overview and replaces both lists with it. done runs on every outcome while the model
// lives, also on failure or when a newer load took over, so it tells that this load ended and not
// that it succeeded.
void NativeProjectsModel::load(std::function<void()> done)
{
    if (!available_) {
        if (done) done();
        return;
    }
    const auto token = QUuid::createUuid();
    // Marks this load as the newest. If load A is followed by load B, A's reply finds B's token
    // here and leaves the lists, the error and loading_ alone, since B is still running. It must
    // be set before call, which may answer at once.
    generation_ = token;
    loading_ = true;
    loadFailed_ = false;
    notify();
    call("overview", {}, [this, token, done = std::move(done)](Result<Reply> reply) {
        // A newer load owns the model; this one's outcome is dropped whole.
        if (generation_ != token) {
            if (done) done();
            return;
        }
        // A reply that cannot be read as an overview counts as a failed load, shown as
        // unavailable.
        const auto overview = reply ? ProjectOverview::fromReply(*reply) : std::nullopt;
        if (overview) {
            projects_ = overview->projects;
            supervised_ = overview->supervised;
            canShare_ = overview->canShare;
            loaded_ = true;
            error_.reset();
        } else {
            // The lists and loaded_ keep their earlier values, so a failed refresh still shows the
            // projects from the last good load.
            loadFailed_ = true;
            error_ = projectsErrorText(reply ? ProjectsError::unavailable() : reply.error());
        }
        loading_ = false;
        notify();
        if (done) done();
    });
}

// Loads until one load has succeeded; after a failure the next call tries again. While a load is
// already running, done runs at once, before the lists are filled, so callers can't take it as
// proof that there are projects to read.
void NativeProjectsModel::loadIfNeeded(std::function<void()> done)
{
    if (!loaded_ && !loading_) return load(std::move(done));
    if (done) done();
}

// Like the other reading calls below, this goes straight to call without the busy guard: it can
// run beside an action, and its failure goes to done without touching error_.
void NativeProjectsModel::loadColleagues(std::function<void(Result<ProjectPeople>)> done)
{
    call("colleagues", {}, [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        done(ProjectPeople::fromReply(*reply));
    });
}

void NativeProjectsModel::chatContext(const std::string& chatId, std::function<void(Result<ProjectChatContext>)> done)
{
    Fields fields;
    fields.chatId = chatId;
    call("chatContext", std::move(fields), [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        done(ProjectChatContext::fromReply(*reply));
    });
}

void NativeProjectsModel::sharedChat(const std::string& chatId, const std::string& projectId,
                                     std::function<void(Result<ProjectSharedChatContent>)> done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.chatId = chatId;
    call("sharedChat", std::move(fields), [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        // Content that cannot be read is an error here, so done never gets a half-filled chat.
        auto content = ProjectSharedChatContent::fromReply(*reply);
        if (!content) return done(std::unexpected(ProjectsError::unavailable()));
        done(std::move(*content));
    });
}

void NativeProjectsModel::notes(const std::string& projectId, std::function<void(Result<std::vector<PersonalKnowledgeNote>>)> done)
{
    Fields fields;
    fields.projectId = projectId;
    call("notes", std::move(fields), [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        // A reply without a "notes" array gives an empty list, and an element that cannot be read
        // as a note is skipped. One bad note therefore doesn't hide the others, and only a failed
        // call is reported as an error.
        std::vector<PersonalKnowledgeNote> notes;
        if (const auto found = reply->find("notes"); found != reply->end() && found->second.arrayValue())
            for (const auto& element : *found->second.arrayValue())
                if (const auto* map = element.mapValue())
                    if (auto note = PersonalKnowledgeNote::fromProjectReply(*map)) notes.push_back(std::move(*note));
        done(std::move(notes));
    });
}

void NativeProjectsModel::saveNote(const PersonalKnowledgeNote& note, const std::string& projectId,
                                   std::function<void(Result<PersonalKnowledgeNote>)> done)
{
    Fields fields;
    fields.projectId = projectId;
    // An empty id means a note that was not saved before. noteId is then left out of the request,
    // and the note in the reply is the one to keep.
    if (!note.id.empty()) fields.noteId = note.id;
    fields.note = note.projectPayload();
    call("saveNote", std::move(fields), [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        // The saved note must come back in the reply. If it is absent or unreadable the save is
        // reported as unavailable, even though the call itself succeeded.
        const auto found = reply->find("note");
        const auto* map = found == reply->end() ? nullptr : found->second.mapValue();
        auto saved = map ? PersonalKnowledgeNote::fromProjectReply(*map) : std::nullopt;
        if (!saved) return done(std::unexpected(ProjectsError::unavailable()));
        done(std::move(*saved));
    });
}

void NativeProjectsModel::deleteNote(const std::string& noteId, const std::string& projectId, std::function<void(Result<void>)> done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.noteId = noteId;
    call("deleteNote", std::move(fields), [done = std::move(done)](Result<Reply> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        done({});
    });
}

// Runs one changing action at a time. effect applies a successful reply to the model and may still
// turn it into a failure; done gets the value, or nothing when the action failed or was refused
// because another was running.
template <typename T>
void NativeProjectsModel::withBusyGuard(std::string action, Fields fields, std::function<Result<T>(const Reply&)> effect,
                                  std::function<void(std::optional<T>)> done)
{
    // A second action while one runs is ignored: nothing is sent and the error stays.
    if (busy_) {
        if (done) done(std::nullopt);
        return;
    }
    // Set before call, which may answer at once and clear it again. The old error goes too, so
    // what error_ holds afterwards belongs to this action.
    busy_ = true;
    error_.reset();
    notify();
    call(std::move(action), std::move(fields), [this, effect = std::move(effect), done = std::move(done)](Result<Reply> reply) {
        // effect runs before busy_ is cleared and before the signal, so a view that refreshes sees
        // the new list and the idle state together.
        Result<T> outcome = reply ? effect(*reply) : Result<T>(std::unexpected(reply.error()));
        if (!outcome) error_ = projectsErrorText(outcome.error());
        busy_ = false;
        notify();
        // Comes last, with busy_ already false, so done can start the next action.
        // moveChatsToProject depends on this to move chats one after another.
        if (done) done(outcome ? std::optional<T>(std::move(*outcome)) : std::nullopt);
    });
}

// The effect shared by actions whose reply carries the whole changed project: the list takes the
// server's version instead of a local edit. An unreadable project leaves the list as it was and
// fails the action.
NativeProjectsModel::Result<bool> NativeProjectsModel::upsert(const Reply& reply)
{
    auto project = Project::fromReply(reply);
    if (!project) return std::unexpected(ProjectsError::unavailable());
    projects_ = upsertedProjects(std::move(projects_), std::move(*project));
    return true;
}

// Pass an id that lives outside projects_: erasing moves elements while the comparison still reads
// it. An unknown id changes nothing.
void NativeProjectsModel::removeProject(const std::string& id)
{
    std::erase_if(projects_, [&](const Project& project) { return project.id == id; });
}

// The project leaves the list only after the backend has agreed. Its id is copied into the
// callback because the reply comes later and project may itself be an element of the list being
// erased from.
void NativeProjectsModel::deleteProject(const Project& project, Guarded done)
{
    Fields fields;
    fields.projectId = project.id;
    withBusyGuard<bool>("deleteProject", std::move(fields), [this, id = project.id](const Reply&) -> Result<bool> {
        removeProject(id);
        return true;
    }, std::move(done));
}

void NativeProjectsModel::leaveProject(const Project& project, Guarded done)
{
    Fields fields;
    fields.projectId = project.id;
    // Only projects_ is changed; the supervised list stays as it is until the next overview.
    withBusyGuard<bool>("leaveProject", std::move(fields), [this, id = project.id](const Reply&) -> Result<bool> {
        removeProject(id);
        return true;
    }, std::move(done));
}

// No projectId takes the chat out of its project. The reply is not read and the lists stay
// unchanged, so a listing of shared chats may be out of date afterwards; moveChatAndRefresh deals
// with that.
void NativeProjectsModel::moveChat(const std::optional<std::string>& projectId, const std::string& chatId, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.chatId = chatId;
    withBusyGuard<bool>("moveChat", std::move(fields), [](const Reply&) -> Result<bool> { return true; }, std::move(done));
}

// Moves the chat and reloads the overview only when a project other than the target still lists it
// as shared. A chat shared in project A and moved to B causes a reload; an unshared one costs no
// second request.
void NativeProjectsModel::moveChatAndRefresh(const std::string& chatId, const std::optional<std::string>& projectId, Guarded done)
{
    moveChat(projectId, chatId, [this, chatId, projectId, done = std::move(done)](std::optional<bool> moved) {
        const bool sharedElsewhere = moved && std::ranges::any_of(projects_, [&](const Project& project) {
            // Without a target every project differs from projectId, so any project that shares
            // the chat counts.
            return project.id != projectId && std::ranges::any_of(project.sharedChats, [&](const ProjectSharedChat& shared) {
                       return shared.chatId == chatId;
                   });
        });
        if (!sharedElsewhere) {
            if (done) done(moved);
            return;
        }
        // done waits for the reload but reports the move, so a reload that fails does not turn a
        // successful move into a failed one.
        load([done, moved] {
            if (done) done(moved);
        });
    });
}

void NativeProjectsModel::addFile(const std::string& projectId, const std::string& fileId, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.fileId = fileId;
    withBusyGuard<bool>("addFile", std::move(fields), [this](const Reply& reply) { return upsert(reply); }, std::move(done));
}

void NativeProjectsModel::removeFile(const std::string& projectId, const std::string& fileId, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.fileId = fileId;
    withBusyGuard<bool>("removeFile", std::move(fields), [this](const Reply& reply) { return upsert(reply); }, std::move(done));
}

void NativeProjectsModel::addAssistant(const std::string& projectId, const std::string& assistantId, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.assistantId = assistantId;
    withBusyGuard<bool>("addAssistant", std::move(fields), [this](const Reply& reply) { return upsert(reply); }, std::move(done));
}

void NativeProjectsModel::removeAssistant(const std::string& projectId, const std::string& assistantId, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.assistantId = assistantId;
    withBusyGuard<bool>("removeAssistant", std::move(fields), [this](const Reply& reply) { return upsert(reply); }, std::move(done));
}

// Sharing and unsharing differ only in the action name; both answer with the updated project.
void NativeProjectsModel::setChatShared(const std::string& projectId, const std::string& chatId, bool shared, Guarded done)
{
    Fields fields;
    fields.projectId = projectId;
    fields.chatId = chatId;
    withBusyGuard<bool>(shared ? "shareChat" : "unshareChat", std::move(fields), [this](const Reply& reply) { return upsert(reply); },
                  std::move(done));
}

// Creates or changes a project. With a projectId the existing one is changed; without it the
// caller's newProjectId is sent instead, so a request carries just one of the two.
void NativeProjectsModel::saveProject(const std::optional<std::string>& projectId, const std::string& newProjectId,
                                      const ProjectDraft& draft, bool withGroups, std::function<void(std::optional<Project>)> done)
{
    Fields fields;
    if (projectId) fields.projectId = projectId;
    else fields.newProjectId = newProjectId;
    // canShare_ comes from the last successful overview, so load before saving if the draft's
    // sharing matters.
    fields.project = draft.payload(canShare_, withGroups);
    withBusyGuard<Project>("saveProject", std::move(fields), [this](const Reply& reply) -> Result<Project> {
        auto project = Project::fromReply(reply);
        if (!project) return std::unexpected(ProjectsError::unavailable());
        // The project is copied into the list here because the same value is then moved out to
        // done.
        projects_ = upsertedProjects(std::move(projects_), *project);
        return std::move(*project);
    }, std::move(done));
}

// Asks for context only when the chat document names a project; a missing, non-text or empty
// projectId answers nothing without a request. A failed call also answers nothing, so the caller
// can't tell the two apart.
void cloudProjectChatContext(NativeProjectsModel& model, const std::string& chatId, const DesktopCore::AnyValue::Map& document,
                             std::function<void(std::optional<ProjectChatContext>)> done)
{
    const auto project = document.find("projectId");
    if (project == document.end() || !project->second.stringValue() || project->second.stringValue()->empty()) {
        done(std::nullopt);
        return;
    }
    model.chatContext(chatId, [done = std::move(done)](NativeProjectsModel::Result<ProjectChatContext> context) {
        done(context ? std::optional(std::move(*context)) : std::nullopt);
    });
}

// Blocks the calling thread until the answer, cancellation or the deadline. Don't call it on the
// main thread: the work is queued there and could not start while this waits. The model is touched
// only inside that queued call.
std::optional<ProjectChatContext> awaitCloudProjectChatContext(QPointer<NativeProjectsModel> model, const std::string& chatId,
                                                               const AnyValue::Map& document, const DesktopCore::CancellationToken& token)
{
    // Shared with the main thread's answer, which may come after this gave up waiting.
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<std::optional<ProjectChatContext>> context;
    };
    auto answer = std::make_shared<Answer>();
    const auto give = [answer](std::optional<ProjectChatContext> context) {
        {
            const std::lock_guard lock(answer->mutex);
            // The first answer stands; a later one is ignored.
            if (answer->context) return;
            answer->context = std::move(context);
        }
        answer->arrived.notify_all();
    };
    // Everything is captured by value, since this function may have returned by the time the main
    // thread runs the call or the reply arrives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, chatId, document, give] {
            if (!model) return give(std::nullopt);
            cloudProjectChatContext(*model, chatId, document, give);
        },
        Qt::QueuedConnection);
    // Five seconds beyond the request's own timeout, so that a timeout there can still be
    // reported. The deadline also ends the wait when the model is destroyed during the request, as
    // no answer comes then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(NativeProjectsModel::timeoutSeconds) + 5);
    std::unique_lock lock(answer->mutex);
    // Checks for an answer before cancellation, so one that has arrived is used. Cancelling does
    // not wake the wait, hence the steps of 100 ms.
    while (!answer->context) {
        if (token.isCancelled() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        answer->arrived.wait_for(lock, std::chrono::milliseconds(100));
    }
    // The outer optional says that an answer came, the inner one whether it holds a context.
    return *answer->context;
}

// Moves the chats one by one, each started from the answer to the one before, because the busy
// guard refuses a second action while one runs. The first failure stops the row: chats already
// moved stay moved and the rest are left alone.
void moveChatsToProject(NativeProjectsModel& model, std::vector<ChatToMove> chats, std::optional<std::string> target,
                        std::function<void(std::optional<std::string> notice)> notice, std::function<void()> done)
{
    // Chats already in the target need no request; with no target, those without a project drop
    // out.
    std::erase_if(chats, [&](const ChatToMove& chat) { return chat.projectId == target; });
    if (chats.empty()) {
        if (done) done();
        return;
    }
    const auto first = chats.front();
    chats.erase(chats.begin());
    // A chat shared in the project it leaves would stay listed there until the next overview.
    model.moveChatAndRefresh(first.id, target,
                   [guard = QPointer<NativeProjectsModel>(&model), chats = std::move(chats), target, notice, done](std::optional<bool> moved) mutable {
                       // If the model is gone, neither notice nor done runs.
                       if (!guard) return;
                       // Covers both a failed and a refused move. notice gets the model's current
                       // error, which may be empty.
                       if (moved != true) {
                           if (notice) notice(guard->error());
                           if (done) done();
                           return;
                       }
                       moveChatsToProject(*guard, std::move(chats), std::move(target), std::move(notice), std::move(done));
                   });
}

} // namespace Korvane
