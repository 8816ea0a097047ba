// How the pupil history sheet lists the chats, fetches the chosen one's messages and shows its state.

#include "Korvane/Groups/StudentHistorySheet.h"

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Groups/GroupDetailDivider.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/TextLines.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace Korvane {

// Shows a list of chats beside the messages of the chosen one. loadChats finds the account if
// needed and passes the result to showChats, which fills the list, selects the first row and
// starts loadMessages. A later choice in the list starts loadMessages too; its reply goes through
// showMessages, which clears the old conversation, to buildVisibleMessages, which adds messages
// page by page as the view scrolls. Replies arrive through callbacks that hold a guarded pointer,
// since the sheet may be gone by then, and settled tells listeners that a step has finished.
StudentHistorySheet::StudentHistorySheet(GroupDetailModel& model, HistoryTarget target, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)), l10n_(l10n)
{
    setObjectName("studentHistory");
    setWindowTitle(qt(target_.name));
    resize(860, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    chats_ = new QListWidget(this);
    chats_->setObjectName("historyChats");
    chats_->setFixedWidth(240);
    chats_->setFrameShape(QFrame::NoFrame);
    chats_->setWordWrap(true);
    connect(chats_, &QListWidget::currentRowChanged, this, &StudentHistorySheet::loadMessages);
    // The state lies over the list in the same cell, so it always covers it.
    auto* listCell = new QGridLayout;
    listCell->addWidget(chats_, 0, 0);
    body->addLayout(listCell);
    busy_ = new QProgressBar(this);
    busy_->setObjectName("historyLoading");
    // A range of 0 to 0 makes the bar show activity without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    listCell->addWidget(busy_, 0, 0, Qt::AlignCenter);
    state_ = new QLabel(this);
    state_->setFixedWidth(240);
    // Hidden at first because loading_ starts as true and the progress bar has the cell until
    // showChats calls listOverlay.
    state_->hide();
    listCell->addWidget(state_, 0, 0);
    state_->setObjectName("historyState");
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    state_->setForegroundRole(QPalette::PlaceholderText);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    body->addWidget(line);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    conversation_ = scroll;
    scroll->setObjectName("historyConversation");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(16, 16, 16, 16);
    rows_->setSpacing(16);
    // This stretch stays the last entry of rows_ for the sheet's whole life: it keeps short
    // conversations at the top, messageItem inserts in front of it and showMessages leaves it in
    // place.
    rows_->addStretch(1);
    scroll->setWidget(content);
    // Each new page changes the range, so a page that does not fill the view asks for the next.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &StudentHistorySheet::buildVisibleMessages);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &StudentHistorySheet::buildVisibleMessages);
    right->addWidget(scroll, 1);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);
    layout->addWidget(divider(this));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    auto* name = new QLabel(qt(target_.name), this);
    auto bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    bar->addWidget(name);
    bar->addStretch(1);
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close->setObjectName("closeHistory");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);
    layout->addLayout(bar);
    placeState();

    loadChats();
}

void StudentHistorySheet::loadChats()
{
    // Shared by both paths below, the known account and the one found by lookup. The guard is
    // tested on entry and again in the reply, because the sheet can be destroyed between the two.
    const auto listChats = [guard = QPointer(this)](const std::string& accountId) {
        if (!guard) return;
        guard->model_.pupilChats(accountId, [guard](std::expected<std::vector<GroupDetailModel::ChatSummary>, CloudBackend::BackendError> chats) {
            if (!guard) return;
            if (chats) guard->showChats(std::move(*chats));
            else guard->showChats(std::unexpected(userMessage(chats.error())));
        });
    };
    // An account that is present but empty is treated like a missing one, so the lookup by pupil
    // still runs.
    const auto account = target_.accountID.value_or(std::string());
    // A target with neither an account nor a pupil asks for the empty account's chats and shows the answer.
    if (!account.empty() || !target_.student) return listChats(account);
    model_.findAccountID(*target_.student, [guard = QPointer(this), listChats](std::expected<std::string, GroupDetailModel::HistoryError> found) {
        if (!guard) return;
        if (found) return listChats(*found);
        // The history's own failure says itself; anything else as userMessage words it.
        guard->showChats(std::unexpected(std::visit(
            [](const auto& failure) {
                if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, GroupDetailModel::HistoryFailure>)
                    return failure.errorDescription;
                else
                    return userMessage(failure);
            },
            found.error())));
    });
}

void StudentHistorySheet::showChats(std::expected<std::vector<GroupDetailModel::ChatSummary>, std::string> result)
{
    loading_ = false;
    if (!result) {
        listError_ = result.error();
        listOverlay();
        Q_EMIT settled();
        return;
    }
    listError_.reset();
    // Blocks currentRowChanged while the list is filled and the first row is set. Without it
    // setCurrentRow could start a fetch of its own besides the loadMessages call below.
    const QSignalBlocker quiet(chats_);
    for (const auto& chat : *result) {
        auto* item = new QListWidgetItem(chats_);
        // loadMessages reads the chat's identifier back from this role.
        item->setData(Qt::UserRole, qt(chat.id));
        auto [row, spoken] = chatRow(chat);
        // The item has no text of its own, since a widget draws the row, so a screen reader needs
        // the text given here.
        item->setData(Qt::AccessibleTextRole, spoken);
        // heightForWidth answers -1 when a layout's height does not depend on its width; the size
        // hint is the fallback for that case.
        item->setSizeHint(QSize(chatRowWidth, row->heightForWidth(chatRowWidth) > 0 ? row->heightForWidth(chatRowWidth) : row->sizeHint().height()));
        chats_->setItemWidget(item, row);
    }
    listOverlay();
    // With no chats there is no message fetch to wait for, so settled is emitted here; otherwise
    // it follows the first chat's messages.
    if (result->empty()) {
        Q_EMIT settled();
        return;
    }
    chats_->setCurrentRow(0);
    loadMessages();

}

StudentHistorySheet::ChatRow StudentHistorySheet::chatRow(const GroupDetailModel::ChatSummary& chat)
{
    // The 12 are the column's left and right margins of 6 each, so a title is measured against 224
    // - 12 = 212, the width its label really gets.
    constexpr int titleWidth = chatRowWidth - 12;
    auto* row = new QWidget(chats_);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);
    auto* title = new QLabel(row);
    title->setObjectName("historyChatTitle");
    title->setWordWrap(true);
    title->setText(titleText(chat.title.empty() ? qt(l10n_.text("CHAT.NEW_CHAT")) : qt(chat.title), title->font(), titleWidth));
    column->addWidget(title);
    // Takes the shortened text from the label, so what is spoken matches what is shown. The date
    // is added after a comma when the chat has one.
    auto spoken = title->text();
    if (chat.created) {
        // An abbreviated date and a short time, as the desktop's region writes them.
        auto* created = captionLabel(createdText(*chat.created), row, 0.85);
        created->setObjectName("historyChatDate");
        column->addWidget(created);
        spoken += QStringLiteral(", ") + created->text();
    }
    return {row, spoken};
}

QString StudentHistorySheet::titleText(const QString& title, const QFont& font, int width)
{
    // Each entry is the position in the title where a wrapped line begins, so starts[1] is the
    // first character of the second line.
    const auto starts = wrappedLineStarts(title, font, width, 2);
    if (starts.size() <= 2) return title;
    // The first line is kept as it is and all that follows is squeezed into one. simplified turns
    // line breaks into spaces, as a break left in the remainder could push the label to a third
    // line.
    return title.left(starts[1]) + QFontMetrics(font).elidedText(title.mid(starts[1]).simplified(), Qt::ElideRight, width);
}

QString StudentHistorySheet::createdText(std::chrono::system_clock::time_point created)
{
    return QString::fromStdString(localDateFields(created, "yMMMdjmm", QLocale::system().bcp47Name().toStdString()));
}

void StudentHistorySheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeState();
}

void StudentHistorySheet::listOverlay()
{
    // The order of the cases matters: progress hides any text, a failure comes before the empty
    // title, and that title shows just when the list has no rows.
    busy_->setVisible(loading_);
    if (loading_) {
        state_->hide();
        return;
    }
    if (listError_) {
        state_->setText(qt(*listError_));
        state_->setForegroundRole(QPalette::WindowText);
        Appearance::showInTone(state_, Appearance::Tone::error);
        state_->setContentsMargins(8, 8, 8, 8);
        state_->show();
        return;
    }
    state_->setText(qt(l10n_.text("HISTORY.NO_CHATS.TITLE")));
    state_->setVisible(chats_->count() == 0);
}

void StudentHistorySheet::placeState()
{
    // Both widgets share the grid cell with the list, so their place in the stacking order decides
    // what is seen. The progress bar is raised last and ends on top.
    state_->raise();
    busy_->raise();
}

void StudentHistorySheet::loadMessages()
{
    // Choosing one chat takes number 1 and the next takes 2. If the first reply comes late it
    // finds 2 instead of its own 1 and is dropped, without emitting settled. The number also rises
    // when no row is chosen, so a running fetch cannot fill a conversation that was just cleared.
    const auto generation = ++generation_;
    auto* item = chats_->currentItem();
    if (!item) {
        messages_.clear();
        showMessages();
        return;
    }
    // The previous conversation stays on screen until the reply arrives, because messages_ is not
    // cleared here.
    model_.pupilMessages(item->data(Qt::UserRole).toString().toStdString(),
                         [guard = QPointer(this), generation](std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError> messages) {
                             if (!guard || guard->generation_ != generation) return;
                             // A failed fetch shows an empty conversation and says nothing.
                             guard->messages_ = messages ? std::move(*messages) : std::vector<NativeChatMessage>{};
                             guard->showMessages();
                             Q_EMIT guard->settled();
                         });
}

void StudentHistorySheet::showMessages()
{
    // Stops at one entry, the trailing stretch.
    while (rows_->count() > 1) {
        auto* entry = rows_->takeAt(0);
        if (auto* widget = entry->widget()) widget->deleteLater();
        // A prompt sits in a nested row layout. Deleting a layout does not delete the widgets it
        // arranged, so the bubble is taken out and deleted separately.
        if (auto* inner = entry->layout()) {
            while (auto* child = inner->takeAt(0)) {
                if (auto* widget = child->widget()) widget->deleteLater();
                delete child;
            }
        }
        delete entry;
    }
    // Must be reset before the scroll bar moves: setValue can emit valueChanged, which enters
    // buildVisibleMessages at once and would otherwise compare the old count with the new
    // messages.
    builtMessages_ = 0;
    conversation_->verticalScrollBar()->setValue(0);
    buildVisibleMessages();
}

void StudentHistorySheet::buildVisibleMessages()
{
    // A long chat is built a page at a time, as its end comes into view: every message arrives at
    // once, but each answer's rendered view is costly.
    const auto* bar = conversation_->verticalScrollBar();
    if (builtMessages_ >= messages_.size()) return;
    // The first page is built unconditionally, and so is the next one while there is nothing to
    // scroll. After that a page is added within one view height of the end: with a maximum of 2000
    // and a viewport of 500, from position 1500 on.
    if (builtMessages_ > 0 && bar->maximum() > 0 && bar->value() < bar->maximum() - conversation_->viewport()->height()) return;
    // With 20 messages and pages of 8, the count goes to 8, 16 and then 20.
    const auto end = std::min(messages_.size(), builtMessages_ + messagePage);
    for (; builtMessages_ < end; ++builtMessages_) messageItem(messages_[builtMessages_]);
}

void StudentHistorySheet::messageItem(const NativeChatMessage& message)
{
    if (!message.prompt.empty()) {
        auto* row = new QHBoxLayout;
        // The bubble's width is capped below, so the space it cannot use falls to this stretch and
        // moves the bubble to the trailing side.
        row->addStretch(0);
        auto* bubble = new QLabel(qt(message.prompt));
        bubble->setObjectName("historyPrompt");
        bubble->setWordWrap(true);
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bubble->setStyleSheet(QStringLiteral("QLabel { background: palette(alternate-base); border-radius: 10px; padding: 10px; }"));
        // The bubble grows to its widest line plus padding, and a longer prompt wraps at the column's
        // width: a wrapping label would otherwise settle on a narrow width of its own.
        int widest = 0;
        for (const auto& line : bubble->text().split(QLatin1Char('\n')))
            widest = std::max(widest, bubble->fontMetrics().horizontalAdvance(line));
        // The style sheet pads 10 on each side, which makes 20, and 4 more are left to spare: a
        // widest line of 180 allows a bubble of 204.
        bubble->setMaximumWidth(widest + 24);
        row->addWidget(bubble, 1);
        rows_->insertLayout(rows_->count() - 1, row);
    }
    // Added for every message, even one with an empty response, so a message without a prompt
    // still has an entry.
    auto* response = new MarkdownView;
    response->setObjectName("historyResponse");
    response->setSource(qt(message.response));
    // The index just before the trailing stretch, which places the answer below the prompt
    // inserted above.
    rows_->insertWidget(rows_->count() - 1, response);
}

} // namespace Korvane
