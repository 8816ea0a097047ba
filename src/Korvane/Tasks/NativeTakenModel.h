// The user's boards, tasks, comments and proposals through the "taken" callable, and what the model is handed to reach it.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Tasks/TakenPolicy.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A change-signal document of a board. `listen` installs a snapshot listener: `onSnapshot` gets the
// document's fields (none when it does not exist), on any thread, until the returned registration
// is destroyed.
struct TakenSignalReference {
    using Registration = std::shared_ptr<void>;
    std::string path;
    std::function<Registration(std::function<void(std::optional<TakenMap>)> onSnapshot)> listen;
};

// What the tasks model and badge are handed for one signed-in user and tenant.
// The language part of a locale identifier ("en-GB" and "en_GB" give "en"); "nl" when there is none.
std::string takenLanguageCode(std::string_view identifier);

struct TakenServices {
    // Every request goes through its tenant-function transport, which checks the session before
    // sending and when the reply arrives and refuses in admin-only mode; none sends nothing.
    std::shared_ptr<NativeKnowledgeModel> knowledge;
    // The language stored under "native.language" at the moment of asking ("nl" when none); each
    // request sends its language code (`takenLanguageCode`).
    std::function<std::string()> language;
    // Catalogue texts in the shown language with their placeholders filled (a count picks the plural
    // form, so the parameters go into the lookup); none gives the keys.
    std::function<std::string(std::string_view key, const TranslationParameters& parameters)> text;
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    // The change-signal document with that key in the tenant's "takenSignalen"; none when the key
    // cannot name one.
    std::function<std::optional<TakenSignalReference>(const std::string& key)> signal;
};

// Why a task request failed: the account changed, the reply was unusable or refused beforehand,
// or the backend's own error.
using TakenFailure = KnowledgeCallFailure;

// The five refusals the backend words as "TAKEN.*" keys get their catalogue text; every other
// failure what userMessage gives (a refused or unusable reply: the "Chat" table's "FILE.UNAVAILABLE").
std::string takenErrorText(const TakenFailure& failure, const std::function<std::string(std::string_view)>& text);

// The envelope of every request: tenant, environment, language, action, then only the keys given.
struct TakenRequest {
    explicit TakenRequest(std::string action) : action(std::move(action)) {}

    std::string action;
    std::optional<std::string> boardId;
    std::optional<std::string> taskId;
    std::optional<TakenMap> board;
    std::optional<TakenMap> task;
    std::optional<std::string> text;
    bool includeArchived = false;
    std::optional<std::string> proposalId;
    std::optional<std::vector<int>> indexes;

    TakenMap payload(const std::string& tenantKey, const std::string& language) const;
};

// The values a task editor opens with and reports.
struct TakenTaskContext {
    std::string id = takenNewIdentifier();
    TakenBoard board;
    std::vector<TakenPerson> members;
    std::optional<TakenTask> task;
    std::optional<std::string> columnId;
};

// The values a board editor opens with: the board (none for a new one), its members and what the
// overview offers to share it with.
struct TakenBoardContext {
    std::string id = takenNewIdentifier();
    std::optional<TakenBoard> board;
    std::vector<TakenGroup> availableGroups;
    std::vector<TakenPerson> members;
    std::optional<TakenPerson> me;
    std::vector<TakenTarget> availableSchools;
    std::vector<TakenTarget> availableDepartments;
};

struct TakenTaskResult {
    enum class Kind { saved, deleted };
    Kind kind = Kind::saved;
    std::optional<TakenTask> task;
    std::string deletedId;
};

// The user's boards, tasks, comments and proposals through the "taken" callable. State-publishing
// operations (load, setDone, proposals, personalBoard, boardMembers) write the fields and never
// fail outward; request operations hand their outcome to `done` and leave the fields alone.
// Main thread; replies land here only while the model lives.
class NativeTakenModel : public QObject {
    Q_OBJECT

public:
    template <typename T> using Done = std::function<void(std::expected<T, TakenFailure>)>;

    static constexpr double timeout = 120;

    explicit NativeTakenModel(TakenServices services, QObject* parent = nullptr);

    // The published fields. Each setter notifies only when the value differs from the one held.
    const std::optional<TakenOverview>& overview() const { return overview_; }
    void setOverview(std::optional<TakenOverview> overview);
    // Grows with every change of the overview, so views recompute what they derive only then.
    std::uint64_t overviewRevision() const { return overviewRevision_; }
    bool loading() const { return loading_; }
    void setLoading(bool loading);
    bool loadFailed() const { return loadFailed_; }
    void setLoadFailed(bool loadFailed);
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    const TakenServices& services() const { return services_; }
    // A window's own clients; requests already sent keep theirs.
    void setServices(TakenServices services) { services_ = std::move(services); }
    // The day tasks fall due against, in the user's zone.
    std::chrono::system_clock::time_point now() const { return services_.clock->wallNow(); }

    // A text of the catalogue with "{{name}}" placeholders filled in one pass.
    std::string takenLocalized(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters = {}) const;
    std::string errorText(const TakenFailure& failure) const
    {
        return takenErrorText(failure, [this](std::string_view key) { return takenLocalized(key); });
    }

    // The overview; the latest load wins. New assignments are then reported as seen.
    void load(std::function<void()> done = {});
    std::vector<TakenBoard> activeBoards() const;
    std::vector<TakenBoard> archivedBoards() const;
    std::optional<TakenBoard> boardWithId(const std::string& boardId) const;
    // The overview's tasks with every task of that id replaced; nothing when it holds none.
    void replaceTask(const TakenTask& task);

    // Shows the new state at once. Each toggle of a task counts: only the latest one's reply is
    // applied; when it fails, the task goes back to what the backend last confirmed once every
    // earlier answer is in.
    void setDone(const TakenTask& task, bool done);
    void acceptProposal(const TakenProposal& proposal, std::optional<std::vector<int>> indexes, std::function<void()> finished = {});
    void rejectProposal(const TakenProposal& proposal, std::function<void()> finished = {});
    // The user's personal board, made (three default columns) and reloaded when missing.
    void personalBoard(std::function<void(std::optional<TakenBoard>)> done);
    // A personal board's only member is the user; a shared board's members are loaded.
    void boardMembers(const TakenBoard& board, std::function<void(std::optional<std::vector<TakenPerson>>)> done);
    // A board editor's context: a new or personal board's at once, a shared board's once its members
    // are loaded (none while busy or when they cannot be had). None without an overview.
    void boardContext(const std::optional<TakenBoard>& board, std::function<void(std::optional<TakenBoardContext>)> done);
    TakenBoardContext makeBoardContext(std::optional<TakenBoard> board, std::vector<TakenPerson> members) const;

    void markSeen(Done<void> done = {});
    void loadBoard(const std::string& boardId, bool includeArchived, Done<TakenBoardContent> done);
    // Without a task id a new lower-case UUID is sent.
    void saveTask(const std::string& boardId, const TakenMap& task, std::optional<std::string> taskId, Done<TakenTask> done);
    void loadComments(const std::string& boardId, const std::string& taskId, Done<std::vector<TakenComment>> done);
    void addComment(const std::string& boardId, const std::string& taskId, const std::string& text, Done<TakenComment> done);
    void deleteTask(const std::string& boardId, const std::string& taskId, Done<void> done);
    // The tenant's staff the user may share a board with.
    void loadColleagues(Done<std::vector<TakenPerson>> done);
    void claimBoard(const std::string& boardId, Done<void> done);
    // The number of done tasks archived.
    void archiveDone(const std::string& boardId, Done<std::int64_t> done);
    void deleteBoard(const std::string& boardId, Done<void> done);
    void saveBoard(const TakenBoardDraft& draft, std::optional<std::string> boardId, const std::string& currentOwnerId,
                   Done<std::string> done);

    // Ends when the returned stream is destroyed, which removes the document's listener.
    using SignalStream = std::shared_ptr<void>;
    // Listens to a board's signal document and calls `sink`, on the main thread and while the
    // stream lasts, once for each change of its "rev"; the first snapshot only records it. Each
    // stream keeps a revision tracker of its own.
    SignalStream watchSignal(const TakenSignalReference& reference, std::function<void()> sink) const;

    // How many requests the model has sent.
    std::size_t requestsSent() const { return requestsSent_; }

Q_SIGNALS:
    void changed();

private:
    void send(TakenRequest request, double timeout, std::function<void(std::expected<TakenMap, TakenFailure>)> done);
    // Accepts or rejects a proposal: busy meanwhile, a failure shown; a success reloads, noting
    // `notice` of the reply when there is one.
    void decideProposal(TakenRequest request, std::function<std::string(const TakenMap&)> notice,
                        std::function<void()> finished);

    TakenServices services_;
    std::optional<TakenOverview> overview_;
    std::uint64_t overviewRevision_ = 0;
    bool loading_ = false;
    bool loadFailed_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::string generation_;
    // Per task with toggles in flight: the latest toggle's number, the record the backend last
    // confirmed (and by which toggle), the answers still out and the latest toggle's failure.
    struct Toggles {
        std::uint64_t latest = 0;
        std::uint64_t confirmedNumber = 0;
        TakenTask confirmed;
        int pending = 0;
        std::optional<std::string> failure;
    };
    std::map<std::string, Toggles> toggles_;
    std::uint64_t lastToggle_ = 0;
    std::size_t requestsSent_ = 0;
};

} // namespace Korvane
