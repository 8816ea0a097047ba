// How the tasks screens' shared views are laid out and painted.

#include "Korvane/Tasks/TakenViews.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace Korvane {

namespace {

// Builds the widgets a task or proposal is shown with and paints the rows of a choice list. Each
// widget is filled once, in its constructor or building function, from the task, proposal or model
// passed in, and the clicks on a proposal card go back to the model through lambdas. The wrapping
// layout takes its size hint, its height for a width and its final placement from one routine, so
// measured and placed rows agree. Choice rows keep their state in the item's check role: painting
// reads it and a click or key writes it. A confirming button keeps its busy state on the button
// itself, as its empty text and a named child.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The label is 2 larger than the symbol both ways, so a symbol of 12 takes 14 by 14.
QLabel* iconLabel(std::string_view symbol, QWidget* parent, int size = 14)
{
    auto* label = new QLabel(parent);
    showSymbol(label, symbol, size);
    label->setFixedSize(size + 2, size + 2);
    return label;
}

// Works on its own copy, so the font passed in stays as it was: 10 points at the default factor
// give 8.5.
QFont smaller(QFont font, double factor = 0.85)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A small image beside a text, as the facts under a task and a proposal item show.
QWidget* fact(std::string_view symbol, const QString& text, QWidget* parent, std::optional<QColor> colour = std::nullopt)
{
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(iconLabel(symbol, item, 12));
    auto* label = new QLabel(text, item);
    // Without this, QLabel guesses the format and would render a text that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(smaller(label->font()));
    if (colour) {
        auto palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    } else {
        // A role rather than a fixed colour, so the text follows the palette when that changes.
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(label);
    return item;
}

} // namespace

TakenFlow::TakenFlow(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) { setContentsMargins(0, 0, 0, 0); }

// Deletes the layout items only, since QLayout leaves its items to the subclass. The widgets
// behind them belong to their parent widget.
TakenFlow::~TakenFlow()
{
    for (auto* item : items_) delete item;
}

void TakenFlow::addItem(QLayoutItem* item) { items_.push_back(item); }

// Null past the end is part of the QLayout contract: Qt walks a layout by raising the index until
// it gets null.
QLayoutItem* TakenFlow::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Hands the item over: it is no longer in the list, so the destructor will not delete it and the
// caller must. Later items move down one index.
QLayoutItem* TakenFlow::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Measured at the greatest width a widget can have, so the preferred size is all items on one row.
QSize TakenFlow::sizeHint() const { return arrange(QRect(0, 0, QWIDGETSIZE_MAX, 0), false); }

// Asks for no width, only the height of the tallest item, so a parent may narrow the flow freely;
// the rows it then needs come from heightForWidth.
QSize TakenFlow::minimumSize() const
{
    QSize size;
    for (const auto* item : items_) size = size.expandedTo(QSize(0, item->sizeHint().height()));
    return size;
}

int TakenFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false).height(); }

void TakenFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Walks the items once, with x as the width used in the current row and y as its top. With width
// 100, spacing 4 and items 40, 50 and 30 wide, the first two end at 40 and 94; the third would end
// at 128, so it starts a new row, and the result is 94 wide. With `place` false nothing is moved,
// which lets the const size queries share this walk.
QSize TakenFlow::arrange(const QRect& area, bool place) const
{
    const int width = area.width();
    int x = 0, y = 0, rowHeight = 0, widest = 0;
    bool rowHasItems = false;
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (auto* item : items_) {
        const auto ideal = item->sizeHint();
        // Only the width is cut to the row; the height stays that of the item's own hint.
        const int w = std::min(width, ideal.width());
        // Strictly wider than the row: an item that fills it exactly stays.
        if (rowHasItems && x + spacing_ + w > width) {
            y += rowHeight + spacing_;
            x = 0;
            rowHeight = 0;
            rowHasItems = false;
        }
        if (rowHasItems) x += spacing_;
        if (place) {
            // In a right-to-left parent, x counts from the right edge. QRect::right() is the last
            // pixel inside, hence the + 1: in an area from 0, 100 wide, a first item of 40 gets 99
            // + 1 - 0 - 40 = 60 and fills 60 to 99.
            const int left = mirrored ? area.right() + 1 - x - w : area.left() + x;
            item->setGeometry(QRect(left, area.top() + y, w, ideal.height()));
        }
        x += w;
        rowHasItems = true;
        rowHeight = std::max(rowHeight, ideal.height());
        widest = std::max(widest, x);
    }
    // The last row's height is added here, because y only grows when a row is closed.
    return items_.empty() ? QSize(0, 0) : QSize(widest, y + rowHeight);
}

QColor takenColor(std::string_view color)
{
    // Reads two digits each from offsets 0, 2 and 4, so the text starts with the red digits and
    // has no leading mark.
    return QColor(takenHexByte(0, color), takenHexByte(2, color), takenHexByte(4, color));
}

TakenLabelChip::TakenLabelChip(const TakenLabel& label, QWidget* parent)
    : QLabel(qt(label.title), parent), fill_(takenColor(label.color))
{
    setObjectName(QStringLiteral("takenLabelChip"));
    setTextFormat(Qt::PlainText);
    setFont(smaller(font(), 0.8));
    // These margins count in the label's size hint, which gives the capsule room around the text.
    setContentsMargins(6, 2, 6, 2);
    auto palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(qt(takenLabelTextColor(label.color))));
    setPalette(palette);
}

// The capsule goes first and QLabel draws the text over it. The inner block ends the first painter
// before QLabel opens its own, since a widget can have only one active painter at a time.
void TakenLabelChip::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        // A radius of half the height makes both ends half circles: a chip 20 high gets a radius
        // of 10.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
    QLabel::paintEvent(event);
}

QString takenDayLabel(const std::string& dayText, L10n& l10n)
{
    const auto day = takenDateFromDayText(dayText);
    if (!day) return qt(dayText);
    // Falls back to Dutch while no language is set.
    const QLocale locale(l10n.language() ? qt(l10n.language()->value()) : QStringLiteral("nl"));
    return locale.toString(*day, QStringLiteral("d MMM yyyy"));
}

QWidget* takenTaskTitle(const TakenTask& task, L10n& l10n, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("takenTaskTitle"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (task.priority == "hoog") {
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("takenPriorityHigh"));
        // The error tone follows the light or dark scheme, and the symbol is drawn again in it.
        Appearance::showInTone(mark, Appearance::Tone::error);
        // Sized to the font's ascent, so the mark is about as tall as the text beside it.
        showSymbol(mark, "exclamationmark", QFontMetrics(row->font()).ascent());
        mark->setAccessibleName(qt(l10n.text("TAKEN.TASK.PRIORITY_HOOG")));
        mark->setToolTip(mark->accessibleName());
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* title = new QLabel(qt(mirroredContent(task.title, TranslationLanguage::isRightToLeft(l10n.language()->value()))), row);
    title->setObjectName(QStringLiteral("takenTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    auto font = title->font();
    font.setBold(true);
    font.setStrikeOut(task.done);
    title->setFont(font);
    if (task.done) title->setForegroundRole(QPalette::PlaceholderText);
    // The title takes all spare width. The mark and the tag are aligned to the top, so they stay
    // at the first line when a long title wraps.
    layout->addWidget(title, 1);
    if (task.isNew) {
        // A capsule in the accent colour, drawn as the label chips are.
        const auto accent = row->palette().color(QPalette::Highlight);
        // Six digits and the terminating zero need 7 places. The masks keep each part to two
        // digits; an accent of 0, 120, 215 becomes 0078d7, the form takenColor reads.
        char colour[8];
        std::snprintf(colour, sizeof colour, "%02x%02x%02x", accent.red() & 0xff, accent.green() & 0xff, accent.blue() & 0xff);
        auto* tag = new TakenLabelChip(TakenLabel{"new", l10n.text("TAKEN.NEW"), colour}, row);
        tag->setObjectName(QStringLiteral("takenNewTag"));
        // White on the accent, whatever its lightness.
        auto white = tag->palette();
        // Must come after construction, because the chip's constructor has already picked a text
        // colour from its fill.
        white.setColor(QPalette::WindowText, Qt::white);
        tag->setPalette(white);
        auto tagFont = tag->font();
        tagFont.setWeight(QFont::DemiBold);
        tag->setFont(tagFont);
        layout->addWidget(tag, 0, Qt::AlignTop);
    }
    return row;
}

// Returns null, and creates no widget, when there are no labels and no facts, so callers must
// check before adding the result to a layout.
QWidget* takenTaskMeta(const TakenTask& task, const std::vector<TakenLabel>& labels, std::chrono::system_clock::time_point now,
                       const TakenCalendar& calendar, L10n& l10n, QWidget* parent)
{
    const auto [done, total] = takenChecklistProgress(task.description);
    const bool facts = task.dueDate || total > 0 || task.comments > 0;
    if (labels.empty() && !facts) return nullptr;
    auto* meta = new QWidget(parent);
    meta->setObjectName(QStringLiteral("takenTaskMeta"));
    auto* layout = new QVBoxLayout(meta);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!labels.empty()) {
        auto* chips = new QWidget(meta);
        // Maximum stops the chips from growing taller than their hint when the column has height
        // to spare.
        chips->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* flow = new TakenFlow(4, chips);
        // The flow is already installed on `chips`, so addWidget wraps each chip in a layout item
        // and passes it to addItem.
        for (const auto& label : labels) flow->addWidget(new TakenLabelChip(label, chips));
        layout->addWidget(chips);
    }
    if (facts) {
        auto* row = new QWidget(meta);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        if (takenDateFromDayText(task.dueDate)) {
            // The days are compared as texts, which relies on both being written so that they sort
            // by date. The comparison is strict: a task due today is not overdue, and neither is a
            // finished one.
            const bool overdue = !task.done && *task.dueDate < takenDayText(now, calendar);
            auto* due = fact("calendar", takenDayLabel(*task.dueDate, l10n), row,
                             overdue ? std::optional(Appearance::tone(Appearance::Tone::error, row->palette())) : std::nullopt);
            due->setObjectName(overdue ? QStringLiteral("takenDueOverdue") : QStringLiteral("takenDue"));
            line->addWidget(due);
        }
        if (total > 0) {
            auto* progress = fact("checklist", QStringLiteral("%1/%2").arg(done).arg(total), row);
            progress->setObjectName(QStringLiteral("takenChecklistProgress"));
            line->addWidget(progress);
        }
        if (task.comments > 0) {
            auto* comments = fact("bubble.left", QString::number(task.comments), row);
            comments->setObjectName(QStringLiteral("takenCommentCount"));
            line->addWidget(comments);
        }
        // Takes up the spare width, so the facts stay together at the leading side.
        line->addStretch(1);
        layout->addWidget(row);
    }
    return meta;
}

// Builds one row per item and a footer for the whole proposal. The click handlers hold their own
// copy of the proposal but only a reference to the model, so the model must outlive the card.
TakenProposalCard::TakenProposalCard(NativeTakenModel& model, TakenProposal proposal, L10n& l10n, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("takenProposal:") + qt(proposal.id));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* board = new QLabel(qt(model.localized("TAKEN.PROPOSAL_FOR", {{"board", proposal.boardTitle}})), this);
    board->setTextFormat(Qt::PlainText);
    board->setFont(smaller(board->font()));
    board->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(board);
    const auto addText = qt(l10n.text("TAKEN.PROPOSAL_ADD"));
    for (std::size_t index = 0; index < proposal.tasks.size(); ++index) {
        const auto& item = proposal.tasks[index];
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(qt(mirroredContent(item.title, TranslationLanguage::isRightToLeft(l10n.language()->value()))), this);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        texts->addWidget(title);
        QStringList names;
        for (const auto& person : item.assignees)
            if (!person.name.empty()) names << qt(person.name);
        if (item.dueDate || !names.isEmpty()) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            if (takenDateFromDayText(item.dueDate)) line->addWidget(fact("calendar", takenDayLabel(*item.dueDate, l10n), this));
            if (!names.isEmpty()) line->addWidget(fact("person", names.join(QStringLiteral(", ")), this));
            line->addStretch(1);
            texts->addLayout(line);
        }
        row->addLayout(texts, 1);
        auto* add = new QPushButton(addText, this);
        add->setFlat(true);
        add->setMinimumHeight(44);
        // The add buttons all show the same text; the item's title in the accessible name tells
        // them apart for a screen reader.
        add->setAccessibleName(qt(model.localized("TAKEN.PROPOSAL_ADD")) + QStringLiteral(": ") + qt(item.title));
        // Sends the item's position in the proposal's task list: the third row's button passes a
        // list holding just 2.
        connect(add, &QPushButton::clicked, this,
                [&model, proposal, index] { model.acceptProposal(proposal, std::vector<int>{static_cast<int>(index)}); });
        row->addWidget(add, 0, Qt::AlignTop);
        // Pushed in task order, so a button's index in this list is its item's index in the
        // proposal.
        add_.push_back(add);
        layout->addLayout(row);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    reject_ = new QPushButton(qt(l10n.text("TAKEN.PROPOSAL_REJECT")), this);
    connect(reject_, &QPushButton::clicked, this, [&model, proposal] { model.rejectProposal(proposal); });
    footer->addWidget(reject_);
    addAll_ = new QPushButton(qt(l10n.text("TAKEN.PROPOSAL_ADD_ALL")), this);
    addAll_->setDefault(true);
    // No index list here, where the button of a single item passes one: this accepts the proposal
    // as a whole.
    connect(addAll_, &QPushButton::clicked, this, [&model, proposal] { model.acceptProposal(proposal, std::nullopt); });
    footer->addWidget(addAll_);
    layout->addLayout(footer);
    // Read once, at construction. Disabling the card disables the buttons in it too.
    setEnabled(!model.busy() && !model.loading());
}

TakenProposalsSection::TakenProposalsSection(NativeTakenModel& model, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("takenProposals"));
    // Points into the model's overview and is used only inside this constructor; each card
    // receives its own copy of its proposal.
    const auto* proposals = model.overview() ? &model.overview()->proposals : nullptr;
    if (!proposals || proposals->empty()) {
        // Returns before any layout or child is made, so the section stays empty as well as
        // hidden.
        hide();
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    showSymbol(icon, "sparkles", 16);
    header->addWidget(icon);
    auto* title = new QLabel(qt(l10n.text("TAKEN.PROPOSALS")), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* intro = new QLabel(qt(l10n.text("TAKEN.PROPOSALS_INTRO")), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setFont(smaller(intro->font(), 0.95));
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);
    for (const auto& proposal : *proposals) layout->addWidget(new TakenProposalCard(model, proposal, l10n, this));
}

QSize TakenChoiceRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 32));
    return size;
}

// Positions are worked out left to right and mirrored at the end by `leading`, so the arithmetic
// is the same in both directions.
void TakenChoiceRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    // Fills the copied option with the index's own data, such as its font; it must run before the
    // features are trimmed below, or it would set them again.
    initStyleOption(&row, index);
    const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const auto* style = row.widget ? row.widget->style() : QApplication::style();
    // The ground (hover) as the list draws it, without its check box, icon or text.
    row.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    // The checkmark alone shows the choice, so a selected state must not colour the ground.
    row.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, row.widget);
    const auto area = row.rect.adjusted(8, 0, -8, 0);
    const auto leading = [&](const QRect& inner) { return QStyle::visualRect(row.direction, area, inner); };
    int x = area.left();
    const auto decoration = index.data(Qt::DecorationRole).value<QIcon>();
    if (!decoration.isNull()) {
        const QRect dot(x, area.center().y() - 6, 12, 12);
        decoration.paint(painter, leading(dot));
        x += 12 + 8;
    }
    const int mark = 16;
    // The checkmark's space is kept even when the row is not chosen, so flipping it does not
    // change where the title is cut. In a row 200 wide, the area runs from 8 to 191; after a dot
    // the title starts at 28 and is 191 - 28 - 16 - 8 = 139 wide, ending at 166, and the checkmark
    // starts at 176.
    const QRect title(x, area.top(), area.right() - x - mark - 8, area.height());
    const bool enabled = (index.flags() & Qt::ItemIsEnabled) && (row.state & QStyle::State_Enabled);
    // The view uses the same painter for other rows, so the pen and font set here must not carry
    // over.
    painter->save();
    painter->setPen(row.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter->setFont(row.font);
    painter->drawText(leading(title), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                      row.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));
    painter->restore();
    if (chosen) {
        // The + 1 puts the mark's last pixel exactly on the area's right edge.
        const QRect check(area.right() - mark + 1, area.center().y() - mark / 2, mark, mark);
        symbolIcon("checkmark", style).paint(painter, leading(check), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    }
}

// Flips on release of the left button inside the row, or on Space or Select. Returning false
// leaves the event to the view; true means it was handled here.
bool TakenChoiceRow::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto flags = index.flags();
    if (!(flags & Qt::ItemIsEnabled) || !(flags & Qt::ItemIsUserCheckable)) return false;
    bool flip = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        flip = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // Taken here, so that a double click flips it twice rather than also editing it.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        flip = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!flip) return false;
    // Only Checked counts as chosen, so a partly checked item becomes checked.
    const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, chosen ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QListWidget* takenChoiceList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // The list is passed as the delegate's parent because setItemDelegate does not take ownership;
    // the delegate goes with the list.
    list->setItemDelegate(new TakenChoiceRow(list));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Hover is followed without a pressed button only when mouse moves are tracked.
    list->setMouseTracking(true);
    return list;
}

// Takes the first row's height for all rows. With 10 items, `rows` 6, rows of 32 and a frame of 1,
// the height is 6 * 32 + 2 = 194; an empty list still gets one row, 34. `rows` must be at least 1,
// since std::clamp needs its lower bound not to exceed the upper.
void takenFitChoiceList(QListWidget* list, int rows)
{
    const int row = std::max(32, list->count() > 0 ? list->sizeHintForRow(0) : 32);
    list->setFixedHeight(std::clamp(list->count(), 1, rows) * row + 2 * list->frameWidth());
}

// Can be called repeatedly with the same state: an empty text marks a button that is already busy,
// so its width and spinner are set only on the first busy call. The text is cleared while busy, so
// the caller passes the label to put back.
void takenShowBusy(QPushButton* button, bool busy, const QString& label)
{
    auto* spinner = button->findChild<QProgressBar*>(QStringLiteral("takenBusy"), Qt::FindDirectChildrenOnly);
    if (!spinner && busy) {
        // Placed by hand, not by a layout: a layout inside the button would widen it in its row.
        spinner = new QProgressBar(button);
        spinner->setObjectName(QStringLiteral("takenBusy"));
        // An equal minimum and maximum of 0 makes the bar run without showing a progress.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
    }
    if (busy && !button->text().isEmpty()) {
        // Keeps its width, so the button does not jump while it spins.
        button->setFixedWidth(button->width());
        button->setText(QString());
        // Centres a thin bar, 10 in from either side: at a height of 44, 22 - 4 = 18 is cut from
        // the top and the bottom, which leaves 8.
        spinner->setGeometry(button->rect().adjusted(10, 0, -10, 0).adjusted(0, button->height() / 2 - 4, 0, -(button->height() / 2 - 4)));
    } else if (!busy && button->text() != label) {
        button->setText(label);
        // setFixedWidth set both limits, so both are released, and the button can size itself to
        // its label again.
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Hidden rather than deleted, so the next busy call finds it by name and uses it again.
    if (spinner) spinner->setVisible(busy);
}

} // namespace Korvane
