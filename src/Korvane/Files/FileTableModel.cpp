// The file table's cells, headers and sort order: thumbnails, names, sources and dates.

#include "Korvane/Files/FileTableModel.h"

#include "Korvane/Files/FileIconCell.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QPixmap>

namespace Korvane {

namespace {

// Dates line up from row to row. Qt here cannot ask a face for its tabular figures, so the dates take
// the fixed-pitch face at the table's size.
QFont equalDigitsFont()
{
    return monospacedFont(QGuiApplication::font());
}

// A moment in the user's zone as the interface's locale writes the skeleton's fields.
QString localDate(double millisecondsSince1970, std::string_view skeleton)
{
    // The skeleton names which fields to show; their order and punctuation come from the locale,
    // taken from Qt's default at each call.
    return qt(localDateText(millisecondsSince1970, skeleton, QLocale().bcp47Name().toStdString()));
}

// 1 January of the year 1 at midnight UTC, the platform's "distant past".
constexpr double distantPastMilliseconds = -62135769600000.0;

// A symbol in the secondary style of the interface.
QIcon secondarySymbol(std::string_view symbol)
{
    return tintedSymbolIcon(symbol, QGuiApplication::palette().color(QPalette::PlaceholderText));
}

} // namespace

// Takes a first copy of the visible items, which are shared pointers, and then follows three
// signals: changed items go to reload(), a loaded thumbnail refreshes one cell, and a change of
// language refreshes the headers and all cells.
FileTableModel::FileTableModel(FilesModel& files, L10n& l10n, QObject* parent) : QAbstractTableModel(parent), files_(files), l10n_(l10n)
{
    rows_ = files_.visibleItems();
    connect(&files_, &FilesModel::itemsChanged, this, &FileTableModel::reload);
    connect(&files_, &FilesModel::thumbnailLoaded, this, [this](const QString& id) {
        // The signal carries an id, so its row is searched for; a file that is not listed here
        // simply matches none.
        for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
            if (qt(rows_[static_cast<std::size_t>(row)]->id) == id) Q_EMIT dataChanged(index(row, preview), index(row, preview));
    });
    connect(&l10n_, &L10n::changed, this, [this] {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columns - 1);
        // An empty table has no last row, and size - 1 would ask for the index of row -1.
        if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, columns - 1));
    });
}

// Takes over the new list in the gentlest way. With the same ids in the same order it reports the
// changed rows alone, so views keep their selection and scroll position; any other difference
// resets the model.
void FileTableModel::reload()
{
    auto rows = files_.visibleItems();
    // The sizes are compared first because std::equal reads as many items from rows_ as the new
    // list has.
    const bool samePlaces = rows.size() == rows_.size() &&
                            std::equal(rows.begin(), rows.end(), rows_.begin(), [](const auto& a, const auto& b) { return a->id == b->id; });
    if (!samePlaces) {
        beginResetModel();
        rows_ = std::move(rows);
        // The cache is keyed by item address. Once the old items are released an address may be
        // used again, and a stale entry would then give another file's name.
        cache_.clear();
        endResetModel();
        return;
    }
    std::vector<int> changed;
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row] != rows_[row]) {
            // Items are compared by pointer, so a replaced object counts as changed. Its entry
            // goes while the old item is still held by rows_.
            cache_.erase(rows_[row].get());
            changed.push_back(static_cast<int>(row));
        }
    // The new rows must be in place before the signals, since views read data() again in response.
    rows_ = std::move(rows);
    for (const int row : changed) Q_EMIT dataChanged(index(row, 0), index(row, columns - 1));
}

// Gives a row's converted name and sort key, worked out on first use, because sorting and painting
// ask for them over and over. The row is not checked here; data() and lessThan() test it through
// item() first.
const FileTableModel::Cached& FileTableModel::cached(int row) const
{
    const auto* file = rows_[static_cast<std::size_t>(row)].get();
    auto found = cache_.find(file);
    if (found == cache_.end()) {
        found = cache_.emplace(file, Cached{qt(file->displayName()), file->sortName()}).first;
    }
    return found->second;
}

// Orders two rows for FileSortProxy by comparing the files directly, without wrapping values in a
// QVariant. A row out of range or an unknown column gives false both ways, which a sort takes as
// equal.
bool FileTableModel::lessThan(int left, int right, int column) const
{
    const auto* a = item(left);
    const auto* b = item(right);
    if (!a || !b) return false;
    switch (column) {
    // The model's own keys, so the table and its visible list stand in one order.
    case Column::name: return cached(left).nameKey < cached(right).nameKey;
    case Column::preview: return a->contentType < b->contentType;
    // Compares booleans, and false comes before true: ascending order puts files that are not
    // uploaded first.
    case Column::source: return a->isUploaded() < b->isUploaded();
    case Column::date: return a->createdSortDate() < b->createdSortDate();
    case Column::expires: return a->expiresSortDate() < b->expiresSortDate();
    default: return false;
    }
}

int FileTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::columns;
}

// Gives null for a row outside the list, which includes the -1 of an invalid index. data() and
// lessThan() rest on this check.
const CloudFileItem* FileTableModel::item(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const
{
    // Adds dragging to whatever the base class allows, for cells of every column.
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

// Answers by column first and then by role; a role that a column does not handle gives an empty
// value. The id is answered before that, so it can be read from any cell of a row.
QVariant FileTableModel::data(const QModelIndex& index, int role) const
{
    const auto* file = item(index.row());
    if (!file) return {};
    if (role == idRole) return qt(file->id);
    switch (index.column()) {
    case Column::preview: {
        const FileIconCell cell(*file, const_cast<FilesModel&>(files_));
        if (role == thumbnailRole) {
            if (auto picture = cell.thumbnail()) return *picture;
            return {};
        }
        if (role == Qt::DecorationRole) return cell.picture();
        if (role == sortRole) return qt(file->contentType);
        if (role == Qt::AccessibleTextRole) return cell.accessibleLabel();
        return {};
    }
    case Column::name: {
        if (role == Qt::DisplayRole) return cached(index.row()).name;
        // This role makes FileNameDelegate turn its wheel, and the next one makes it draw the name
        // in the secondary colour.
        if (role == busyRole) return file->isProcessing();
        if (role == faintRole) return file->audioDeleted;
        // These roles all need the same note, so it is worked out once below: its text, and
        // whether it is an error.
        if (role == noteRole || role == noteIsErrorRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
            // The notice's whole text is its tooltip; a name alone has its own.
            if (role == Qt::ToolTipRole && file->isProcessing()) return cached(index.row()).name;
            // While the backend works on the file its phase shows, and no notice of an earlier run.
            std::optional<std::pair<std::string, bool>> note;
            if (file->isProcessing()) {
                if (auto phase = file->phaseText(&l10n_))
                    note = std::pair{*phase, false};
                else
                    note = std::pair{l10n_.text(file->status == "hergenereren" ? "NATIVE.FILES.REPROCESSING" : "NATIVE.FILES.PROCESSING"), false};
            } else {
                note = file->statusNote(&l10n_);
            }
            // Read out as one with the name, as the cell shows them.
            if (role == Qt::AccessibleTextRole)
                return note ? cached(index.row()).name + QStringLiteral(", ") + qt(note->first) : cached(index.row()).name;
            // Without a note the tooltip falls back to the full name, useful where the cell elides
            // it. The other roles give an empty value, from which the delegate knows to use the
            // whole cell for the name.
            if (!note) return role == Qt::ToolTipRole ? QVariant(cached(index.row()).name) : QVariant();
            if (role == noteIsErrorRole) return note->second;
            return qt(note->first);
        }
        return {};
    }
    case Column::source: {
        if (role == Qt::DecorationRole) return secondarySymbol(file->isGenerated ? "sparkles" : "person");
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return qt(l10n_.text(file->isGenerated ? "DASHBOARD.BESTANDEN.TOOLTIPS.AI_GENERATED" : "DASHBOARD.BESTANDEN.TOOLTIPS.UPLOADED"));
        if (role == sortRole) return file->isUploaded();
        return {};
    }
    case Column::expires:
        // A file that does not expire shows a symbol and has no display text; its meaning is given
        // by the tooltip and the accessible text.
        if (!file->expires) {
            if (role == Qt::DecorationRole) return secondarySymbol("infinity");
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return qt(l10n_.text("DASHBOARD.BESTANDEN.LABELS.NEVER_EXPIRES"));
        } else if (role == Qt::DisplayRole) {
            return localDate(file->expires->millisecondsSince1970(), "yMMMd");
        } else if (role == Qt::FontRole) {
            return equalDigitsFont();
        }
        // Answered with or without an expiry date, in whole seconds, so the column has a sort
        // value for every file.
        if (role == sortRole) return QVariant::fromValue<qint64>(std::chrono::duration_cast<std::chrono::seconds>(
                                                                     file->expiresSortDate().time_since_epoch()).count());
        return {};
    case Column::date:
        // A record without a creation date sorts first and shows the platform's distant past.
        if (role == Qt::DisplayRole)
            return localDate(file->created ? file->created->millisecondsSince1970() : distantPastMilliseconds, "yMMMdjmm");
        if (role == Qt::FontRole) return equalDigitsFont();
        if (role == sortRole) return QVariant::fromValue<qint64>(std::chrono::duration_cast<std::chrono::seconds>(
                                                                     file->createdSortDate().time_since_epoch()).count());
        return {};
    default: return {};
    }
}

// The least width of a column in pixels. The source column shows just a symbol and needs little; 0
// sets no minimum, as for the preview.
int FileTableModel::minimumWidth(int column)
{
    switch (column) {
    case Column::name: return 200;
    case Column::source: return 44;
    case Column::expires: return 90;
    case Column::date: return 140;
    default: return 0;
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and roles such as font or alignment stay with the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Column::preview:
        // The first column is headed as a preview for the images list and as a type for the other
        // kinds.
        return qt(l10n_.text(files_.kind() == FilesModel::Kind::images ? "DASHBOARD.BESTANDEN.TABLE_HEADERS.PREVIEW"
                                                                       : "DASHBOARD.BESTANDEN.TABLE_HEADERS.TYPE"));
    case Column::name: return qt(l10n_.text("DASHBOARD.BESTANDEN.TABLE_HEADERS.NAME"));
    case Column::source: return qt(l10n_.text("DASHBOARD.BESTANDEN.TABLE_HEADERS.SOURCE"));
    case Column::date: return qt(l10n_.text("DASHBOARD.BESTANDEN.TABLE_HEADERS.DATE"));
    case Column::expires: return qt(l10n_.text("DASHBOARD.BESTANDEN.TABLE_HEADERS.EXPIRES"));
    default: return {};
    }
}

FileSortProxy::FileSortProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Used by the base class comparison, which serves when the source is another kind of model.
    setSortRole(FileTableModel::sortRole);
}

// The indexes are those of the source model, so their rows can go straight to
// FileTableModel::lessThan().
bool FileSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (const auto* rows = dynamic_cast<const FileTableModel*>(sourceModel()))
        return rows->lessThan(left.row(), right.row(), left.column());
    return QSortFilterProxyModel::lessThan(left, right);
}

} // namespace Korvane
