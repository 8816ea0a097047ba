// The state behind one chat's change review.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"

#include "ToolsFiles/FileChangeReview.h"

#include "DesktopAgent/Run/ChatScope.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The state behind one chat's change review: the review of the chosen scope, the selected file and
// its detail, the busy flags, one message line, the last revert's batch (for undo), the path filter
// and the line comments collected for the agent. Main thread only; the review service runs on the
// background executor and its answers continue on the main thread. Errors reach the user only as
// translated keys.
class ChangesModel : public QObject {
    Q_OBJECT

public:
    struct Comment {
        std::string path;
        std::string location;
        std::vector<std::string> quote;
        std::string text;

        friend bool operator==(const Comment&, const Comment&) = default;
    };

    // Which changes the review covers: the chat's last agent turn, all of the chat, or one turn.
    struct Scope {
        enum class Kind { lastTurn, chat, turn };
        Kind kind = Kind::lastTurn;
        std::string messageId; // only for `turn`

        static Scope lastTurn() { return {Kind::lastTurn, {}}; }
        static Scope chat() { return {Kind::chat, {}}; }
        static Scope turn(std::string messageId) { return {Kind::turn, std::move(messageId)}; }

        // The review service's scope of the same meaning.
        ToolsFiles::FileChangeReviewScope reviewScope() const;

        friend bool operator==(const Scope&, const Scope&) = default;
    };

    using Translate = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

    struct Environment {
        std::string chatId;
        DesktopAgent::AccountScope account;
        std::shared_ptr<const ToolsFiles::FileChangeReview> review;
        // Sends a prompt into the chat as a new turn; `done` gets whether it was accepted.
        std::function<void(const std::string& prompt, std::function<void(bool accepted)> done)> submit;
        Translate text;
        // Runs work away from the main thread; none runs it on a pool thread.
        std::function<void(std::function<void()> work)> background;
        // The clock of the diff's time limits in the views.
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    };

    static constexpr std::size_t feedbackQuoteLines = 12;
    static constexpr std::size_t feedbackCharacters = 15000;

    explicit ChangesModel(Environment environment, QObject* parent = nullptr);

    const std::string& chatId() const { return environment_.chatId; }
    const Scope& scope() const { return scope_; }
    const std::optional<ToolsFiles::FileChangeReviewResult>& result() const { return result_; }
    const std::optional<std::string>& selectedPath() const { return selectedPath_; }
    const std::optional<ToolsFiles::NetFileChangeDetail>& detail() const { return detail_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<std::string>& lastBatch() const { return lastBatch_; }
    const std::string& filter() const { return filter_; }
    const std::vector<Comment>& comments() const { return comments_; }
    const DesktopCore::Clock& clock() const { return *environment_.clock; }

    void setScope(Scope scope);
    void setSelectedPath(std::optional<std::string> path);
    void setFilter(std::string filter);
    void setMessage(std::optional<std::string> message);
    void setComments(std::vector<Comment> comments);
    void addComment(Comment comment);
    void removeComment(std::size_t index);

    // The result's files whose path holds the filter, ignoring letter case by the user's locale, in their order.
    std::vector<ToolsFiles::NetFileChange> filteredFiles() const;

    // Each calls `done` (when given) on the main thread once it has finished.
    void load(std::function<void()> done = {});
    void loadDetail(std::function<void()> done = {});
    void revert(std::vector<ToolsFiles::NetFileChange> files, bool trashCreated, std::function<void()> done = {});
    void revertHunk(std::int64_t index, const ToolsFiles::DiffHunk& hunk, std::function<void()> done = {});
    void undo(std::function<void()> done = {});
    void sendFeedback(std::function<void()> done = {});

    // The translated summary of a revert's files.
    static std::string revertSummary(const std::vector<ToolsFiles::RevertResult::File>& files, const Translate& text);
    // The prompt that carries the comments to the agent.
    static std::string feedbackPrompt(const std::vector<Comment>& comments, const Translate& text);

Q_SIGNALS:
    void changed();

private:
    DesktopAgent::ChatScope chatScope() const;
    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;
    // Runs `work` in the background and hands its value to `then` on the main thread.
    template <class Work, class Then> void inBackground(Work work, Then then);
    void setLoading(bool loading);
    void setBusy(bool busy);
    void setLastBatch(std::optional<std::string> batch);
    void setDetail(std::optional<ToolsFiles::NetFileChangeDetail> detail);
    void setResult(std::optional<ToolsFiles::FileChangeReviewResult> result);
    void finishWithReload(std::function<void()> done);

    Environment environment_;
    Scope scope_ = Scope::lastTurn();
    std::optional<ToolsFiles::FileChangeReviewResult> result_;
    std::optional<std::string> selectedPath_;
    std::optional<ToolsFiles::NetFileChangeDetail> detail_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<std::string> message_;
    std::optional<std::string> lastBatch_;
    std::string filter_;
    std::vector<Comment> comments_;
};

} // namespace Korvane

template <> struct std::hash<Korvane::ChangesModel::Scope> {
    std::size_t operator()(const Korvane::ChangesModel::Scope& scope) const noexcept
    {
        return std::hash<std::string>{}(scope.messageId) * 31 + static_cast<std::size_t>(scope.kind);
    }
};
