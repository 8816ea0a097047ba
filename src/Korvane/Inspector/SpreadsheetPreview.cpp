// How a workbook's preview reads its file and draws the sheets' grids.

#include "Korvane/Inspector/SpreadsheetPreview.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Inspector/PreviewPlaceholder.h"
#include "Korvane/Localisation/L10n.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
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
    const auto sheetView = [&](const ToolsOffice::PreviewSheet& sheet, QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* stack = new QVBoxLayout(page);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        // Under the sheets' picker, above the sheet: how many sheets were left out.
        if (workbook.omittedSheets > 0) {
            auto* omitted = caption(QString::fromStdString(l10n_.text(
                "DESKTOP_FILE_VIEWER.SHEETS_TRUNCATED",
                {{"count", "50"}, {"total", std::to_string(workbook.omittedSheets + 50)}})), page);
            omitted->setObjectName(QStringLiteral("sheetsTruncated"));
            stack->addWidget(omitted);
        }
        if (sheet.rows.empty()) {
            auto* empty = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.EMPTY_SHEET")), page);
            empty->setObjectName(QStringLiteral("emptySheet"));
            empty->setForegroundRole(QPalette::PlaceholderText);
            stack->addWidget(empty);
            stack->addStretch(1);
        } else {
            stack->addWidget(grid(sheet, page), 1);
        }
        if (sheet.truncated) stack->addWidget(caption(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.TABLE_TRUNCATED")), page));
        return page;
    };
    // One sheet stands alone; two or more get their picker.
    if (workbook.sheets.size() >= 2) {
        auto* tabs = new QTabWidget(content);
        tabs->setObjectName(QStringLiteral("sheets"));
        tabs->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHEETS")));
        for (const auto& sheet : workbook.sheets)
            tabs->addTab(sheetView(sheet, tabs), sheet.name.empty() ? QStringLiteral("1") : QString::fromStdString(sheet.name));
        tabs->setCurrentIndex(active_);
        connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { active_ = std::max(0, index); });
        column->addWidget(tabs, 1);
    } else if (!workbook.sheets.empty()) {
        column->addWidget(sheetView(workbook.sheets.front(), content), 1);
    }
    return content;
}

QWidget* SpreadsheetPreview::grid(const ToolsOffice::PreviewSheet& sheet, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setModel(new SheetGridModel(sheet.rows, grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells `cellWidth` by 22 in the caption size, one line cut at its tail; row numbers `headerWidth`
    // wide, right-aligned; letters and numbers semibold, in the secondary colour. No column stretches
    // to fill the pane, so the cells span exactly columns × `cellWidth` + `headerWidth`.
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
