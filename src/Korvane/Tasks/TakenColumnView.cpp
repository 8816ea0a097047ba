// How a board column lays out its title, count and cards, and hands every action on them back to the board.

#include "Korvane/Tasks/TakenColumnView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/TakenBoardLooks.h"
#include "Korvane/Tasks/TakenBoardRules.h"
#include "Korvane/Tasks/TakenCardStack.h"
#include "Korvane/Tasks/TakenTaskLines.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// An assignee's initials on a light circle, named for assistive technology.
class TakenAssigneeBadge : public QLabel {
public:
    // The circle shows just the initials, so the full name goes into the accessible name, which
    // the card's spoken text prefers over the label's text.
    TakenAssigneeBadge(const TakenPerson& person, QWidget* parent) : QLabel(QString::fromStdString(takenInitials(person.name)), parent)
    {
        setObjectName(QStringLiteral("takenAssignee"));
        setAccessibleName(QString::fromStdString(person.name));
        setAlignment(Qt::AlignCenter);
        setFixedSize(26, 26);
        auto small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        setFont(small);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter lives in its own block so that it has ended before QLabel opens another
            // on the same widget to draw the initials over the circle.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            auto fill = palette().color(QPalette::PlaceholderText);
            fill.setAlphaF(0.2F);
            painter.setBrush(fill);
            painter.drawEllipse(QRectF(rect()));
        }
        QLabel::paintEvent(event);
    }
};

// A card reads as one button made of what it shows; pressing it opens its task.
class TakenCardAccessible : public QAccessibleWidget {
public:
    explicit TakenCardAccessible(TakenCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

    // Builds the name from the card's labels at the time of asking, so it follows what the card
    // shows. Kinds other than the name keep the default answer.
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        QStringList words;
        for (auto* label : widget()->findChildren<QLabel*>()) {
            // Visibility is judged relative to the card, so a card that is itself scrolled away or
            // not yet shown still has a name, while labels hidden inside it are left out.
            if (!label->isVisibleTo(widget())) continue;
            auto said = label->accessibleName();
            // An accessible name wins over the shown text. Without one, rich text is reduced to
            // plain text so that its tags are not read aloud.
            if (said.isEmpty())
                said = Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                          : label->text();
            if (!said.trimmed().isEmpty()) words << said.trimmed();
        }
        return words.join(QStringLiteral(", "));
    }
    // The labels are already part of the card's name, so the card reports no children. The count,
    // the lookup and the index must agree on that.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // Pressing through assistive technology raises the same signal as a click, so both take
        // the same path to the board.
        if (action == pressAction()) Q_EMIT static_cast<TakenCard*>(widget())->opened();
    }
};

// The dropped plain texts go to the handler, only the first of them; without a text the drop is refused.
bool takenDropOutcome(const TakenDropHandler& onDrop, const QMimeData& data, const std::optional<TakenTask>& task)
{
    if (!onDrop || !data.hasText()) return false;
    return onDrop(data.text().toStdString(), task);
}

// Qt offers objects of many classes to this factory, so the class name is checked before the cast.
// Null leaves an object to the other factories and Qt's defaults.
QAccessibleInterface* takenAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("Korvane::TakenCard")) return new TakenCardAccessible(static_cast<TakenCard*>(object));
    // A column's title is its heading.
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String("takenColumnTitle"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
    return nullptr;
}

// Cards and column titles read as what they are, from the first card or column on.
void installTakenAccessible()
{
    // The static runs the installation once, however many cards and columns are built. The comma
    // expression is there because installFactory returns nothing to store.
    static const bool installed = (QAccessible::installFactory(takenAccessible), true);
    Q_UNUSED(installed);
}

} // namespace

TakenCard::TakenCard(const TakenTask& task, const TakenBoard& board, bool movable, std::chrono::system_clock::time_point now, L10n& l10n,
                     QWidget* parent)
    : QFrame(parent), task_(task), movable_(movable)
{
    installTakenAccessible();
    setObjectName(QStringLiteral("takenCard:") + qt(task.id));
    // The card paints its own rounded background.
    setFrameShape(QFrame::NoFrame);
    // The same flag governs dragging, dropping and the context menu, so a card on a fixed board
    // can still be opened but not moved.
    setAcceptDrops(movable_);
    setMinimumHeight(44);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(new TakenTaskTitle(task, l10n, this));
    // In the task's own order; an id the board no longer has is skipped.
    std::vector<TakenLabel> labels;
    for (const auto& id : task.labelIds)
        if (const auto found = std::ranges::find(board.labels, id, &TakenLabel::id); found != board.labels.end()) labels.push_back(*found);
    layout->addWidget(new TakenTaskMeta(task, labels, now, {}, l10n, this));
    // Badges appear just on shared boards, and the stretch before them pushes them to the trailing
    // edge.
    if (!board.personal && !task.assignees.empty()) {
        auto* people = new QHBoxLayout;
        people->setSpacing(4);
        people->addStretch(1);
        for (const auto& person : task.assignees) {
            auto* badge = new TakenAssigneeBadge(person, this);
            people->addWidget(badge);
        }
        layout->addLayout(people);
    }
    if (task.archived) {
        // The effect fades the card together with its children. The widget takes ownership of it.
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.55);
        setGraphicsEffect(faded);
    }
}

void TakenCard::mousePressEvent(QMouseEvent* event)
{
    // A press does nothing yet but remember its place. The move handler may turn it into a drag,
    // and otherwise the release decides whether it was a click.
    if (event->button() == Qt::LeftButton) {
        pressed_ = event->position().toPoint();
        pressing_ = true;
    }
    QFrame::mousePressEvent(event);
}

void TakenCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressing_ || !movable_ || !(event->buttons() & Qt::LeftButton)) return QFrame::mouseMoveEvent(event);
    // Small movements still count as a click. With a drag distance of 10, a move of 6 across and 3
    // down adds up to 9 and starts nothing.
    if ((event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag begins, since exec runs until the drag is over and a later release
    // must not open the task as well.
    pressing_ = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The id travels as plain text, which is the format that both drop targets, card and column,
    // test for and read.
    data->setText(qt(task_.id));
    drag->setMimeData(data);
    // The preview takes the card's rounded shape: only the card paints, on a clear ground.
    QPixmap preview(size() * devicePixelRatioF());
    // The pixmap is sized in device pixels and then told its ratio, so the card paints in its
    // usual coordinates. At a ratio of 2, a card of 280 by 60 gets 560 by 120 pixels.
    preview.setDevicePixelRatio(devicePixelRatioF());
    preview.fill(Qt::transparent);
    render(&preview, QPoint(), QRegion(), QWidget::DrawChildren);
    drag->setPixmap(preview);
    // The point first pressed becomes the hot spot, so the preview hangs from the cursor where the
    // card was grabbed.
    drag->setHotSpot(pressed_);
    drag->exec(Qt::MoveAction);
}

void TakenCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a press that did not become a drag and a release still inside the card. The
    // flag is cleared before the signal, and the card is not touched after it.
    if (pressing_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        pressing_ = false;
        Q_EMIT opened();
        return;
    }
    pressing_ = false;
    QFrame::mouseReleaseEvent(event);
}

void TakenCard::contextMenuEvent(QContextMenuEvent* event)
{
    if (movable_) Q_EMIT menuAsked(event->globalPos());
}

void TakenCard::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering checks just that there is text; whether the drop is taken is decided by the handler
    // when it lands.
    if (movable_ && event->mimeData()->hasText()) event->acceptProposedAction();
}

void TakenCard::dropEvent(QDropEvent* event)
{
    // Passing the card's own task tells the handler which card was dropped on. A refusal is
    // ignored here, so the drag's source does not see a completed move.
    if (movable_ && takenDropOutcome(onDrop_, *event->mimeData(), task_)) event->acceptProposedAction();
    else event->ignore();
}

void TakenCard::paintEvent(QPaintEvent* event)
{
    fillRounded(*this, palette().color(QPalette::Window), 10);
    QFrame::paintEvent(event);
}

// The arguments are moved into members first, so everything after reads entry_ and board_.
// movable_ is worked out from the board_ member and must stay declared after it.
TakenColumnView::TakenColumnView(TakenColumnEntry entry, TakenBoard board, std::chrono::system_clock::time_point now, L10n& l10n, QWidget* parent)
    : QFrame(parent), entry_(std::move(entry)), board_(std::move(board)), l10n_(l10n), movable_(takenBoardMovable(board_))
{
    installTakenAccessible();
    setObjectName(QStringLiteral("takenColumn:") + qt(entry_.column.id));
    setAcceptDrops(movable_);
    setFixedWidth(300);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(qt(entry_.column.title));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("takenColumnTitle"));
    heading->setTextFormat(Qt::PlainText);
    auto headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    // The bold font is set before this measurement, as bold text is wider. Titles are cut at 200
    // of the column's 300 to leave room for the mark and the count, while the accessible name
    // keeps the full title.
    heading->setText(heading->fontMetrics().elidedText(qt(entry_.column.title), Qt::ElideRight, 200));
    heading->setAccessibleName(qt(entry_.column.title));
    headingRow->addWidget(heading);
    if (entry_.column.isDone) {
        auto* done = new QLabel(this);
        done->setObjectName(QStringLiteral("takenDoneColumn"));
        showSymbol(done, "checkmark.circle", 16, QPalette::PlaceholderText);
        done->setAccessibleName(qt(text("TAKEN.BOARD.DONE_COLUMN")));
        done->setToolTip(done->accessibleName());
        headingRow->addWidget(done);
    }
    headingRow->addStretch(1);
    // The total comes from the entry and not from the number of cards built, so it need not match
    // what is shown while some are hidden.
    auto* total = new QLabel(QString::number(entry_.total), this);
    total->setObjectName(QStringLiteral("takenColumnTotal"));
    footnote(*total);
    total->setForegroundRole(QPalette::PlaceholderText);
    headingRow->addWidget(total);
    stack->addLayout(headingRow);
    // Answered at once, so the drop's source learns whether the board took it.
    const TakenDropHandler onDrop = [this](const std::string& dropped, const std::optional<TakenTask>& task) {
        // onDrop_ is looked up at the time of the drop, because the setter can run only after the
        // cards' handler is made here. While it is unset, drops are refused.
        return onDrop_ && onDrop_(dropped, task);
    };
    // Each column scrolls its own cards; the row scrolls only sideways.
    auto* cards = new QScrollArea(this);
    cards->setObjectName(QStringLiteral("takenColumnCards"));
    cards->setFrameShape(QFrame::NoFrame);
    cards->setWidgetResizable(true);
    cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cards->viewport()->setAutoFillBackground(false);
    auto* list = new TakenCardStack(
        entry_.cards,
        [this, now, onDrop](const TakenTask& task, QWidget* parent) {
            auto* card = new TakenCard(task, board_, movable_, now, l10n_, parent);
            // The task is captured by copy, so the callback has its own data. The column is the
            // connection's context, which ends the connection when the column goes.
            connect(card, &TakenCard::opened, this, [this, task] {
                if (onOpen_) onOpen_(task);
            });
            connect(card, &TakenCard::menuAsked, this, [this, task](const QPoint& at) { showCardMenu(task, at); });
            card->setOnDrop(onDrop);
            return card;
        },
        *cards);
    auto* listLayout = list->stackLayout();
    // This looks at shown cards alone, so a column whose tasks are all hidden gets both this text
    // and the button below.
    if (entry_.cards.empty()) {
        auto* empty = new QLabel(qt(text("TAKEN.EMPTY_COLUMN")), list);
        empty->setObjectName(QStringLiteral("takenEmptyColumn"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(60);
        empty->setForegroundRole(QPalette::PlaceholderText);
        footnote(*empty);
        listLayout->addWidget(empty);
    }
    // The button for the hidden done tasks follows the last card, inside the scrolled stack.
    if (entry_.hidden > 0) {
        auto* more = new QPushButton(qt(text("TAKEN.SHOW_MORE", {{"count", std::to_string(entry_.hidden)}})), list);
        more->setMinimumHeight(44);
        more->setObjectName(QStringLiteral("takenShowAllDone"));
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, [this] {
            if (onExpand_) onExpand_();
        });
        listLayout->addWidget(more);
    }
    // Takes up the spare height, so a short column keeps its cards at the top.
    listLayout->addStretch(1);
    cards->setWidget(list);
    // Set after setWidget, which turns it on: the cards stand on the column's own ground.
    list->setAutoFillBackground(false);
    stack->addWidget(cards, 1);
    if (movable_) {
        // Every column of an editable board takes a new task, across its width, its label at the leading edge.
        auto* add = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.NEW_TASK")), this);
        add->setObjectName(QStringLiteral("takenColumnNewTask"));
        add->setFlat(true);
        // Keeps Enter from pressing this button when the column stands in a dialog.
        add->setAutoDefault(false);
        // The style sheet names physical sides, so the leading one is chosen by hand from the
        // direction at construction.
        const auto leading = layoutDirection() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left");
        add->setStyleSheet(QStringLiteral("text-align: %1").arg(leading));
        add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        add->setMinimumHeight(44);
        connect(add, &QPushButton::clicked, this, [this] {
            if (onNew_) onNew_();
        });
        stack->addWidget(add);
    }
}

std::string TakenColumnView::text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters) const
{
    return l10n_.text(key, TranslationParameters(parameters.begin(), parameters.end()));
}

// Returns a menu the caller owns; the column is also its parent, and deleting the menu first
// detaches it. On a board that is not movable it comes back empty.
std::unique_ptr<QMenu> TakenColumnView::cardMenu(const TakenTask& task)
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("takenCardMenu"));
    if (!movable_) return menu;
    bool headed = false;
    for (const auto& column : board_.columns) {
        if (column.id == entry_.column.id) continue;
        // The section title is added with the first other column, so a board with a single column
        // gets no bare heading.
        if (!headed) menu->addSection(qt(text("TAKEN.TASK.COLUMN")));
        headed = true;
        auto* action = menu->addAction(symbolIcon(column.isDone ? "checkmark.circle" : "arrow.right"), qt(column.title));
        connect(action, &QAction::triggered, this, [this, task, column] {
            if (onMove_) onMove_(task, column);
        });
    }
    // Done columns keep their order; first and last are among the cards as shown.
    if (entry_.column.isDone) return menu;
    // Of three shown cards, the first cannot go up and the third cannot go down; a lone card can
    // do neither. A task that is not among the shown cards has both steps enabled.
    const bool first = !entry_.cards.empty() && entry_.cards.front().id == task.id;
    const bool last = !entry_.cards.empty() && entry_.cards.back().id == task.id;
    auto* up = menu->addAction(symbolIcon("arrow.up"), qt(text("TAKEN.BOARD.MOVE_UP")));
    up->setObjectName(QStringLiteral("takenMoveUp"));
    up->setEnabled(!first);
    connect(up, &QAction::triggered, this, [this, task] {
        // The step is a direction: -1 moves towards the top, and 1 below moves towards the bottom.
        if (onStep_) onStep_(task, -1);
    });
    auto* down = menu->addAction(symbolIcon("arrow.down"), qt(text("TAKEN.BOARD.MOVE_DOWN")));
    down->setObjectName(QStringLiteral("takenMoveDown"));
    down->setEnabled(!last);
    connect(down, &QAction::triggered, this, [this, task] {
        if (onStep_) onStep_(task, 1);
    });
    return menu;
}

void TakenColumnView::showCardMenu(const TakenTask& task, const QPoint& global)
{
    const auto menu = cardMenu(task);
    // exec blocks until the menu closes, so the local owner outlives the chosen action. An empty
    // menu is not opened.
    if (!menu->isEmpty()) menu->exec(global);
}

void TakenColumnView::paintEvent(QPaintEvent* event)
{
    fillRounded(*this, secondaryTint(palette()), 12);
    QFrame::paintEvent(event);
}

void TakenColumnView::dragEnterEvent(QDragEnterEvent* event)
{
    if (movable_ && event->mimeData()->hasText()) event->acceptProposedAction();
}

void TakenColumnView::dropEvent(QDropEvent* event)
{
    // No task is passed, which tells the handler that the drop hit the column's free space and not
    // a card.
    if (movable_ && takenDropOutcome(onDrop_, *event->mimeData(), std::nullopt)) event->acceptProposedAction();
    else event->ignore();
}

} // namespace Korvane
