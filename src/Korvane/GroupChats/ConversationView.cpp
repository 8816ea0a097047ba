// How the open group chat is laid out: its banners, messages, reply bar and composer.

#include "Korvane/GroupChats/ConversationView.h"

#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/MessageBubble.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <string>

namespace Korvane {
namespace {

const char* const bannerMarker = "groupChatBanner";

// A banner is one element for assistive technology: its text is its name, its parts are not read
// apart. As a status bar it is a live region, so a change of its text is read out as it happens.
class BannerAccessible final : public QAccessibleWidget {
public:
    explicit BannerAccessible(QWidget* banner) : QAccessibleWidget(banner, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const auto* label = widget()->findChild<QLabel*>(QStringLiteral("groupChatBannerText"));
        return label ? label->text() : QString();
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* bannerFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->property(bannerMarker).toBool() ? new BannerAccessible(widget) : nullptr;
}

// A one-line banner: an indicator, the text in the callout size, and room after it.
QFrame* banner(QWidget* parent, const char* name, QLabel*& icon, QLabel*& label)
{
    static const bool installed = (QAccessible::installFactory(bannerFactory), true);
    (void)installed;
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty(bannerMarker, true);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::AlternateBase);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    icon = new QLabel(frame);
    icon->setObjectName(QStringLiteral("groupChatBannerSymbol"));
    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("groupChatBannerText"));
    label->setFont(calloutFont(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    row->addWidget(icon);
    row->addWidget(label, 1);
    return frame;
}

// A banner's new text, read out by assistive technology when it differs from the old one.
void setBannerText(QFrame& banner, QLabel& label, const QString& text)
{
    if (label.text() == text) return;
    label.setText(text);
    QAccessibleEvent changed(&banner, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// The message field's ground: a rounded field in the text background colour, outlined one pixel
// inside its edge in the separator colour, 6 around the field it holds.
class MessageFieldGround final : public QWidget {
public:
    explicit MessageFieldGround(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(shape, 10, 10);
    }
};

} // namespace

ConversationView::ConversationView(GroupChatsModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupChatConversation");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel* archivedIcon = nullptr;
    QLabel* archivedText = nullptr;
    archivedBanner_ = banner(this, "groupChatArchivedBanner", archivedIcon, archivedText);
    showSymbol(archivedIcon, "archivebox", 16, QPalette::PlaceholderText);
    setBannerText(*archivedBanner_, *archivedText, text("GROUP_CHAT.ARCHIVED"));
    layout->addWidget(archivedBanner_);

    older_ = new QPushButton(symbolIcon("clock.arrow.circlepath"), text("GROUP_CHAT.OLDER"), this);
    older_->setObjectName("groupChatOlder");
    older_->setFlat(true);
    older_->setCursor(Qt::PointingHandCursor);
    older_->setForegroundRole(QPalette::Link);
    connect(older_, &QPushButton::clicked, this, [this] { model_.loadOlder(); });
    // While a page loads, the button's label is a small spinner; the button stays pressable.
    auto* olderLabel = new QHBoxLayout(older_);
    olderLabel->setContentsMargins(0, 0, 0, 0);
    olderSpinner_ = new QProgressBar(older_);
    olderSpinner_->setObjectName("groupChatOlderLoading");
    olderSpinner_->setRange(0, 0);
    olderSpinner_->setTextVisible(false);
    olderSpinner_->setFixedSize(28, 8);
    olderSpinner_->hide();
    olderLabel->addWidget(olderSpinner_, 0, Qt::AlignCenter);

    empty_ = new QLabel(text("GROUP_CHAT.EMPTY"), this);
    empty_->setObjectName("groupChatEmpty");
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setContentsMargins(16, 0, 16, 0);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

    rows_ = new GroupChatMessageRows(this);
    list_ = new QListView(this);
    exposeActivatableRows(*list_);
    list_->setObjectName("groupChatMessages");
    list_->setAccessibleName(text("GROUP_CHAT.MESSAGES"));
    list_->setModel(rows_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setWordWrap(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setSpacing(0);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    delegate_ = new MessageBubble(*rows_, list_);
    delegate_->text = [this](std::string_view key) { return text(key); };
    list_->setItemDelegate(delegate_);
    delegate_->reply = [this](const GroupChatMessage& message) { model_.setReplyTo(message); };
    delegate_->pin = [this](const GroupChatMessage& message) { model_.setPinned(message); };
    delegate_->showQuestion = [this](const GroupChatMessage& message) { Q_EMIT questionRequested(message); };
    // Assistive technology replies through the row's named action, as the bubble's button does.
    connect(rows_, &GroupChatMessageRows::actionRequested, this, [this](int row, const QString& name) {
        if (delegate_->archived) return;
        if (name == text("GROUP_CHAT.REPLY") && row < rows_->rowCount()) delegate_->reply(rows_->message(row));
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = list_->indexAt(at);
        if (index.isValid()) showMessageMenu(index.row(), list_->viewport()->mapToGlobal(at));
    });
    layout->addWidget(list_, 1);
    // The older-messages button and the empty text are the list's first rows: they sit in its
    // viewport, above the first bubble, and scroll with it.
    older_->setParent(list_->viewport());
    empty_->setParent(list_->viewport());

    aiBanner_ = banner(this, "groupChatAIBanner", aiIcon_, aiText_);
    // While the AI answers, a small spinner stands where the failure's symbol goes.
    aiSpinner_ = new QProgressBar(aiBanner_);
    aiSpinner_->setObjectName("groupChatAIBusy");
    aiSpinner_->setRange(0, 0);
    aiSpinner_->setTextVisible(false);
    aiSpinner_->setFixedSize(28, 8);
    static_cast<QHBoxLayout*>(aiBanner_->layout())->insertWidget(0, aiSpinner_, 0, Qt::AlignVCenter);
    layout->addWidget(aiBanner_);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider_);

    writing_ = new QWidget(this);
    writing_->setObjectName("groupChatWriting");
    auto* writing = new QVBoxLayout(writing_);
    writing->setContentsMargins(16, 10, 16, 10);
    writing->setSpacing(6);
    replyBar_ = new QWidget(writing_);
    replyBar_->setObjectName("groupChatReplyBar");
    auto* reply = new QHBoxLayout(replyBar_);
    reply->setContentsMargins(0, 0, 0, 0);
    reply->setSpacing(8);
    auto* replyIcon = new QLabel(replyBar_);
    replyIcon->setObjectName("groupChatReplySymbol");
    showSymbol(replyIcon, "arrowshape.turn.up.left", 16, QPalette::PlaceholderText);
    replyText_ = new QLabel(replyBar_);
    replyText_->setObjectName("groupChatReplyText");
    replyText_->setForegroundRole(QPalette::PlaceholderText);
    replyText_->setFont(calloutFont(replyText_->font()));
    replyText_->setTextFormat(Qt::PlainText);
    replyText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cancel = new QToolButton(replyBar_);
    cancel->setObjectName("groupChatReplyCancel");
    cancel->setAutoRaise(true);
    cancel->setIcon(symbolIcon("xmark.circle.fill"));
    cancel->setToolTip(text("GROUP_CHAT.CANCEL"));
    cancel->setAccessibleName(text("GROUP_CHAT.CANCEL"));
    connect(cancel, &QToolButton::clicked, this, [this] { model_.setReplyTo(std::nullopt); });
    // Escape presses the cancel button from anywhere in the view (the list keeps the focus after a
    // reply is chosen there), but only while the reply bar shows, so that it takes the key from
    // nothing else.
    replyEscape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    replyEscape_->setEnabled(false);
    connect(replyEscape_, &QShortcut::activated, cancel, &QToolButton::click);
    reply->addWidget(replyIcon);
    reply->addWidget(replyText_, 1);
    reply->addWidget(cancel);
    writing->addWidget(replyBar_);

    auto* input = new QHBoxLayout;
    input->setSpacing(8);
    composerGround_ = new MessageFieldGround(writing_);
    composerGround_->setObjectName("groupChatComposerGround");
    composer_ = new ComposerTextView(composerGround_);
    composer_->setObjectName("groupChatComposer");
    composer_->setHeightRange(composerMinimum, composerMaximum);
    composer_->setPlaceholderText(text("GROUP_CHAT.MESSAGE"));
    composer_->setAccessibleName(text("GROUP_CHAT.MESSAGE"));
    composer_->onReturn = [this] {
        model_.send();
        return true;
    };
    composer_->onTab = [] { return false; };
    composer_->onPasteFiles = [](const QMimeData&) { return false; };
    connect(composer_, &QTextEdit::textChanged, this, [this] { model_.setDraft(composer_->toPlainText().toStdString()); });
    send_ = new QToolButton(writing_);
    send_->setObjectName("groupChatSend");
    send_->setAutoRaise(true);
    send_->setIcon(symbolIcon("arrow.up.circle.fill"));
    send_->setIconSize(QSize(26, 26));
    send_->setToolTip(text("GROUP_CHAT.SEND"));
    send_->setAccessibleName(text("GROUP_CHAT.SEND"));
    connect(send_, &QToolButton::clicked, this, [this] { model_.send(); });
    composerGround_->layout()->addWidget(composer_);
    input->addWidget(composerGround_, 1, Qt::AlignBottom);
    input->addWidget(send_, 0, Qt::AlignBottom);
    // While a message goes out, a small spinner stands in the send button's place.
    sendSpinner_ = new QProgressBar(writing_);
    sendSpinner_->setObjectName("groupChatSending");
    sendSpinner_->setRange(0, 0);
    sendSpinner_->setTextVisible(false);
    sendSpinner_->setFixedSize(28, 8);
    sendSpinner_->hide();
    input->addWidget(sendSpinner_, 0, Qt::AlignBottom);
    writing->addLayout(input);
    counter_ = new QLabel(writing_);
    counter_->setObjectName("groupChatCounter");
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto counterFont = counter_->font();
    counterFont.setPointSizeF(counterFont.pointSizeF() * 0.85);
    counter_->setFont(monospacedFont(counterFont));
    writing->addWidget(counter_);
    layout->addWidget(writing_);

    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(200);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        list_->verticalScrollBar()->setValue(value.toInt());
    });

    // The list moves by itself only when it comes into view (eventFilter) and when the model asks
    // (refresh); new rows, older ones above included, and a change of room leave it where it is.
    auto* bar = list_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ConversationView::placeLeadingRows);
    connect(bar, &QScrollBar::rangeChanged, this, &ConversationView::placeLeadingRows);
    list_->viewport()->installEventFilter(this);

    connect(&model_, &GroupChatsModel::changed, this, &ConversationView::refresh);
    refresh();
}

bool ConversationView::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == list_->viewport()) placeLeadingRows();
    // Coming into view lands at the end, once the rows are laid out.
    if (event->type() == QEvent::Show && watched == list_->viewport())
        QMetaObject::invokeMethod(
            list_,
            [list = list_] {
                list->doItemsLayout();
                list->scrollToBottom();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

QString ConversationView::text(std::string_view key) const { return qt(l10n_.text(key)); }

QString ConversationView::counterText(std::size_t count) const
{
    // The catalogue words the counter; without a text for it, the two numbers joined by " / ".
    static constexpr std::string_view key = "%lld / %lld";
    const auto limit = std::to_string(GroupChatsModel::draftLimit);
    if (!l10n_.hasText(key)) return QString::number(count) + QStringLiteral(" / ") + qt(limit);
    return qt(l10n_.text(key, {{"count", std::to_string(count)}, {"limit", limit}}));
}

void ConversationView::focusComposer()
{
    if (composer_->isVisible()) composer_->setFocus(Qt::OtherFocusReason);
}

void ConversationView::placeLeadingRows()
{
    const int width = list_->viewport()->width();
    // Where the content's top is now: the first bubble's row begins there.
    int top = 0;
    if (rows_->rowCount() > 0) top = list_->visualRect(rows_->index(0, 0)).top();
    const int olderHeight = older_->isVisibleTo(list_) ? older_->sizeHint().height() : 0;
    older_->setGeometry(16, top + olderSpace, std::max(0, width - 32), olderHeight);
    if (rows_->rowCount() == 0) {
        // 40 points of room above the empty text, below the button when there is one.
        const int emptyTop = (older_->isVisibleTo(list_) ? olderSpace + olderHeight + 4 : olderSpace) + 40;
        empty_->setGeometry(0, emptyTop, width, empty_->sizeHint().height());
    }
}

void ConversationView::refresh()
{
    const auto& held = model_.conversation();
    if (!held) return;
    const bool archived = held->chat.archived;
    delegate_->archived = archived;
    delegate_->canManage = held->isManager && !archived;
    delegate_->pinLimitReached = held->pinned.size() >= groupChatPinLimit;
    // The reply action stays named in an archived chat, where it does nothing, so the row's actions
    // do not change with the chat's state.
    rows_->setRowActions(QStringList{text("GROUP_CHAT.REPLY")});
    {
        // A rebuild of the rows resets the scroll bar: it is put back where it was, and rows arriving
        // above leave it there too, so an older page never jumps the list to the end.
        auto* bar = list_->verticalScrollBar();
        const QSignalBlocker quiet(bar);
        const int kept = bar->value();
        rows_->update(held->messages, held->pinned);
        list_->doItemsLayout();
        bar->setValue(kept);
    }
    archivedBanner_->setVisible(archived);
    older_->setVisible(held->hasOlder);
    // The first bubble keeps the older-messages button's room above it.
    const int inset = held->hasOlder ? older_->sizeHint().height() + 4 + olderSpace : 0;
    if (delegate_->firstRowInset != inset) {
        delegate_->firstRowInset = inset;
        list_->doItemsLayout();
    }
    older_->setEnabled(true);
    older_->setText(model_.loadingOlder() ? QString() : text("GROUP_CHAT.OLDER"));
    older_->setIcon(model_.loadingOlder() ? QIcon() : symbolIcon("clock.arrow.circlepath"));
    older_->setAccessibleName(text("GROUP_CHAT.OLDER"));
    olderSpinner_->setVisible(model_.loadingOlder());
    empty_->setVisible(held->messages.empty());
    const bool busy = held->aiBusy || model_.requestingAI();
    aiBanner_->setVisible(busy || held->aiFailed);
    aiSpinner_->setVisible(busy);
    aiIcon_->setVisible(!busy);
    if (busy) {
        setBannerText(*aiBanner_, *aiText_, text("GROUP_CHAT.AI_BUSY"));
    } else if (held->aiFailed) {
        showSymbol(aiIcon_, "exclamationmark.triangle", 16, QPalette::PlaceholderText);
        setBannerText(*aiBanner_, *aiText_, text("GROUP_CHAT.AI_FAILED"));
    }
    divider_->setVisible(!archived);
    writing_->setVisible(!archived);
    const auto& target = model_.replyTo();
    replyBar_->setVisible(target.has_value());
    replyEscape_->setEnabled(target.has_value());
    if (target)
        replyText_->setText(text("GROUP_CHAT.REPLY") + QStringLiteral(" \u2014 ") + qt(target->author) + QStringLiteral(": ") +
                            qt(target->text).simplified());
    const auto draft = qt(model_.draft());
    if (composer_->toPlainText() != draft) composer_->showText(draft);
    send_->setEnabled(model_.canSend());
    send_->setVisible(!model_.sending());
    sendSpinner_->setVisible(model_.sending());
    const auto count = GroupChatsModel::characterCount(model_.draft());
    counter_->setText(counterText(count));
    if (count > GroupChatsModel::draftLimit) {
        Appearance::showInTone(counter_, Appearance::Tone::error);
    } else {
        counter_->setPalette(QPalette());
        counter_->setForegroundRole(QPalette::PlaceholderText);
    }
    list_->viewport()->update();
    placeLeadingRows();

    // The first showing lands at the end at once; later requests of the model glide there.
    if (!shownOnce_) {
        shownOnce_ = true;
        scrolledTo_ = model_.scrollToEnd();
        scrollToEnd(false);
    } else if (model_.scrollToEnd() != scrolledTo_) {
        scrolledTo_ = model_.scrollToEnd();
        scrollToEnd(true);
    }
}

void ConversationView::scrollToEnd(bool animated)
{
    list_->doItemsLayout();
    auto* bar = list_->verticalScrollBar();
    if (!animated) {
        list_->scrollToBottom();
        return;
    }
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(bar->maximum());
    scroll_->start();
}

QMenu* ConversationView::messageMenu(int row)
{
    const auto& held = model_.conversation();
    if (!held || row < 0 || row >= rows_->rowCount()) return nullptr;
    const auto message = rows_->message(row);
    // The bubble's flags, as refresh handed them to it.
    const bool archived = delegate_->archived;
    const bool pinned = delegate_->pinned(message);
    auto* menu = new QMenu(this);
    if (!archived) menu->addAction(text("GROUP_CHAT.REPLY"), this, [this, message] { delegate_->reply(message); });
    if (delegate_->canManage) {
        auto* pin = menu->addAction(text(pinned ? "GROUP_CHAT.UNPIN" : "GROUP_CHAT.PIN"), this,
                                    [this, message] { delegate_->pin(message); });
        pin->setEnabled(pinned || !delegate_->pinLimitReached);
    }
    if (message.aiQuestion)
        menu->addAction(text("GROUP_CHAT.VIEW_AI_REQUEST"), this,
                        [this, message] { delegate_->showQuestion(message); });
    menu->addSeparator();
    menu->addAction(text("MESSAGE.COPY"), this, [message] {
        auto* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qt(message.text));
    });
    return menu;
}

void ConversationView::showMessageMenu(int row, const QPoint& globalPosition)
{
    auto* menu = messageMenu(row);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

} // namespace Korvane
