// How a file's diff rows are laid out, painted and commented on.

#include "Korvane/Review/DiffView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace Korvane {

using namespace ToolsFiles;

namespace {

// Lays out a file's diff as a flat list of entries, one per hunk header and one per row, and
// draws, hit-tests and comments by looking things up in that list. `setContent` parses the hunks
// into `rows_`, and `relayout` turns them into `entries_` with their vertical positions; painting,
// mouse and keyboard handling all read the result. One shared comment editor sits below the row
// named by `commentLine_`, whose entry grows to make room for it. Anything that changes the rows,
// the commented row or the editor's height must therefore be followed by `relayout`.
constexpr int headerHeight = 24;
constexpr int numberColumn = 34;
constexpr int editorMargin = 6;

QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

QString headerText(const DiffHunk& hunk)
{
    return QStringLiteral("@@ -%1,%2 +%3,%4 @@").arg(hunk.oldStart).arg(hunk.oldLines).arg(hunk.newStart).arg(hunk.newLines);
}

} // namespace

// Splits off each line's leading sign and numbers the rows from the hunk's two starts. A context
// line advances both counters, an added one the new counter, a removed one the old. Starting at 10
// and 10, the lines " a", "-b", "+c", " d" get old and new numbers 10/10, 11/none, none/11 and
// 12/12. An empty line counts as blank context.
std::vector<ChangesPanel::Row> ChangesPanel::rows(std::int64_t oldStart, std::int64_t newStart, const std::vector<std::string>& lines)
{
    std::vector<Row> result;
    result.reserve(lines.size());
    auto oldCounter = oldStart;
    auto newCounter = newStart;
    for (const auto& line : lines) {
        const char first = line.empty() ? ' ' : line.front();
        std::string rest = line.empty() ? std::string() : line.substr(1);
        if (first == '+') {
            result.push_back({'+', std::nullopt, newCounter++, std::move(rest)});
        } else if (first == '-') {
            result.push_back({'-', oldCounter++, std::nullopt, std::move(rest)});
        } else if (first == '\\') {
            // A backslash line is a remark about the text, such as a missing final newline, and
            // not a line of the file, so neither counter moves.
            result.push_back({' ', std::nullopt, std::nullopt, std::move(rest)});
        } else {
            result.push_back({' ', oldCounter++, newCounter++, std::move(rest)});
        }
    }
    return result;
}

DiffView::DiffView(ChangesModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    QFont font = monospacedFont();
    font.setPixelSize(12);
    setFont(font);
    setAutoFillBackground(true);
    setMouseTracking(true);
    // The line numbers are pressed from the keyboard too: arrows move between rows, Space opens.
    setFocusPolicy(Qt::StrongFocus);

    editor_ = new QWidget(this);
    auto* layout = new QHBoxLayout(editor_);
    layout->setContentsMargins(editorMargin, editorMargin, editorMargin, editorMargin);
    layout->setAlignment(Qt::AlignTop);
    editorText_ = new QPlainTextEdit(editor_);
    // The field grows with what is typed instead of scrolling inside itself.
    editorText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cancelButton_ = new QPushButton(editor_);
    addButton_ = new QPushButton(editor_);
    layout->addWidget(editorText_, 1);
    layout->addWidget(cancelButton_);
    layout->addWidget(addButton_);
    editor_->hide();
    translate();
    connect(&L10n::shared(), &L10n::changed, this, &DiffView::translate);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { closeEditor(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { addComment(); });
    connect(editorText_, &QPlainTextEdit::textChanged, this, [this] {
        // Spaces and tabs alone make no comment; line breaks do.
        const auto typed = commentText();
        addButton_->setEnabled(typed.find_first_not_of(" \t") != std::string::npos);
    });
    connect(editorText_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        // `relayout` resizes the editor, which can make the document report its size again;
        // comparing the heights first stops that from going round in circles.
        if (editor_->isVisible() && editorHeight() != editor_->height()) relayout();
    });
    // The field starts empty without `textChanged` having fired, so the button's first state is
    // set by hand.
    addButton_->setEnabled(false);
}

// Replaces the whole diff. `rows_` must be rebuilt before `commentRowShown` and `translate`, which
// look up the commented row in it, and `relayout` comes last, since it needs the new rows and
// buttons. Text already typed in the editor is kept.
void DiffView::setContent(std::vector<DiffHunk> hunks, NetFileChange change)
{
    hunks_ = std::move(hunks);
    change_ = std::move(change);
    rows_.clear();
    for (const auto& hunk : hunks_)
        rows_.push_back(ChangesPanel::rows(hunk.oldStart, hunk.newStart, hunk.lines));
    for (auto* button : revertButtons_)
        delete button;
    revertButtons_.clear();
    if (change_.revertible) {
        // Buttons are made for all hunks or for none, so a button's index is its hunk's index,
        // which the click handler also uses to find the hunk.
        for (std::size_t index = 0; index < hunks_.size(); ++index) {
            auto* button = new QToolButton(this);
            button->setAutoRaise(true);
            button->setIcon(symbolIcon("arrow.uturn.backward"));
            connect(button, &QToolButton::clicked, this, [this, index] {
                model_.revertHunk(static_cast<std::int64_t>(index), hunks_[index]);
            });
            // A child added to a parent that is already visible stays hidden until it is shown.
            button->show();
            revertButtons_.push_back(button);
        }
    }
    // The editor stays at its place on screen; it shows only while that place holds a row.
    editor_->setVisible(commentRowShown());
    translate();
    relayout();
}

// `commentLine_` is a pair of indices that can outlast the rows it was taken from, so both are
// checked against the present rows, the hunk first because the second test indexes by it.
bool DiffView::commentRowShown() const
{
    return commentLine_ && commentLine_->first < rows_.size() && commentLine_->second < rows_[commentLine_->first].size();
}

void DiffView::translate()
{
    cancelButton_->setText(text("COMMON.CANCEL"));
    addButton_->setText(text("DESKTOP_CHANGE_REVIEW.ADD_COMMENT"));
    for (std::size_t index = 0; index < revertButtons_.size(); ++index) {
        revertButtons_[index]->setToolTip(text("DESKTOP_CHANGE_REVIEW.REVERT_HUNK"));
        // Spoken numbers start at 1: the hunk at index 0 is read as number 1.
        revertButtons_[index]->setAccessibleName(
            text("DESKTOP_CHANGE_REVIEW.REVERT_HUNK_LABEL", {{"number", std::to_string(index + 1)}}));
    }
    if (commentRowShown()) {
        const auto number = rows_[commentLine_->first][commentLine_->second].number();
        editorText_->setPlaceholderText(text(
            "DESKTOP_CHANGE_REVIEW.COMMENT_LABEL",
            {{"location", L10n::shared().text("DESKTOP_CHANGE_REVIEW.LINE", {{"line", std::to_string(number)}})}}));
    }
}

// Needs the tops from `relayout` and the current width. With a width of 500, a button 22 pixels
// square starts at 470, which leaves 8 at the right edge. The size test covers a file without
// revert buttons.
void DiffView::placeRevertButtons()
{
    // Each at the trailing edge of its header.
    const int side = headerHeight - 2;
    for (const auto& entry : entries_)
        if (!entry.row && entry.hunk < revertButtons_.size())
            revertButtons_[entry.hunk]->setGeometry(width() - 8 - side, entry.top + 1, side, side);
}

int DiffView::numberWidth() const { return 2 * numberColumn; }

// Takes the taller of the text field and the buttons, plus the margins. With three lines at a
// spacing of 15, a document margin of 4 and a frame of 1, the field needs 45 + 8 + 2 = 55; buttons
// 24 high fit within that, so the result is 55 + 12 = 67.
int DiffView::editorHeight() const
{
    // The plain text layout measures its document in lines, wrapped lines included.
    const auto lines = std::max<qreal>(1, editorText_->document()->documentLayout()->documentSize().height());
    const int field = static_cast<int>(lines * editorText_->fontMetrics().lineSpacing()
                                       + 2 * editorText_->document()->documentMargin()) + 2 * editorText_->frameWidth();
    const int buttons = std::max(cancelButton_->sizeHint().height(), addButton_->sizeHint().height());
    return std::max(field, buttons) + 2 * editorMargin;
}

// Used both to measure a header and to paint it, so the two agree.
QFont DiffView::headerFont() const
{
    return captionFont(monospacedFont(QApplication::font()));
}

// Rebuilds `entries_` from top to bottom without gaps. The ascending order matters, because
// `rowAt` and `paintEvent` search it by halves. With rows 16 high, the first header takes 0 to 24
// and its rows start at 24, 40 and 56; opening an editor 40 high under the first moves the second
// to 80.
void DiffView::relayout()
{
    entries_.clear();
    const int rowHeight = fontMetrics().height() + 2;
    const int editorTall = editorHeight();
    int top = 0;
    int widest = 0;
    const auto& metrics = fontMetrics();
    for (std::size_t hunk = 0; hunk < hunks_.size(); ++hunk) {
        entries_.push_back({hunk, std::nullopt, top, headerHeight});
        top += headerHeight;
        for (std::size_t row = 0; row < rows_[hunk].size(); ++row) {
            const bool editing = commentLine_ && commentLine_->first == hunk && commentLine_->second == row;
            entries_.push_back({hunk, row, top, rowHeight + (editing ? editorTall : 0)});
            if (editing) editor_->setGeometry(0, top + rowHeight, std::max(width(), 420), editorTall);
            // Measured with the same leading space that `paintEvent` draws.
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(" " + rows_[hunk][row].text)));
            top += entries_.back().height;
        }
    }
    const int headerWidth = hunks_.empty() ? 0 : QFontMetrics(headerFont()).horizontalAdvance(headerText(hunks_.back())) + 60;
    contentWidth_ = std::max(numberWidth() + widest + 16, headerWidth);
    // The minimum size doubles as the size hint, so whatever holds the view can tell how much
    // there is to scroll.
    setMinimumSize(contentWidth_, top + 12);
    placeRevertButtons();
    updateGeometry();
    update();
}

QSize DiffView::sizeHint() const { return minimumSize(); }

int DiffView::rowTop(std::size_t hunk, std::size_t line) const
{
    // A header's `row` is empty and so equals no line number; an unknown row gives -1.
    for (const auto& entry : entries_)
        if (entry.hunk == hunk && entry.row == line) return entry.top;
    return -1;
}

// The search finds the first entry that starts below the point, so the one before it contains the
// point. Headers give nothing, nor does the editor's space: for a row at 24 that is 16 high with
// an editor under it, y 30 is the row, while y 50 is past 40 and yields no row.
std::optional<std::pair<std::size_t, std::size_t>> DiffView::rowAt(QPoint point) const
{
    const auto found = std::ranges::upper_bound(entries_, point.y(), {}, &Entry::top);
    if (found == entries_.begin()) return std::nullopt;
    const auto& entry = *std::prev(found);
    if (!entry.row || point.y() >= entry.top + fontMetrics().height() + 2) return std::nullopt;
    return std::pair{entry.hunk, *entry.row};
}

void DiffView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    const auto& palette = this->palette();
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const int rowHeight = fontMetrics().height() + 2;
    const QFont header = headerFont();
    auto first = std::ranges::upper_bound(entries_, area.top(), {}, &Entry::top);
    // Steps back to the entry that begins above the painted area but reaches into it.
    if (first != entries_.begin()) --first;
    for (auto at = first; at != entries_.end() && at->top <= area.bottom(); ++at) {
        const auto& hunk = hunks_[at->hunk];
        if (!at->row) {
            QColor fill = palette.color(QPalette::Mid);
            fill.setAlphaF(0.5);
            painter.fillRect(QRect(0, at->top, width(), headerHeight), fill);
            painter.setPen(secondary);
            painter.setFont(header);
            painter.drawText(QRect(8, at->top, width() - 8, headerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                             headerText(hunk));
            // Restores the row font for the entries that follow.
            painter.setFont(font());
            continue;
        }
        const auto& row = rows_[at->hunk][*at->row];
        // Uses the height of the text line, not the entry's, so the space behind an open editor is
        // not tinted.
        const QRect line(0, at->top, width(), rowHeight);
        if (row.kind == '+') painter.fillRect(line, QColor(0, 170, 0, 33));
        if (row.kind == '-') painter.fillRect(line, QColor(220, 0, 0, 33));
        painter.setPen(secondary);
        const auto number = [](const std::optional<std::int64_t>& value) {
            return value ? QString::number(*value) : QString();
        };
        painter.drawText(QRect(0, at->top, numberColumn - 2, rowHeight), Qt::AlignVCenter | Qt::AlignRight, number(row.old));
        painter.drawText(QRect(numberColumn, at->top, numberColumn - 2, rowHeight), Qt::AlignVCenter | Qt::AlignRight,
                         number(row.updated));
        if (hasFocus() && focusRow_ == std::pair{at->hunk, *at->row}) {
            painter.setPen(palette.color(QPalette::Highlight));
            // An outline drawn with a pen extends one pixel beyond the rectangle's size, hence the
            // two subtractions.
            painter.drawRect(QRect(0, at->top, numberWidth() - 1, rowHeight - 1));
        }
        painter.setPen(palette.color(QPalette::Text));
        painter.drawText(QRect(numberWidth(), at->top, width() - numberWidth(), rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(" " + row.text));
    }
}

// Moves only what depends on the width, the buttons and the editor, and leaves the entries as they
// are.
void DiffView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRevertButtons();
    if (commentRowShown())
        if (const int top = rowTop(commentLine_->first, commentLine_->second); top >= 0)
            editor_->setGeometry(0, top + fontMetrics().height() + 2, std::max(width(), 420), editorHeight());
}

void DiffView::keyPressEvent(QKeyEvent* event)
{
    std::vector<std::pair<std::size_t, std::size_t>> all;
    // Headers are left out, so the arrows pass straight from the last row of one hunk to the first
    // row of the next.
    for (const auto& entry : entries_)
        if (entry.row) all.emplace_back(entry.hunk, *entry.row);
    if (all.empty()) return QWidget::keyPressEvent(event);
    // A remembered row that is no longer in the diff is not found and counts as no focus; the next
    // arrow key then starts at the first row.
    auto at = focusRow_ ? std::ranges::find(all, *focusRow_) : all.end();
    switch (event->key()) {
    case Qt::Key_Down:
        // Stops at the last row: of three rows, index 2 stays at 2, as the step to 3 is capped at
        // the last element.
        focusRow_ = at == all.end() ? all.front() : *std::min(at + 1, all.end() - 1);
        break;
    case Qt::Key_Up:
        focusRow_ = at == all.end() || at == all.begin() ? all.front() : *(at - 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // While the model is busy the key is consumed without effect, just as a press on the
        // numbers opens nothing then.
        if (at != all.end() && !model_.busy()) openComment(at->first, at->second);
        return;
    default:
        return QWidget::keyPressEvent(event);
    }
    update();
}

void DiffView::focusInEvent(QFocusEvent* event)
{
    // Gives the keyboard a starting row on first focus and keeps an earlier one afterwards.
    if (!focusRow_ && !rows_.empty() && !rows_.front().empty()) focusRow_ = std::pair<std::size_t, std::size_t>{0, 0};
    QWidget::focusInEvent(event);
    update();
}

void DiffView::mousePressEvent(QMouseEvent* event)
{
    const auto point = event->position().toPoint();
    // Only the two number columns open a comment; a press elsewhere, or on a header, goes on to
    // the base class.
    if (point.x() < numberWidth() && !model_.busy())
        if (const auto row = rowAt(point)) {
            openComment(row->first, row->second);
            return;
        }
    QWidget::mousePressEvent(event);
}

bool DiffView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto row = rowAt(help->pos()); row && help->pos().x() < numberWidth()) {
            QToolTip::showText(help->globalPos(),
                               text("DESKTOP_CHANGE_REVIEW.COMMENT_LINE",
                                    {{"line", std::to_string(rows_[row->first][row->second].number())}}),
                               this);
            return true;
        }
        // Hides a tip left from another row once the pointer rests outside the numbers.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

std::string DiffView::commentText() const { return editorText_->toPlainText().toStdString(); }

// Opens the editor under the given row, moving it there if it was open elsewhere, and drops any
// text typed so far. Indices outside the rows are ignored.
void DiffView::openComment(std::size_t hunk, std::size_t line)
{
    if (hunk >= rows_.size() || line >= rows_[hunk].size()) return;
    commentLine_ = std::pair{hunk, line};
    focusRow_ = commentLine_;
    // Clearing typed text also fires `textChanged`, which disables the add button again.
    editorText_->clear();
    // Follows the change of `commentLine_`, as the placeholder names that row's line number.
    translate();
    editor_->show();
    relayout();
    // Comes after `show`, because a hidden field cannot take the keyboard at once.
    editorText_->setFocus();
}

void DiffView::closeEditor()
{
    // Reset before `relayout`, which would otherwise keep the gap under the row.
    commentLine_.reset();
    editor_->hide();
    relayout();
}

void DiffView::addComment()
{
    // Repeats the button's condition, so a call without a shown row or without usable text adds
    // nothing.
    if (!commentRowShown() || !addButton_->isEnabled()) return;
    const auto& row = rows_[commentLine_->first][commentLine_->second];
    model_.addComment({change_.path,
                       L10n::shared().text("DESKTOP_CHANGE_REVIEW.LINE", {{"line", std::to_string(row.number())}}),
                       {row.text},
                       commentText()});
    // Stays last: `row` and the comment's position are read from state that closing resets.
    closeEditor();
}

} // namespace Korvane
