// The knowledge screen's tasks tab: the tasks overview, or a board opened from it under a back button.

#pragma once

#include "Korvane/Tasks/NativeTakenBadge.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHideEvent;
class QPushButton;
class QShortcut;
class QShowEvent;

namespace Korvane {

class L10n;
class NativeTakenBoardView;
class TasksOverview;

// The tasks tab of the knowledge screen: loads the model when it shows without an overview and
// keeps the window's task badge at the number of open proposals.
// A board opened from the overview replaces it, under a back button (Ctrl+[), until the person
// goes back or leaves the view.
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
