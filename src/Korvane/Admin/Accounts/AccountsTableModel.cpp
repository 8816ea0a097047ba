// How the accounts table's rows show each column, cache their sort keys and compare.

#include "Korvane/Admin/Accounts/AccountsTableModel.h"

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QCollator>
#include <QColor>
#include <QPalette>

#include <chrono>

namespace Korvane::Admin {

namespace {

// Keeps the accounts as rows beside three parallel vectors of shown names, shown e-mails and
// e-mail sort keys, which setRows fills together and which share the row number as index. Cell
// requests and row comparisons read those vectors, so they must stay the same length as the rows.
// Role names, status texts, dates and headers are worded anew at each request, which is why a
// language change only has to signal the views. Comparisons are ascending and take source row
// numbers, as the filter proxy passes them.
QCollator emailCollator()
{
    auto collator = nameCollator();
    collator.setIgnorePunctuation(false);
    return collator;
}

} // namespace

// The roles and the localisation are referenced, not copied, so both must outlive the model.
AccountsTableModel::AccountsTableModel(const std::vector<AdminRole>* roles, L10n& l10n, QObject* parent)
    : QAbstractTableModel(parent), roles_(roles), l10n_(l10n)
{
}

QString AccountsTableModel::listName(const AdminAccount& account)
{
    return qt(account.name.empty() ? account.email : account.name);
}

void AccountsTableModel::setRows(std::vector<AdminAccount> rows)
{
    // The caches are rebuilt inside the reset, so no view asks for a row whose cached texts are
    // still missing.
    beginResetModel();
    rows_ = std::move(rows);
    names_.clear();
    emails_.clear();
    emailKeys_.clear();
    const auto collator = emailCollator();
    for (const auto& row : rows_) {
        names_.push_back(listName(row));
        emails_.push_back(qt(row.email));
        emailKeys_.push_back(collator.sortKey(emails_.back()));
    }
    endResetModel();
}

void AccountsTableModel::retranslate()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
    // Without rows the last row would be -1, which gives no valid index. With three rows the range
    // runs from (0, 0) to (2, 5).
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

int AccountsTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AccountsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant AccountsTableModel::data(const QModelIndex& index, int role) const
{
    // The row check guards the vector subscripts below; an unknown column falls through to the
    // empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == idRole) return qt(row.id);
    if (role == anonymousRole) return index.column() == name && row.anonymous;
    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
    switch (index.column()) {
    case name:
        if (role == Qt::DisplayRole) return names_[static_cast<std::size_t>(index.row())];
        break;
    case email:
        if (role == Qt::DisplayRole) return emails_[static_cast<std::size_t>(index.row())];
        break;
    case permissions:
        if (role == Qt::DisplayRole) return qt(adminRoleName(row.roleID, *roles_, translate));
        break;
    // This column has no display text: the icon carries the state, and the same wording serves as
    // tooltip and for screen readers.
    case canLogin:
        if (role == Qt::DecorationRole)
            return symbolPixmap(row.enabled ? "checkmark.circle.fill" : "nosign", 16,
                                row.enabled ? QColor(0x2e, 0x9d, 0x4f) : QColor(0xd0, 0x32, 0x32));
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return qt(l10n_.text(row.enabled ? "SHARED.ACCOUNTS.STATUS.ACTIVE_TOOLTIP" : "SHARED.ACCOUNTS.STATUS.INACTIVE_TOOLTIP"));
        break;
    case interfaceMode:
        // Every value other than "basic", an empty one included, reads as advanced.
        if (role == Qt::DisplayRole)
            return qt(l10n_.text(row.interfaceMode == "basic" ? "ADMIN.INTERFACE_MODE_BASIC" : "ADMIN.INTERFACE_MODE_ADVANCED"));
        if (role == Qt::ForegroundRole) return QApplication::palette().color(QPalette::PlaceholderText);
        break;
    case lastLogin:
        if (role == Qt::DisplayRole) {
            if (!row.lastLogin) return QString();
            // Fractions of a second are dropped for display only; sorting compares the stored
            // value.
            return adminDateTimeFormat(l10n_).format(
                std::chrono::time_point_cast<std::chrono::seconds>(*row.lastLogin));
        }
        if (role == Qt::ForegroundRole) return QApplication::palette().color(QPalette::PlaceholderText);
        break;
    default: break;
    }
    return {};
}

QVariant AccountsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The section number is the subscript, so the order must follow the Column enum: section 3 is
    // canLogin.
    static constexpr std::string_view keys[] = {
        "SHARED.ACCOUNTS.TABLE_HEADERS.NAME",      "SHARED.ACCOUNTS.TABLE_HEADERS.EMAIL",
        "SHARED.ACCOUNTS.TABLE_HEADERS.PERMISSIONS", "SHARED.ACCOUNTS.TABLE_HEADERS.CAN_LOGIN",
        "ADMIN.INTERFACE_MODE",                    "SHARED.ACCOUNTS.TABLE_HEADERS.LAST_LOGIN",
    };
    if (section < 0 || section >= columnCount_) return {};
    return qt(l10n_.text(keys[section]));
}

int AccountsTableModel::enabledSortValue(const AdminAccount& account)
{
    return account.enabled ? 1 : 0;
}

AdminDate AccountsTableModel::lastLoginSortValue(const AdminAccount& account)
{
    return account.lastLogin.value_or(AdminDate::min());
}

bool AccountsTableModel::less(int column, int left, int right) const
{
    const auto& a = rows_[static_cast<std::size_t>(left)];
    const auto& b = rows_[static_cast<std::size_t>(right)];
    switch (column) {
    // Names compare by UTF-16 code unit, so "Zoe" comes before "adam".
    case name: return names_[static_cast<std::size_t>(left)] < names_[static_cast<std::size_t>(right)];
    case email: return emailKeys_[static_cast<std::size_t>(left)].compare(emailKeys_[static_cast<std::size_t>(right)]) < 0;
    // Ordered by role id, not by the name shown, so the order does not depend on the language.
    case permissions: return a.roleID < b.roleID;
    case canLogin:
        return enabledSortValue(a) < enabledSortValue(b);
    case interfaceMode: return a.interfaceMode < b.interfaceMode;
    case lastLogin:
        return lastLoginSortValue(a) < lastLoginSortValue(b);
    default: return false;
    }
}

} // namespace Korvane::Admin
