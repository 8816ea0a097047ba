// How the tasks tab loads the overview, swaps a board in and out of it and keeps the task badge in step.

#include "Korvane/Tasks/KnowledgeTasksPane.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/NativeTakenBoardView.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Korvane {

KnowledgeTasksPane::KnowledgeTasksPane(NativeTakenModel& model, NativeTakenBadge* badge, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), badge_(badge)
{
    setObjectName(QStringLiteral("knowledgeTasksPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    backRow_ = new QWidget(this);
    auto* backLayout = new QHBoxLayout(backRow_);
    backLayout->setContentsMargins(16, 10, 16, 0);
    back_ = new QPushButton(backRow_);
    back_->setObjectName(QStringLiteral("takenBoardBack"));
    back_->setFlat(true);
    connect(back_, &QPushButton::clicked, this, &KnowledgeTasksPane::closeBoard);
    backLayout->addWidget(back_);
    backLayout->addStretch(1);
    backRow_->hide();
    layout->addWidget(backRow_);
    // Ctrl+[ goes back from anywhere in the window, as the button's own key would, only while a
    // board is shown.
    for (const auto& keys : {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, &KnowledgeTasksPane::closeBoard);
        backKeys_.push_back(shortcut);
    }
    retranslate();
    connect(&l10n_, &L10n::changed, this, &KnowledgeTasksPane::retranslate);
    overview_ = new TasksOverview(model_, l10n, this);
    layout->addWidget(overview_);
    connect(overview_, &TasksOverview::openBoardRequested, this, [this](const TakenBoard& board) { openBoard(board.id); });
    connect(&model_, &NativeTakenModel::changed, this, [this] {
        const auto count = model_.overview() ? std::optional(model_.overview()->proposals.size()) : std::nullopt;
        if (count == proposals_) return;
        proposals_ = count;
        // Away from the tasks tab the badge counts new assignments too; showing the tab again syncs it.
        if (isVisible()) syncBadge();
    });
}

void KnowledgeTasksPane::retranslate()
{
    back_->setText(qt(l10n_.text("KENNISBANK.VIEWS.TAKEN")));
    back_->setIcon(symbolIcon(QGuiApplication::layoutDirection() == Qt::RightToLeft ? "chevron.right" : "chevron.left"));
}

void KnowledgeTasksPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the tasks view: it comes back as the overview, started afresh, with the data it had.
    // Not in the middle of the hide itself, which may be the window's teardown.
    if (event->spontaneous()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) return;
            dropBoard();
            overview_->startAfresh();
        },
        Qt::QueuedConnection);
}

void KnowledgeTasksPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_.overview() && !model_.loading()) model_.load();
    syncBadge();
}

void KnowledgeTasksPane::setSearch(const QString& search)
{
    search_ = search;
    overview_->setSearch(search);
    if (board_) board_->setHostTerm(search);
}

NativeTakenBoardView* KnowledgeTasksPane::board() const { return board_.data(); }

void KnowledgeTasksPane::openBoard(const std::string& boardId)
{
    closeBoard();
    // Queued: the board closes from inside its own editor's report.
    const auto back = [guard = QPointer<KnowledgeTasksPane>(this)] {
        if (guard) QMetaObject::invokeMethod(guard.data(), &KnowledgeTasksPane::closeBoard, Qt::QueuedConnection);
    };
    auto* board = new NativeTakenBoardView(model_, boardId, l10n_, search_, back, this);
    board_ = board;
    static_cast<QVBoxLayout*>(layout())->addWidget(board);
    overview_->hide();
    backRow_->show();
    for (auto* shortcut : backKeys_) shortcut->setEnabled(true);
    board->setFocus();
}

bool KnowledgeTasksPane::dropBoard()
{
    if (!board_) return false;
    board_->hide();
    board_->deleteLater();
    board_ = nullptr;
    backRow_->hide();
    for (auto* shortcut : backKeys_) shortcut->setEnabled(false);
    overview_->show();
    return true;
}

void KnowledgeTasksPane::closeBoard()
{
    if (!dropBoard()) return;
    overview_->startAfresh();
    // The overview shows what the board changed.
    model_.load();
}

void KnowledgeTasksPane::setBadge(NativeTakenBadge* badge)
{
    badge_ = badge;
    if (isVisible()) syncBadge();
}

void KnowledgeTasksPane::syncBadge()
{
    // While the tab shows the badge counts the open proposals: loading the overview reports the
    // new assignments as seen.
    if (!badge_ || !model_.overview()) return;
    badge_->setCount(static_cast<int>(model_.overview()->proposals.size()));
}

} // namespace Korvane
