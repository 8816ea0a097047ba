// One task board on screen, with its columns and cards.

#pragma once

#include "Korvane/Tasks/TakenBoardRules.h"
#include "Korvane/Tasks/TakenBoardSheets.h"
#include "Korvane/Tasks/TakenColumnView.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Korvane {

class L10n;
class NativeTakenBoardEditor;
class NativeTakenTaskEditor;
struct TakenBoardResult;
class NativeTakenBoardView;

// One task board: header with sharing, claim offer and outcome lines, then its columns side by
// side. Reads and changes everything through the tasks model; moves show at once and are saved
// with only their column and position. Another user's change arrives through the board's signal
// document and gives one quiet reload after the burst.
class NativeTakenBoardView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds settle{600};

    // `hostTerm`: the hosting screen's search text; when present, even empty, it replaces the board's
    // own, and the board shows no search field. `onClose`: what closes the board once it has been
    // deleted; without it the board closes its own window.
    NativeTakenBoardView(NativeTakenModel& model, std::string boardId, L10n& l10n, std::optional<QString> hostTerm = std::nullopt,
                         std::function<void()> onClose = {}, QWidget* parent = nullptr);
    ~NativeTakenBoardView() override;

    // The host's newer search text; ignored on a board without a host.
    void setHostTerm(const QString& hostTerm);
    // The board's own search text, bound to its field.
    void setTerm(const QString& term);
    // The search text the board filters by: the host's when present, else its own.
    const QString& search() const { return hostTerm_ ? *hostTerm_ : term_; }
    // The board's own search field; none on a hosted board.
    QLineEdit* searchField() const { return searchField_; }

    const std::optional<TakenBoardContent>& content() const { return content_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    bool busy() const { return busy_; }
    // The entries the columns show; derived once per change of what they depend on.
    const std::vector<TakenColumnEntry>& entries();
    std::size_t entryRuns() const { return entryRuns_; }
    std::size_t reloads() const { return reloads_; }
    QTimer& settleTimer() { return settleTimer_; }
    // Scrolls the columns sideways to the column edge nearest the leading side.
    void snapColumns();
    QScrollArea* columnsArea() const { return columns_; }

    // `done` follows once the reply is in, also when a newer load's reply is the one shown.
    void reload(bool quiet, std::function<void()> done = {});
    // Follows the board's signal document for as long as the board lives; each change after the
    // first snapshot gives a debounced reload.
    void watchChanges();
    // One quiet reload once `settle` has passed without a newer change; a newer one starts the wait over.
    void debouncedReload();
    void claim();
    void archiveDoneTasks();
    void setOnlyMine(bool on);
    void setLabelFilter(const std::string& labelId);
    void setShowArchive(bool on);
    void setExpandedDone(bool on);

    bool dropTask(const std::string& droppedId, const std::optional<TakenTask>& target, const std::string& columnId);
    void moveTask(const TakenTask& task, const std::string& columnId);
    void stepTask(const TakenTask& task, int offset);
    // The task editor for a new task, for one of the board's tasks, or for a new task in a column.
    void newTask();
    void openTask(const TakenTask& task);
    void newTaskInColumn(const std::string& columnId);
    // What the editors report, applied to the loaded board: a saved or deleted task changes the shown
    // tasks at once; a saved board reloads visibly, a deleted one closes the board.
    void applyTaskResult(const std::optional<TakenTaskResult>& result);
    void applyBoardResult(const std::optional<TakenBoardResult>& result);
    NativeTakenTaskEditor* editor() const;
    // The board editor of the given board with the loaded members (none while nothing is loaded),
    // for its managers.
    void openBoardSettings(const TakenBoard& board);
    NativeTakenBoardEditor* boardEditor() const;
    // The filter menu's symbol: filled while a filter narrows the board.
    std::string filterIcon() const;
    QToolButton* filterButton() const { return filter_; }
    QMenu* boardMenu() const { return boardMenu_; }
    // The header's line: personal or shared with whom, then archived and view-only when so.
    QString boardSummary(const TakenBoard& board) const;

Q_SIGNALS:
    void changed();

private:
    // The signed-in person's id from the overview; empty until one has loaded.
    std::string ownId() const;
    bool applyMove(std::optional<TakenMove> move);
    // Stores the move; a failure puts back `snapshot`, the whole content from before the move.
    void saveMove(const TakenMove& move, TakenBoardContent snapshot);
    void showTaskEditor(std::optional<TakenTask> task, std::optional<std::string> columnId);
    void setContent(std::optional<TakenBoardContent> content);
    void rebuild();
    std::string text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters = {}) const;

    NativeTakenModel& model_;
    std::string boardId_;
    L10n& l10n_;
    std::optional<TakenBoardContent> content_;
    bool loading_ = true;
    bool loadFailed_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    bool onlyMine_ = false;
    std::string labelId_;
    std::optional<QString> hostTerm_;
    std::function<void()> onClose_;
    QString term_;
    bool expandedDone_ = false;
    bool showArchive_ = false;
    bool busy_ = false;
    // Every load takes a number; a reply older than the one shown is not used, whatever its source.
    std::uint64_t loadToken_ = 0;
    std::uint64_t visibleToken_ = 0;
    std::uint64_t shownToken_ = 0;
    NativeTakenModel::SignalStream watch_;
    QTimer settleTimer_;
    QTimer snapTimer_;
    std::size_t reloads_ = 0;

    std::vector<TakenColumnEntry> entries_;
    std::uint64_t contentRevision_ = 0;
    std::optional<std::uint64_t> entriesRevision_;
    // The own id the entries were made for: they are made again when the overview brings another.
    std::string entriesOwnId_;
    std::size_t entryRuns_ = 0;

    QVBoxLayout* header_ = nullptr;
    QWidget* headerBox_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* filter_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    QAction* onlyMineAction_ = nullptr;
    QAction* showArchiveAction_ = nullptr;
    QMenu* labelMenu_ = nullptr;
    QActionGroup* labelChoices_ = nullptr;
    QMenu* boardMenu_ = nullptr;
    QAction* archiveDone_ = nullptr;
    QPushButton* newTask_ = nullptr;
    QScrollArea* columns_ = nullptr;
    TakenBoardSheets sheets_;
    QLineEdit* searchField_ = nullptr;
    QToolButton* manage_ = nullptr;
};

} // namespace Korvane
