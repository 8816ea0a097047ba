// The history table's rows and columns, read from the history model.

#include "Korvane/History/HistoryTableModel.h"

#include "Korvane/History/TitleCell.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QLocale>
#include <QPalette>
#include <QStringList>

#include <array>
#include <chrono>

namespace Korvane {

namespace {

// In the interface's language, whatever locale the process was left with.
QString dateText(ChatSummary::TimePoint point, bool withTime, const L10n& l10n)
{
    // The count is read as milliseconds since 1970 in UTC and then shown in the machine's time
    // zone, so a chat made near midnight gets the local day.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
    const auto moment = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
    const QLocale locale = interfaceLocale(l10n);
    // The order of day, month and year is fixed; only the month's name follows the language. 5
    // March 2024 gives "5 Mar 24" in English.
    const auto date = locale.toString(moment.date(), QStringLiteral("d MMM yy"));
    return withTime ? date + QLatin1Char(' ') + locale.toString(moment.time(), QLocale::ShortFormat) : date;
}

const char* kindKey(HistoryRow::Kind kind)
{
    // There is no default case, so a compiler that checks enumerations can point out a kind added
    // later. Plain chats leave the switch for the general text below.
    switch (kind) {
    case HistoryRow::Kind::assistant: return "HISTORY.CARD.TOOLTIPS.ASSISTANT_CHAT";
    case HistoryRow::Kind::role: return "HISTORY.CARD.TOOLTIPS.ROLE_CHAT";
    case HistoryRow::Kind::lesson: return "HISTORY.CARD.TOOLTIPS.LESSON_CHAT";
    case HistoryRow::Kind::plain: break;
    }
    return "HISTORY.CARD.TOOLTIPS.CHAT";
}

// The position is the column number: it has to agree with the cases in data, with
// HistoryModel::Column as sort casts to it, and with the constant columns. Moving or adding a
// column means changing all of them together.
constexpr std::array columnKeys{"ADMIN.MODELLEN.COLUMNS.TITLE",    "NATIVE.HISTORY.PLACE",
                                "SHARED.SIDENAV.MODEL",            "NATIVE.HISTORY.ASSISTANT",
                                "HISTORY.CARD.LABELS.CREATED_ON",  "HISTORY.CARD.LABELS.LAST_UPDATED",
                                "NATIVE.HISTORY.EXPIRES"};

} // namespace

// The table starts empty and has rows only after reload. Both references are kept, so the history
// and the translations have to outlive it.
HistoryTableModel::HistoryTableModel(HistoryModel& history, L10n& l10n, QObject* parent)
    : QAbstractTableModel(parent), history_(history), l10n_(l10n)
{
}

// Takes a fresh copy of the history's rows, and every answer to a view comes from that copy until
// the next reload. A reset invalidates indexes and clears a view's selection, so whoever needs the
// selection has to restore it afterwards.
void HistoryTableModel::reload()
{
    beginResetModel();
    rows_ = history_.rows();
    endResetModel();
}

// Rows have no children: a valid parent gets 0, as Qt asks of a flat table.
int HistoryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int HistoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    // The table's own roles are answered before the column is looked at, so any cell of a row
    // gives them.
    if (role == idRole) return qt(row.chat.id);
    if (role == badgesRole) {
        QStringList badges;
        // Pinned comes before offline, and badgeTipsRole below keeps the same order. TitleCell
        // pairs symbols with tips by position, so a new badge belongs at the same place in both
        // lists.
        if (row.chat.pinned) badges << QStringLiteral("pin.fill");
        if (row.chat.offline) badges << QStringLiteral("icloud.slash");
        return badges;
    }
    // No place gives an invalid value, which differs from false: PlaceCell draws a folder for
    // false and nothing for an invalid one.
    if (role == placeIsProjectRole) return row.place.empty() ? QVariant() : QVariant(row.placeIsProject);
    if (role == badgeTipsRole) {
        QStringList tips;
        if (row.chat.pinned) tips << qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED"));
        if (row.chat.offline) tips << qt(l10n_.text("OFFLINE_MODE.CHAT_BADGE"));
        return tips;
    }
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        // A mirrored table lays a Dutch title out right to left, its full stop at its start, unless isolated.
        const bool rightToLeft = TranslationLanguage::isRightToLeft(l10n_.language()->value());
        // Empty text skips mirroredContent and stays an empty string, which PlaceCell tests before
        // it adds a symbol.
        const auto content = [rightToLeft](const std::string& text) {
            return text.empty() ? QString() : qt(mirroredContent(text, rightToLeft));
        };
        switch (column) {
        case 0: return content(row.title);
        case 1: return content(row.place);
        case 2: return content(row.model);
        case 3: return content(row.assistant);
        case 4: return content(dateText(row.created, false, l10n_).toStdString());
        case 5: return content(dateText(row.modified, true, l10n_).toStdString());
        case 6: return row.chat.expiresAt ? content(dateText(*row.chat.expiresAt, false, l10n_).toStdString()) : QString();
        default: return {};
        }
    }
    if (role == Qt::DecorationRole) {
        // Secondary, as the texts beside them; asked again at every paint, so it follows the appearance.
        const auto secondary = QPalette().color(QPalette::PlaceholderText);
        // Only the title gets its symbol here; the place column's is added by PlaceCell as it
        // paints.
        if (column == 0) return tintedSymbolIcon(TitleCell::kindSymbol(row.kind()), secondary);
        return {};
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        // The kind symbol's; the badges carry their own (badgeTipsRole).
        case 0: return qt(l10n_.text(kindKey(row.kind())));
        // A chat with a working directory shows that here, and any other repeats the place's name.
        case 1: return row.place.empty() ? QVariant() : qt(row.chat.workingDirectory.value_or(row.place));
        case 2: return row.chat.modelIdentifier.empty() ? QVariant() : qt(row.chat.modelIdentifier);
        case 6: return row.chat.expiresAt ? qt(l10n_.text("HISTORY.CARD.TOOLTIPS.AUTO_DELETE")) : QVariant();
        default: return {};
        }
    }
    // The kind and the badges are only drawn, so a screen reader needs them in words: kind, title,
    // then pinned and offline where they apply.
    if (role == Qt::AccessibleTextRole && column == 0) {
        auto text = qt(l10n_.text(kindKey(row.kind()))) + QStringLiteral(", ") + qt(row.title);
        if (row.chat.pinned) text += QStringLiteral(", ") + qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED"));
        if (row.chat.offline) text += QStringLiteral(", ") + qt(l10n_.text("OFFLINE_MODE.CHAT_BADGE"));
        return text;
    }
    // Column 0 gets no colour of its own and so stands out from the secondary ones.
    if (role == Qt::ForegroundRole && column > 0) return QPalette().brush(QPalette::PlaceholderText);
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns) return {};
    return qt(l10n_.text(columnKeys[static_cast<std::size_t>(section)]));
}

// Hands the order to the history and leaves the copied rows alone, so the table shows the new
// order after the next reload. The one entry replaces any earlier sort order.
void HistoryTableModel::sort(int column, Qt::SortOrder order)
{
    // Qt passes -1 for no sort column; the cast below needs a real one.
    if (column < 0 || column >= columns) return;
    history_.setSortOrder({{static_cast<HistoryModel::Column>(column), order == Qt::AscendingOrder}});
}

} // namespace Korvane
