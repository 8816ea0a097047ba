// The tasks overview, and the knowledge screen's tasks pane that holds it or an open board.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QMenu;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace Korvane {

class L10n;
class NativeTakenBoardEditor;
class NativeTakenBoardView;
class NativeTakenTaskEditor;

// The list the tasks pane shows: introduction, load status, proposals, the user's boards, their
// open tasks by deadline (and, on request, the done ones) and a new-task button. Drawn from the
// model; the deadline sections are derived once per change of the overview, search or day.
class TasksOverview : public QWidget {
    Q_OBJECT

public:
    TasksOverview(NativeTakenModel& model, L10n& l10n, QWidget* parent = nullptr);

    void setSearch(const QString& search);
    const std::vector<TakenDeadlineSection>& sections();
    // How often the sections were derived, for the test that they are not derived per draw.
    std::size_t sectionRuns() const { return sectionRuns_; }
    QPushButton* newTaskButton() const { return newTask_; }
    QCheckBox* showDoneToggle() const { return showDone_; }
    // The open task editor, if any.
    NativeTakenTaskEditor* editor() const;

    void newTask();
    // The board editor for a new board; the board opens once saved.
    void newBoard();
    NativeTakenBoardEditor* boardEditor() const;
    QPushButton* newBoardButton() const { return newBoard_; }
    void openTask(const TakenTask& task);
    // Ticks the task done or open again at once; a refused save puts it back.
    void toggleDone(const TakenTask& task);
    // As when first shown: done tasks hidden, no editor open.
    void startAfresh();
    // The board editor on a board of the list, once its members are known.
    void manageBoard(const TakenBoard& board);
    // The rows' context menus: open and manage a board; edit a task or open its board.
    std::unique_ptr<QMenu> boardMenu(const TakenBoard& board);
    std::unique_ptr<QMenu> taskMenu(const TakenTask& task);

Q_SIGNALS:
    // A board row asks for its board; the board screen answers it.
    void openBoardRequested(const TakenBoard& board);

private:
    void rebuild();
    void addBoardRow(const TakenBoard& board);
    // Content (a board's or column's name) laid out for the interface's direction.
    QString mirrored(const std::string& content) const;
    void addTaskRow(const TakenTask& task);
    void addHeader(const QString& title, std::optional<QColor> colour = std::nullopt);
    void addMuted(const QString& text);
    void presentEditor(TakenTaskContext context);
    void presentBoardEditor(TakenBoardContext context);

    NativeTakenModel& model_;
    L10n& l10n_;
    QString search_;
    QPushButton* newTask_ = nullptr;
    QPushButton* newBoard_ = nullptr;
    QPointer<NativeTakenBoardEditor> boardEditor_;
    QCheckBox* showDone_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPointer<NativeTakenTaskEditor> editor_;
    // The derived sections and what they were derived from.
    std::vector<TakenDeadlineSection> sections_;
    std::optional<std::uint64_t> sectionsRevision_;
    QString sectionsSearch_;
    std::string sectionsDay_;
    std::size_t sectionRuns_ = 0;
    bool showingDone_ = false;
};

// The tasks tab of the knowledge screen: loads the model when it shows without an overview and
// keeps the window's task badge at the number of open proposals.
// A board opened from the overview replaces it, under a back button (Ctrl+[ or Alt+Left), until
// the person goes back or leaves the view.
class KnowledgeTasksPane : public QWidget {
    Q_OBJECT

public:
    KnowledgeTasksPane(NativeTakenModel& model, NativeTakenBadge* badge, L10n& l10n, QWidget* parent = nullptr);
    TasksOverview* overview() const { return overview_; }
    NativeTakenBoardView* board() const;
    void setSearch(const QString& search);
    void setBadge(NativeTakenBadge* badge);
    void openBoard(const std::string& boardId);
    // Back to the overview, which reloads to show what the board changed.
    void closeBoard();
    QPushButton* backButton() const { return back_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncBadge();
    void retranslate();
    bool dropBoard();

    NativeTakenModel& model_;
    L10n& l10n_;
    QPointer<NativeTakenBadge> badge_;
    TasksOverview* overview_ = nullptr;
    QWidget* backRow_ = nullptr;
    QPushButton* back_ = nullptr;
    std::vector<QShortcut*> backKeys_;
    QPointer<NativeTakenBoardView> board_;
    QString search_;
    std::optional<std::size_t> proposals_;
};

} // namespace Korvane
