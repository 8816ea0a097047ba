// How the coding API users table's model filters, fills and sorts its rows, and how the screen's table is set up.

#include "Korvane/Admin/CodingApi/CodingUsersTable.h"

#include "Korvane/Admin/CodingApi/AdminCoderenBudgetSheet.h"
#include "Korvane/Admin/CodingApi/CodingAmounts.h"
#include "Korvane/Admin/CodingApi/CodingBudgetDelegate.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCollator>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPalette>
#include <QTableView>

#include <algorithm>
#include <utility>

#include "CodingApiText.h"

namespace Korvane::Admin {

// Ties view, model and delegate together. The view does not own the model, so the model must
// outlive its use there.
void setUpCodingUsersTable(QTableView& view, CodingUsersModel& model)
{
    view.setModel(&model);
    // Column 4 is the budget, and the delegate reads its own roles from the model for it. Setting
    // a delegate does not pass ownership, so the view is made its parent to have it deleted along
    // with the view.
    view.setItemDelegateForColumn(4, new CodingBudgetDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.verticalHeader()->hide();
    // Fitted to the first rows' texts only: measuring every cell of a large list would cost what the model saves.
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // One pair for each of the five columns, in column order. A new column also needs changes in
    // columnCount, headerData, data and ranks.
    FittedColumns::install(view, {{120, 180}, {120, 200}, {70, 110}, {90, 130}, {140, 190}});
    view.setSortingEnabled(true);
    // Switching sorting on sorts at once by whatever the header indicates; this settles the start
    // on names, ascending.
    view.sortByColumn(0, Qt::AscendingOrder);
}

CodingUsersModel::CodingUsersModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

// Rebuilds the visible rows from the list, the query and the type. users must not be null. A list
// is recognised by its pointer, so changed people must arrive as a new list; the same one again
// only filters anew.
void CodingUsersModel::setRows(std::shared_ptr<const std::vector<AdminCoderenUser>> users, const QString& query, const std::string& type)
{
    beginResetModel();
    pupils_ = type == "leerling";
    // The texts searched are made once per list and language, not once per keystroke.
    if (users.get() != users_.get() || names_.size() != users->size() || search_.locale() != QLocale()) {
        users_ = std::move(users);
        names_.clear();
        emails_.clear();
        search_ = FoldedSearch(3);
        // The ranks belong to positions in the old list and would order the new one wrongly.
        ranked_ = {};
        for (const auto& user : *users_) {
            names_.push_back(qt(user.name));
            emails_.push_back(qt(user.email));
            // People without a group add an empty text, so each row has the same three texts.
            search_.addRow({names_.back(), emails_.back(), qt(user.groupName.value_or(std::string()))});
        }
    }
    // Rows are kept as positions in users_, not as copies. If the query matches people 1, 3 and 4
    // and only 1 and 4 have the type, filteredUsers_ holds 1 and 4, and row 1 is person 4.
    filteredUsers_.clear();
    for (const auto i : search_.matching(trimmedHorizontal(query).toString()))
        if ((*users_)[i].type == type) filteredUsers_.push_back(i);
    endResetModel();
    // Filtering starts from the search's order, so the last chosen column and direction are
    // applied again.
    sort(sortColumn_, sortOrder_);
}

// Gives -1 for a person who is unknown or filtered out. The row holds only until the next filter
// or sort, so keep the id rather than the row.
int CodingUsersModel::rowOf(const std::string& id) const
{
    for (std::size_t row = 0; row < filteredUsers_.size(); ++row)
        if ((*users_)[filteredUsers_[row]].id == id) return static_cast<int>(row);
    return -1;
}

// A flat table: cells have no children, so a valid parent has no rows.
int CodingUsersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(filteredUsers_.size()); }

int CodingUsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant CodingUsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section check also guards the array below, which has exactly five entries.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5) return {};
    // The third column shows the group for pupils and the school for everyone else, matching
    // data().
    const char* keys[] = {"ADMIN.NAME", "ADMIN.EMAIL", pupils_ ? "ADMIN.GROUP" : "ADMIN.SCHOOL", "ADMIN.CODEREN.API_KEY",
                          "ADMIN.CODEREN.BUDGET_USD"};
    return qt(l10n_.text(keys[section]));
}

QVariant CodingUsersModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a filter may point past the rows that are left.
    if (!index.isValid() || index.row() >= static_cast<int>(filteredUsers_.size())) return {};
    const auto& user = row(index.row());
    const auto cell = codingKeyCell(user);
    if (role == Qt::UserRole) return qt(user.id);
    if (role == Qt::ToolTipRole) {
        if (index.column() == 3 && cell == CodingKeyCell::live) return qt(budgetAlertText(user, l10n_));
        // The budget delegate draws the renewal symbol, and reserves room for it, whenever this
        // tooltip is valid. A tooltip given here for any other reason would make the symbol appear
        // on keys that do not renew.
        if (index.column() == 4 && user.hasLiveKey() && codingAutoRenew(user)) return qt(l10n_.text("ADMIN.CODEREN.AUTO_RENEW_SHORT"));
        return {};
    }
    if (role == Qt::DecorationRole && index.column() == 3 && cell == CodingKeyCell::live)
        return symbolIcon(user.keyStatus() == "active" ? "key.fill" : "pause.circle");
    if (role == Qt::ForegroundRole && (index.column() == 2 || (index.column() == 3 && cell != CodingKeyCell::live)))
        return QGuiApplication::palette().brush(QPalette::PlaceholderText);
    // These three roles carry raw values for the bar, in cents and not as formatted text. They are
    // answered for any column.
    if (role == CodingBudgetDelegate::SpentRole) return static_cast<qlonglong>(user.spentCents());
    if (role == CodingBudgetDelegate::BudgetRole) return static_cast<qlonglong>(user.budgetCents());
    if (role == CodingBudgetDelegate::LiveRole) return user.hasLiveKey();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    // Names and emails come from the texts setRows prepared, which are indexed by position in
    // users_, so the row goes through filteredUsers_ first.
    case 0: return names_[filteredUsers_[static_cast<std::size_t>(index.row())]];
    case 1: return emails_[filteredUsers_[static_cast<std::size_t>(index.row())]];
    case 2:
        if (!pupils_) return qt(user.schoolName);
        return user.groupName ? qt(*user.groupName) : qt(l10n_.text("ADMIN.CODEREN.NO_GROUP"));
    case 3:
        switch (cell) {
        case CodingKeyCell::noAccount: return qt(l10n_.text("ADMIN.NO_ACCOUNT"));
        case CodingKeyCell::live: return qt(user.activeKeyPrefix());
        case CodingKeyCell::noKey: return qt(l10n_.text("ADMIN.CODEREN.NO_KEY"));
        }
        return {};
    case 4:
        // With 1250 cents spent of 5000 this reads "$12.50 / $50.00" in American English.
        return user.hasLiveKey() ? formatCents(user.spentCents(), l10n_) + QStringLiteral(" / ") + formatCents(user.budgetCents(), l10n_)
                                 : QString();
    default: return {};
    }
}

// Orders only the filtered positions, using ranks made for the whole list. With people 1 and 4
// visible and ranks 7 and 2, ascending order puts person 4 first. Column and order are remembered
// for the next setRows.
void CodingUsersModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    const auto& ranked = ranks(column);
    RowPositions positions(filteredUsers_.begin(), filteredUsers_.end());
    Q_EMIT layoutAboutToBeChanged();
    const auto sorted = byRank(positions, ranked, order == Qt::AscendingOrder);
    filteredUsers_.assign(sorted.begin(), sorted.end());
    Q_EMIT layoutChanged();
}

// Gives each person's place in the order of one column, made on first use and kept until the list
// or the locale changes. Typing a query therefore compares numbers, not texts.
const std::vector<std::uint32_t>& CodingUsersModel::ranks(int column)
{
    // A view may ask for column -1 when nothing is sorted; the clamp turns that into sorting by
    // name.
    const auto slot = static_cast<std::size_t>(std::clamp(column, 0, 4));
    // Collation depends on the locale, so all columns are dropped together when it changes.
    if (rankedLocale_ != QLocale().name()) {
        ranked_ = {};
        rankedLocale_ = QLocale().name();
    }
    auto& made = ranks_[slot];
    if (ranked_[slot]) return made;
    // The budget column sorts by the cents spent, not by the budget or the text shown, so $9.00
    // comes before $10.00.
    if (slot == 4) {
        std::vector<std::int64_t> spent;
        spent.reserve(users_->size());
        for (const auto& user : *users_) spent.push_back(user.spentCents());
        made = ranksOf(spent);
    } else {
        QCollator collator;
        // Numbers inside texts compare by value, so "Group 2" comes before "Group 10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Collation keys once per row and list, not once per keystroke.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(users_->size());
        for (std::size_t position = 0; position < users_->size(); ++position) {
            const auto& user = (*users_)[position];
            // Keys are added in list order, because a rank is looked up by position in users_. The
            // API key column sorts by the key's prefix, not by the texts shown for people without
            // a key.
            keys.push_back(collator.sortKey(slot == 1   ? emails_[position]
                                            : slot == 2 ? qt(user.groupSortKey())
                                            : slot == 3 ? qt(user.activeKeyPrefix())
                                                        : names_[position]));
        }
        made = ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    }
    ranked_[slot] = true;
    return made;
}

} // namespace Korvane::Admin
