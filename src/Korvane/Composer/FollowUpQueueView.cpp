// How the box of a chat's queued prompts lists them and lets each be sent, edited, moved or removed.

#include "Korvane/Composer/FollowUpQueueView.h"

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// A borderless button showing only its symbol; its text is the tooltip.
QToolButton* rowButton(std::string_view symbol, const QString& tooltip, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    // The symbol alone is visible, so the same words also serve as the name a screen reader gives.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

// Escape in the field cancels the edit; Return confirms it through the field's own signal.
class DraftField : public QLineEdit {
public:
    std::function<void()> onEscape;
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The key stops here and does not reach the dialog or window around the field. The handler
        // rebuilds the rows and gives this field up for deletion, so nothing may follow the call.
        if (event->key() == Qt::Key_Escape && onEscape) return onEscape();
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// Builds the frame and header once; the rows, the header's texts and the visibility come from
// rebuild, which runs here, on each change of this chat's queue, when the running state flips and
// around an edit. The queue is held by reference and must outlive the view.
FollowUpQueueView::FollowUpQueueView(FollowUpQueue& queue, std::string chatId, std::function<std::string(std::string_view)> text,
                                     QWidget* parent, std::function<std::string(std::string_view, std::int64_t)> countText)
    : QFrame(parent), queue_(queue), chatId_(std::move(chatId)), text_(std::move(text)), countText_(std::move(countText))
{
    setObjectName(QStringLiteral("followUpQueue"));
    // The selector names this frame, so the rounded background is not repeated on the labels and
    // fields inside it.
    setStyleSheet(QStringLiteral("#followUpQueue { border-radius: 10px; background: rgba(128, 128, 128, 40); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    icon_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    // The whole box, header, rows and edit field, is in the callout size: each of its texts takes it
    // itself, since a font set on the frame alone does not reach them.
    auto bold = calloutFont(title_->font());
    bold.setBold(true);
    title_->setFont(bold);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("state"));
    state_->setFont(calloutFont(state_->font()));
    state_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(icon_);
    header->addWidget(title_);
    header->addWidget(state_, 1);
    column->addLayout(header);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    column->addLayout(rows_);
    connect(&queue_, &FollowUpQueue::changed, this, [this](const QString& chat) {
        // The signal covers the queues of all chats. Skipping the others keeps a change elsewhere
        // from replacing the field being edited here.
        if (chat.toStdString() == chatId_) rebuild();
    });
    rebuild();
}

QString FollowUpQueueView::text(std::string_view key) const
{
    // Without a lookup function the key itself is shown.
    return QString::fromStdString(text_ ? text_(key) : std::string(key));
}

void FollowUpQueueView::setRunning(bool running)
{
    // Called after every event of a live run: rebuilding for nothing would replace the field being
    // edited and drop its focus while the person types.
    if (running == running_) return;
    running_ = running;
    rebuild();
}

void FollowUpQueueView::startEditing(const QUuid& id)
{
    for (const auto& item : queue_.items(chatId_))
        if (item.id == id) draft_ = QString::fromStdString(item.text);
    editing_ = id;
    rebuild();
}

void FollowUpQueueView::confirmEditing(const QString& draft)
{
    // Without an edit in progress there is no id to update, so a late or repeated confirmation
    // does nothing.
    if (!editing_) return;
    const auto id = *editing_;
    // Cleared before the update: if the queue then emits changed, the rebuild it triggers already
    // shows a plain label in place of the field.
    editing_.reset();
    queue_.update(id, draft.toStdString(), chatId_);
    // Closes the field even when the update brings no change signal.
    rebuild();
}

void FollowUpQueueView::cancelEditing()
{
    // The queue is left alone, so the label comes back with the old text.
    editing_.reset();
    rebuild();
}

// Throws the old rows away and makes new ones from the queue, the running flag and the edit state.
// Whatever must survive a rebuild therefore has to live in a member, as the typed draft does.
void FollowUpQueueView::rebuild()
{
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop, since the rebuild is often started by a button or
            // field within one of these rows.
            widget->deleteLater();
        }
        delete item;
    }
    const auto& items = queue_.items(chatId_);
    setVisible(!items.empty());
    // The box is hidden by now, so the header may keep its old texts until there are items again.
    if (items.empty()) return;
    // A run in progress outranks a pause: the header then shows the clock and the hint, and the
    // paused look returns once the run ends.
    const auto paused = !running_ && queue_.isPaused(chatId_);
    showSymbol(icon_, paused ? "pause.circle" : "clock.arrow.circlepath", 16);
    const auto count = static_cast<std::int64_t>(items.size());
    // With three prompts, countText_ gets the key and 3 and picks the plural form; without it
    // "{{count}}" in the text becomes "3".
    title_->setText(countText_ ? QString::fromStdString(countText_("FOLLOW_UP_QUEUE.TITLE", count))
                               : text("FOLLOW_UP_QUEUE.TITLE").replace(QStringLiteral("{{count}}"), QString::number(count)));
    state_->setText(text(running_ ? "FOLLOW_UP_QUEUE.HINT" : paused ? "FOLLOW_UP_QUEUE.PAUSED" : "FOLLOW_UP_QUEUE.IDLE"));

    for (std::size_t index = 0; index < items.size(); ++index) {
        // A copy, because the handlers below run later, when the queue's own list may have
        // changed.
        const auto item = items[index];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("followUpRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // An empty editing_ equals no id, so outside an edit each row gets a label.
        if (editing_ == item.id) {
            auto* field = new DraftField(draft_, row);
            field->setObjectName(QStringLiteral("draft"));
            field->setFont(calloutFont(field->font()));
            field->setPlaceholderText(text("FOLLOW_UP_QUEUE.EDIT_LABEL"));
            // Keeps what is typed outside the field, so that a rebuild in mid-edit, such as after
            // another prompt is removed, makes the new field with the same text.
            connect(field, &QLineEdit::textChanged, this, [this](const QString& draft) { draft_ = draft; });
            connect(field, &QLineEdit::returnPressed, this, [this, field] { confirmEditing(field->text()); });
            field->onEscape = [this] { cancelEditing(); };
            layout->addWidget(field, 1);
        } else {
            const auto full = QString::fromStdString(item.text);
            auto* label = new OneLineLabel(row);
            label->setFullText(full);
            label->setObjectName(QStringLiteral("prompt"));
            label->setFont(calloutFont(label->font()));
            label->setToolTip(plainToolTip(full));
            layout->addWidget(label, 1);
        }
        // Sending at once is offered only between runs; setRunning rebuilds the rows, so the
        // button comes and goes with the run.
        if (!running_) {
            auto* send = rowButton("paperplane", text("FOLLOW_UP_QUEUE.SEND_NOW"), "sendNow", row);
            connect(send, &QToolButton::clicked, this, [this, item] { queue_.sendNow(item, chatId_); });
            layout->addWidget(send);
        }
        auto* edit = rowButton("pencil", text("FOLLOW_UP_QUEUE.EDIT"), "edit", row);
        connect(edit, &QToolButton::clicked, this, [this, id = item.id] { startEditing(id); });
        layout->addWidget(edit);
        if (items.size() >= 2) {
            auto* up = rowButton("arrow.up", text("FOLLOW_UP_QUEUE.MOVE_UP"), "moveUp", row);
            // The ends of the list cannot move outward. With three prompts, index 0 has no way up,
            // and index 2 no way down, since 2 + 1 is not below 3.
            up->setEnabled(index > 0);
            // The position is not captured: the move goes by id, with -1 for one place up and 1
            // for one place down.
            connect(up, &QToolButton::clicked, this, [this, id = item.id] { queue_.move(id, -1, chatId_); });
            auto* down = rowButton("arrow.down", text("FOLLOW_UP_QUEUE.MOVE_DOWN"), "moveDown", row);
            down->setEnabled(index + 1 < items.size());
            connect(down, &QToolButton::clicked, this, [this, id = item.id] { queue_.move(id, 1, chatId_); });
            layout->addWidget(up);
            layout->addWidget(down);
        }
        auto* remove = rowButton("xmark", text("FOLLOW_UP_QUEUE.REMOVE"), "remove", row);
        connect(remove, &QToolButton::clicked, this, [this, id = item.id] { queue_.remove(id, chatId_); });
        layout->addWidget(remove);
        rows_->addWidget(row);
    }
}

} // namespace Korvane
