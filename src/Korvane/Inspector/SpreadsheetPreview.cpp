// How a workbook's preview reads its file and draws the sheets' grids.

#include "Korvane/Inspector/SpreadsheetPreview.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Inspector/PreviewPlaceholder.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/SegmentedPicker.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Korvane {

namespace {

// One sheet's cells, each made as the grid draws it: a sheet holds up to 1000 rows of 100 cells.
class SheetGridModel final : public QAbstractTableModel {
public:
    SheetGridModel(std::vector<std::vector<std::string>> rows, QWidget* grid)
        : QAbstractTableModel(grid), grid_(grid), rows_(std::move(rows)),
          columns_(rows_.empty() ? 0 : static_cast<int>(rows_.front().size()))
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto& row = rows_[static_cast<std::size_t>(index.row())];
        if (static_cast<std::size_t>(index.column()) >= row.size()) return {};
        const auto& text = row[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text.empty() ? QVariant() : QVariant(QString::fromStdString(text));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter | (SpreadsheetPreview::isNumber(text) ? Qt::AlignRight : Qt::AlignLeft)));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Letters and numbers in the secondary colour of the grid's palette as it is when drawn.
        if (role == Qt::ForegroundRole) return grid_->palette().brush(QPalette::PlaceholderText);
        if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Horizontal) return QString::fromStdString(ToolsOffice::OfficePreview::columnName(section));
        return section + 1;
    }

private:
    const QWidget* grid_;
    std::vector<std::vector<std::string>> rows_;
    int columns_ = 0;
};

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    auto font = note->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    note->setFont(font);
    return note;
}

// The room between a cell's text and its lines on either side; the style's own margin is narrower
// and differs from style to style, so the cells draw their text themselves.
constexpr int cellPadding = 6;

// One line of a cell's text inside its padding, cut at its tail.
void drawCellText(QPainter& painter, const QRect& cell, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment, QString text)
{
    const QRect room = cell.adjusted(cellPadding, 0, -cellPadding, 0);
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(room, static_cast<int>(alignment) | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, room.width()));
    painter.restore();
}

// A value cell: the style's ground, selection and focus, and the text within the padding.
class PaddedCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        drawItemBackdrop(painter, cell);
        const auto group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                           : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                 : QPalette::Inactive;
        const auto role = cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
        drawCellText(*painter, cell.rect, cell.font, cell.palette.color(group, role), cell.displayAlignment, text);
    }
};

// Column letters and row numbers: the style's section, and the text within the same padding as the values'.
class PaddedHeader final : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid()) return;
        QStyleOptionHeaderV2 section;
        initStyleOption(&section);
        initStyleOptionForIndex(&section, logicalIndex);
        section.rect = rect;
        const QString text = section.text;
        section.text.clear();
        // The style puts back a clip of its own after the section, which would hide the text drawn next.
        painter->save();
        style()->drawControl(QStyle::CE_Header, &section, painter, this);
        painter->restore();
        drawCellText(*painter, rect, font(), section.palette.color(QPalette::ButtonText), section.textAlignment, text);
    }
};

// Fifty sheets' segments are far wider than the inspector: their row scrolls sideways instead of
// widening the pane, and grows by the scroll bar only while it shows.
QWidget* sidewaysStrip(QWidget* row, QWidget* parent)
{
    auto* strip = new QScrollArea(parent);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    strip->setWidget(row);
    strip->setFixedHeight(row->sizeHint().height());
    auto* bar = strip->horizontalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, strip, [strip, row, bar](int, int maximum) {
        strip->setFixedHeight(row->sizeHint().height() + (maximum > 0 ? bar->sizeHint().height() : 0));
    });
    return strip;
}

} // namespace

bool SpreadsheetPreview::isNumber(const std::string& cell)
{
    // A decimal comma counts as a point; the whole text must be the number, without spaces.
    std::string text = cell;
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return true;
    // from_chars takes no leading "+", which a number may carry.
    if (text.front() != '+' || text.size() < 2 || text[1] == '-' || text[1] == '+') return false;
    const auto [rest, restError] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
    return restError == std::errc() && rest == text.data() + text.size();
}

SpreadsheetPreview::SpreadsheetPreview(const std::string& path, int cellWidth, int headerWidth, L10n& l10n,
                                       QWidget* parent, int active)
    : QWidget(parent), path_(path), cellWidth_(cellWidth), headerWidth_(headerWidth), l10n_(l10n),
      active_(std::max(0, active))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showContent();
}

void SpreadsheetPreview::load()
{
    // The result lands on the main thread, and only while the preview still lives there.
    inBackground([guard = QPointer<SpreadsheetPreview>(this), path = path_] {
        auto reading = ToolsOffice::OfficePreview::workbook(path);
        onMainThread(guard, [reading = std::move(reading)](SpreadsheetPreview& preview) mutable { preview.apply(std::move(reading)); });
    });
}

void SpreadsheetPreview::apply(Reading reading)
{
    threw_ = !reading;
    if (!reading) {
        failed_ = reading.error().message;
    } else if (!*reading) {
        // The reader gives no workbook only for an extension outside its set: nothing to say why.
        failed_ = std::string();
    } else {
        workbook_ = std::move(**reading);
        // The chosen sheet survives a reading and is pulled back when sheets went.
        active_ = std::min(active_, std::max(static_cast<int>(workbook_->sheets.size()) - 1, 0));
    }
    showContent();
    Q_EMIT loaded();
}

void SpreadsheetPreview::setActive(int index)
{
    active_ = std::max(index, 0);
    if (!workbook_) return;
    active_ = std::min(active_, std::max(static_cast<int>(workbook_->sheets.size()) - 1, 0));
    showContent();
}

void SpreadsheetPreview::showContent()
{
    QWidget* fresh = nullptr;
    if (workbook_)
        fresh = workbookView();
    else if (failed_)
        fresh = previewPlaceholder("tablecells", l10n_.text("DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED"), *failed_, this);
    else
        fresh = previewBusyIndicator(l10n_, this);
    content_ = replacePreviewContent(*this, content_, fresh);
}

QWidget* SpreadsheetPreview::workbookView()
{
    const auto& workbook = *workbook_;
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    if (workbook.sheets.size() >= 2) {
        auto* picker = new SegmentedPicker(content);
        picker->setObjectName(QStringLiteral("sheets"));
        picker->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHEETS")));
        for (int index = 0; index < static_cast<int>(workbook.sheets.size()); ++index)
            picker->addItem(QString::fromStdString(workbook.sheets[static_cast<std::size_t>(index)].name), index);
        picker->setCurrentIndex(active_);
        connect(picker, &SegmentedPicker::activated, this, [this, content](int index) {
            active_ = index;
            sheet_ = replacePreviewContent(*content, sheet_, sheetView(content));
            Q_EMIT activeChosen(index);
        });
        column->addWidget(sidewaysStrip(picker, content));
    }
    if (workbook.omittedSheets > 0) {
        auto* omitted = caption(QString::fromStdString(l10n_.text(
                                    "DESKTOP_FILE_VIEWER.SHEETS_TRUNCATED",
                                    {{"count", "50"}, {"total", std::to_string(workbook.omittedSheets + 50)}})),
                                content);
        omitted->setObjectName(QStringLiteral("sheetsTruncated"));
        column->addWidget(omitted);
    }
    sheet_ = sheetView(content);
    column->addWidget(sheet_, 1);
    return content;
}

QWidget* SpreadsheetPreview::sheetView(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    const auto& sheets = workbook_->sheets;
    if (active_ < 0 || active_ >= static_cast<int>(sheets.size())) return page;
    const auto& sheet = sheets[static_cast<std::size_t>(active_)];
    if (sheet.rows.empty()) {
        auto* empty = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.EMPTY_SHEET")), page);
        empty->setObjectName(QStringLiteral("emptySheet"));
        empty->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(empty);
        stack->addStretch(1);
    } else {
        stack->addWidget(grid(sheet, page), 1);
    }
    if (sheet.truncated) {
        auto* cut = caption(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.TABLE_TRUNCATED")), page);
        cut->setObjectName(QStringLiteral("tableTruncated"));
        stack->addWidget(cut);
    }
    return page;
}

QWidget* SpreadsheetPreview::grid(const ToolsOffice::PreviewSheet& sheet, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    // As the view's own headers: a letter or number selects its column or row, and marks the selection's.
    auto* letters = new PaddedHeader(Qt::Horizontal, grid);
    auto* numbers = new PaddedHeader(Qt::Vertical, grid);
    for (auto* header : {letters, numbers}) {
        header->setSectionsClickable(true);
        header->setHighlightSections(true);
    }
    grid->setHorizontalHeader(letters);
    grid->setVerticalHeader(numbers);
    grid->setItemDelegate(new PaddedCellDelegate(grid));
    grid->setModel(new SheetGridModel(sheet.rows, grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells `cellWidth` by 22 in the caption size, one line cut at its tail within the padding; row numbers
    // `headerWidth` wide, right-aligned; letters and numbers semibold, in the secondary colour. No column stretches to
    // fill the pane, so the cells span exactly columns × `cellWidth` + `headerWidth`.
    QFont small = grid->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    grid->setFont(small);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->horizontalHeader()->setDefaultSectionSize(cellWidth_);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setFixedWidth(headerWidth_);
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont semibold = small;
    semibold.setWeight(QFont::DemiBold);
    grid->horizontalHeader()->setFont(semibold);
    grid->verticalHeader()->setFont(semibold);
    grid->setObjectName(QStringLiteral("sheetGrid"));
    grid->setAccessibleName(sheet.name.empty() ? QFileInfo(QString::fromStdString(path_)).fileName()
                                               : QString::fromStdString(sheet.name));
    return grid;
}

} // namespace Korvane
