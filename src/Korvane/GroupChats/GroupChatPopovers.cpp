// How the group chat's activity and pinned messages popovers are built.

#include "Korvane/GroupChats/GroupChatPopovers.h"

#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Builds two popup frames and places them under the widget that opened them. The activity popover
// is filled once from the catalogue, while the pins popover rebuilds its rows from the model at
// construction and whenever the model signals a change. Unpinning only asks the model; the row
// stays until a later refresh. showPopover sizes, places and shows either one, and hands its
// deletion over to its closing.
QFont scaled(QFont font, double factor, bool bold)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

ActivityPopover::ActivityPopover(const std::string& activity, L10n& l10n, QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName("groupChatActivityPopover");
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto* heading = new QLabel(qt(l10n.text("GROUP_CHAT.ACTIVITY")), this);
    heading->setFont(scaled(font(), 0.85, false));
    heading->setForegroundRole(QPalette::PlaceholderText);
    // The activity is appended to the key, so "x" looks up GROUP_CHAT.ACTIVITY_x for the name and
    // GROUP_CHAT.STEPS_x for the steps.
    auto* name = new QLabel(qt(l10n.text("GROUP_CHAT.ACTIVITY_" + activity)), this);
    name->setFont(scaled(font(), 1.1, true));
    auto* steps = new QLabel(qt(l10n.text("GROUP_CHAT.STEPS_" + activity)), this);
    steps->setWordWrap(true);
    steps->setTextFormat(Qt::PlainText);
    for (auto* label : {heading, name, steps}) layout->addWidget(label);
}

PinsPopover::PinsPopover(GroupChatsModel& model, L10n& l10n, QWidget* parent) : QFrame(parent, Qt::Popup), model_(model), l10n_(l10n)
{
    setObjectName("groupChatPinsPopover");
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* heading = new QLabel(qt(l10n.text("GROUP_CHAT.PINNED")), this);
    heading->setFont(scaled(font(), 1.1, true));
    layout->addWidget(heading);
    // The rows get a layout of their own so that refresh can empty it without touching the heading
    // or the stretch. It must exist before the first refresh.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    layout->addLayout(rows_);
    // Any height beyond what the rows need goes below them, not between them.
    layout->addStretch(1);
    // With this as the receiver, the connection ends when the popover is destroyed; the model
    // itself must outlive the popover.
    connect(&model_, &GroupChatsModel::changed, this, &PinsPopover::refresh);
    refresh();
}

void PinsPopover::refresh()
{
    // takeAt hands the layout item to the caller, hence the delete. The widget goes later, because
    // a refresh can run while the clicked signal of a button in that row is still being delivered.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto& held = model_.conversation();
    if (!held || held->pinned.empty()) {
        auto* none = new QLabel(qt(l10n_.text("GROUP_CHAT.NO_PINS")), this);
        none->setObjectName("groupChatNoPins");
        none->setForegroundRole(QPalette::PlaceholderText);
        rows_->addWidget(none);
        adjustSize();
        return;
    }
    const bool manages = held->isManager && !held->chat.archived;
    for (const auto& message : held->pinned) {
        auto* row = new QWidget(this);
        row->setObjectName("groupChatPinRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Rich text for the bold author, with the message's own line breaks and spaces kept.
        auto* text = new QLabel(QStringLiteral("<span style=\"white-space: pre-wrap\"><b>%1:</b> %2</span>")
                                    .arg(qt(message.author).toHtmlEscaped(), qt(message.text).toHtmlEscaped()),
                                row);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1, Qt::AlignTop);
        if (manages) {
            auto* unpin = new QToolButton(row);
            unpin->setObjectName("groupChatUnpin");
            unpin->setAutoRaise(true);
            unpin->setIcon(symbolIcon("pin.slash"));
            unpin->setToolTip(qt(l10n_.text("GROUP_CHAT.UNPIN")));
            unpin->setAccessibleName(unpin->toolTip());
            unpin->setEnabled(!model_.managing());
            // The message is captured as a copy, since the model's pinned list may be replaced
            // while the button still exists.
            connect(unpin, &QToolButton::clicked, this, [this, message] { model_.setPinned(message); });
            line->addWidget(unpin, 0, Qt::AlignTop);
        }
        rows_->addWidget(row);
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        rows_->addWidget(rule);
    }
    adjustSize();
}

void showPopover(QFrame* popover, QWidget* anchor)
{
    // The popover must be allocated with new, and callers must not use the pointer once it has
    // closed.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // A window does not inherit its parent's layout direction, so it is copied from the anchor.
    popover->setLayoutDirection(anchor->layoutDirection());
    popover->adjustSize();
    const bool rtl = anchor->layoutDirection() == Qt::RightToLeft;
    // Right to left, the right edges line up: a 40 wide anchor and a 380 wide popover give x =
    // -340 relative to the anchor. This needs the size settled by adjustSize above.
    QPoint at = anchor->mapToGlobal(QPoint(rtl ? anchor->width() - popover->width() : 0, anchor->height()));
    if (const auto* screen = anchor->screen()) {
        const auto area = screen->availableGeometry();
        // On an area from 0 to 1919, a 380 wide popover starts at 1539 at most. The inner max
        // keeps the upper bound from falling below the lower one on a narrow screen, which
        // std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover->width())));
    }
    popover->move(at);
    popover->show();
}

} // namespace Korvane
