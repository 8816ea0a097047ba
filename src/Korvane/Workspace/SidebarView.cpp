/*
 * Builds the sidebar column and turns what the user does there into calls on the workspace. Rows
 * come from SidebarModel, and a clicked or activated row goes back to it by row number. The
 * offline switch is tied to the workspace in both directions, so either side may change first. The
 * context menu works on a copy of the chat and sends its actions to the workspace's chats;
 * deleting also leaves the page if that chat is still open. The workspace and the translations are
 * held by reference and must outlive the view.
 */
#include "Korvane/Workspace/SidebarView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/SidebarDelegate.h"
#include "Korvane/Workspace/SidebarModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// A plain frame is drawn in the foreground colour, so the Mid role sets the shade of the line and
// follows the palette.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

SidebarView::SidebarView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    setMinimumWidth(220);
    setMaximumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model_ = new SidebarModel(workspace_, l10n_, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("sidebarList"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted.
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // Without tracking, mouse moves reach the list only while a button is down, and a row could
    // not react to the pointer resting on it.
    list_->setMouseTracking(true);
    // The view keeps no selection of its own; a click is handed to the model instead.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This policy makes the list emit customContextMenuRequested, on which showChatMenu depends.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport and the list both stop painting a background, so the column's own shows
    // through.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { model_->activate(index.row()); });
    // Adds the platform's activation key to the mouse click above.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { model_->activate(index.row()); });
    connect(list_, &QWidget::customContextMenuRequested, this, &SidebarView::showChatMenu);
    layout->addWidget(list_, 1);

    layout->addWidget(divider(this));
    auto* offlineRow = new QHBoxLayout;
    offlineRow->setContentsMargins(12, 8, 12, 8);
    offline_ = new QCheckBox(this);
    offline_->setObjectName(QStringLiteral("offlineSwitch"));
    // Set before toggled is connected, so showing the stored state does not write it back.
    offline_->setChecked(workspace_.offlineMode());
    connect(offline_, &QCheckBox::toggled, this, [this](bool on) { workspace_.setOfflineMode(on); });
    // This does not loop: after the user switches on, the workspace reports the change, and
    // setChecked with the value already shown emits no toggled.
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] { offline_->setChecked(workspace_.offlineMode()); });
    offlineRow->addWidget(offline_);
    layout->addLayout(offlineRow);
    layout->addWidget(divider(this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(8);
    profile_ = new QToolButton(this);
    profile_->setObjectName(QStringLiteral("profileMenu"));
    profile_->setAutoRaise(true);
    profile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // An account without a display name is shown by its email address.
    profile_->setText(QString::fromStdString(workspace_.context().displayName.empty() ? workspace_.context().email
                                                                                      : workspace_.context().displayName));
    help_ = new QToolButton(this);
    help_->setObjectName(QStringLiteral("helpMenu"));
    help_->setAutoRaise(true);
    help_->setText(QStringLiteral("?"));
    bar->addWidget(profile_);
    bar->addStretch(1);
    bar->addWidget(help_);
    layout->addLayout(bar);

    connect(&l10n_, &L10n::changed, this, &SidebarView::retranslate);
    // Sets the first text too, so the label is written in one place.
    retranslate();
}

void SidebarView::retranslate()
{
    offline_->setText(QString::fromStdString(l10n_.text("OFFLINE_MODE.TOGGLE")));
}

// For a scroll area the position is in viewport coordinates, which suits indexAt directly and is
// why the menu is placed through the viewport at the end.
void SidebarView::showChatMenu(const QPoint& position)
{
    const auto index = list_->indexAt(position);
    // Over empty space the index is invalid and its row is -1, so the model is also asked for that
    // row; no chat means no menu.
    const auto* found = model_->chat(index.row());
    if (!found) return;
    // Copied because the menu and its dialogs run their own event loops, in which the model may
    // change and leave the pointer dangling.
    const auto chat = *found;
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    QMenu menu(this);
    menu.addAction(text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE"), this, [this, chat, text] {
        bool accepted = false;
        const auto title = QInputDialog::getText(this, text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE"), {}, QLineEdit::Normal,
                                                 QString::fromStdString(chat.titel), &accepted);
        if (accepted) workspace_.chats().rename(chat, title.toStdString());
    });
    // An offline chat can only be renamed and deleted from here.
    if (!chat.offline) {
        // Label and action use the same copied flag: a pinned chat reads as unpin and sends false,
        // even if it changed while the menu was open.
        menu.addAction(text(chat.pinned ? "DESKTOP_PROJECTS.HISTORY.UNPIN" : "DESKTOP_PROJECTS.HISTORY.PIN"), this,
                       [this, chat] { workspace_.chats().setPinned(chat, !chat.pinned); });
        menu.addAction(text("DESKTOP_PROJECTS.HISTORY.ARCHIVE"), this, [this, chat] { workspace_.chats().setFlags(chat, true); });
    }
    menu.addSeparator();
    menu.addAction(text("COMMON.DELETE"), this, [this, chat, text] {
        // Cancel is the default button, so pressing Return without reading deletes nothing.
        const auto answer = QMessageBox::question(
            this, text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE"),
            QString::fromStdString(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE", {{"title", chat.titel}})),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) return;
        // The removal may report back after the view is gone, so its callback holds a guarded
        // pointer instead of this.
        const QPointer<SidebarView> guard(this);
        // Whether or not it succeeded, the deleted chat is no longer the open page.
        workspace_.chats().remove(chat, [guard, id = chat.id](auto) {
            // Compared when the callback runs, not when the user confirmed: someone who has moved
            // to another page meanwhile stays there.
            if (guard && guard->workspace_.destination() == Destination::chat(id))
                guard->workspace_.setDestination({Destination::Kind::start, {}});
        });
    });
    menu.exec(list_->viewport()->mapToGlobal(position));
}

} // namespace Korvane
