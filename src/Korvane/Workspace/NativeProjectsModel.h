// The projects model behind the projects screens: its backend requests, their failures and their texts.

#pragma once

#include "Korvane/Records/ProjectRecords.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class NativeKnowledgeModel;

// Why a request of the projects model failed: refused before sending (the model is not available
// or the knowledge model is administration-only), the sign-in changed under it, a reply that is not
// what the action answers, or the backend's own error.
struct ProjectsError {
    enum class Kind { unavailable, accountMissing, backend };
    Kind kind = Kind::unavailable;
    std::optional<CloudBackend::BackendError> backend;

    static ProjectsError unavailable() { return {}; }
};

// The nine backend messages the "Projects" texts word; any other failure as userMessage words it.
std::string projectsErrorText(const ProjectsError& error);
// A text of the projects screens in the stored interface language; a "count" picks the plural form.
// Each {{name}} is filled in one pass: filling one after the other would rewrite a project's name
// that itself holds a placeholder.
std::string projectsLocalized(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {});

// The item the project editor sheet is shown for: a fresh id for each presentation, and the
// project edited, none for a new one.
struct ProjectEditorContext {
    QUuid id;
    std::optional<Project> project;
};

// The signed-in user's cloud projects over the action callable "projecten": the overview (own and
// shared projects, the supervised ones, whether the user may share) and one operation per action.
// Changing actions run one at a time under the busy guard and answer true or none, never false;
// only the newest overview request's reply is taken in. Main thread only; the calls themselves run
// on the thread pool.
class NativeProjectsModel : public QObject {
    Q_OBJECT

public:
    template <typename T> using Result = std::expected<T, ProjectsError>;
    using Reply = DesktopCore::AnyValue::Map;

    // The knowledge model's tenant transport, as far as the projects model needs it.
    // Every action goes through the knowledge model's tenant-function transport, which checks the
    // session before the request and when the reply arrives and refuses an admin-only model.
    struct Transport {
        std::shared_ptr<NativeKnowledgeModel> knowledge;
    };

    static constexpr double timeoutSeconds = 120;

    NativeProjectsModel(Transport transport, bool available, QObject* parent = nullptr);

    const std::vector<Project>& projects() const { return projects_; }
    const std::vector<Project>& supervised() const { return supervised_; }
    bool canShare() const { return canShare_; }
    bool loaded() const { return loaded_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    bool available() const { return available_; }
    const QUuid& generation() const { return generation_; }

    // Own and shared projects first, then the supervised ones.
    const Project* project(std::string_view id) const;

    void load(std::function<void()> done = {});
    // Loads the overview unless it is read or being read; `done` follows the load it starts, and
    // comes at once when it starts none.
    void loadIfNeeded(std::function<void()> done = {});

    void loadColleagues(std::function<void(Result<ProjectPeople>)> done);
    void chatContext(const std::string& chatId, std::function<void(Result<ProjectChatContext>)> done);
    void sharedChat(const std::string& chatId, const std::string& projectId, std::function<void(Result<ProjectSharedChatContent>)> done);
    void notes(const std::string& projectId, std::function<void(Result<std::vector<PersonalKnowledgeNote>>)> done);
    void saveNote(const PersonalKnowledgeNote& note, const std::string& projectId, std::function<void(Result<PersonalKnowledgeNote>)> done);
    void deleteNote(const std::string& noteId, const std::string& projectId, std::function<void(Result<void>)> done);

    using Guarded = std::function<void(std::optional<bool>)>;
    void deleteProject(const Project& project, Guarded done);
    void leaveProject(const Project& project, Guarded done);
    void moveChat(const std::optional<std::string>& projectId, const std::string& chatId, Guarded done);
    // The move, then a reload when another project still lists the chat among its shared chats.
    void moveChatAndRefresh(const std::string& chatId, const std::optional<std::string>& projectId, Guarded done);
    void addFile(const std::string& projectId, const std::string& fileId, Guarded done);
    void removeFile(const std::string& projectId, const std::string& fileId, Guarded done);
    void addAssistant(const std::string& projectId, const std::string& assistantId, Guarded done);
    void removeAssistant(const std::string& projectId, const std::string& assistantId, Guarded done);
    void setChatShared(const std::string& projectId, const std::string& chatId, bool shared, Guarded done);
    // The editor's save: "projectId" when editing, else "newProjectId"; the saved project is upserted.
    void saveProject(const std::optional<std::string>& projectId, const std::string& newProjectId, const ProjectDraft& draft,
                     bool withGroups, std::function<void(std::optional<Project>)> done);

    // Requests sent so far, for tests.
    std::size_t requests() const { return requests_; }

Q_SIGNALS:
    void changed();

private:
    struct Fields {
        std::optional<std::string> projectId;
        std::optional<DesktopCore::AnyValue::Map> project;
        std::optional<std::string> chatId;
        std::optional<std::string> fileId;
        std::optional<std::string> noteId;
        std::optional<DesktopCore::AnyValue::Map> note;
        std::optional<std::string> newProjectId;
        std::optional<std::string> assistantId;
    };
    static DesktopCore::AnyValue::Map payload(const std::string& tenantKey, std::string_view action, const Fields& fields);
    void call(std::string action, Fields fields, std::function<void(Result<Reply>)> done);
    // The busy guard around one request whose reply `effect` takes in.
    template <typename T>
    void withBusyGuard(std::string action, Fields fields, std::function<Result<T>(const Reply&)> effect, std::function<void(std::optional<T>)> done);
    Result<bool> upsert(const Reply& reply);
    void removeProject(const std::string& id);
    void notify();

    Transport transport_;
    bool available_ = false;
    std::vector<Project> projects_;
    std::vector<Project> supervised_;
    bool canShare_ = false;
    bool loaded_ = false;
    bool loading_ = false;
    bool loadFailed_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    QUuid generation_;
    std::size_t requests_ = 0;
};

// The project context a cloud chat's run receives: none, without asking, unless the chat's document
// names a project ("projectId", a non-empty text); none as well when the call fails.
void cloudProjectChatContext(NativeProjectsModel& model, const std::string& chatId, const DesktopCore::AnyValue::Map& document,
                             std::function<void(std::optional<ProjectChatContext>)> done);

// The same, asked from another thread (a chat's run): the request goes out on the main thread and
// this waits for its answer, none when the token stops the run, the model is gone or no answer came
// within the model's timeout.
std::optional<ProjectChatContext> awaitCloudProjectChatContext(QPointer<NativeProjectsModel> model, const std::string& chatId,
                                                               const DesktopCore::AnyValue::Map& document,
                                                               const DesktopCore::CancellationToken& token);

// The history menu's move of chosen chats into a project (none: out of every project): one chat
// after the other, skipping those already there; the first refusal stops it with the model's error
// as the notice (none when another action was running, which cleared it), and chats moved before
// stay moved.
struct ChatToMove {
    std::string id;
    std::optional<std::string> projectId;
};
void moveChatsToProject(NativeProjectsModel& model, std::vector<ChatToMove> chats, std::optional<std::string> target,
                        std::function<void(std::optional<std::string> notice)> notice, std::function<void()> done = {});

} // namespace Korvane
