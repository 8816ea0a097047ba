// The console's accounts as table rows, with the sort keys cached per load.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QString>

#include <vector>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The accounts as table rows, with the sort keys cached per load: the e-mail's collation key (case
// ignored, digit runs by value) so a sort or a keystroke never collates again.
class AccountsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { name, email, permissions, canLogin, interfaceMode, lastLogin, columnCount_ };
    static constexpr int sortRole = Qt::UserRole + 1;
    static constexpr int idRole = Qt::UserRole + 2;
    static constexpr int anonymousRole = Qt::UserRole + 3;

    AccountsTableModel(const std::vector<AdminRole>* roles, L10n& l10n, QObject* parent = nullptr);

    void setRows(std::vector<AdminAccount> rows);
    const std::vector<AdminAccount>& rows() const { return rows_; }
    // Tells the views that the headers and cells read in another language now; the rows stay.
    void retranslate();
    // The list name: the name, or the e-mail when the name is empty.
    static QString listName(const AdminAccount& account);
    // The login column's order: 1 for an enabled account, else 0.
    static int enabledSortValue(const AdminAccount& account);
    // The last login, or the earliest representable date for an account that never logged in.
    static AdminDate lastLoginSortValue(const AdminAccount& account);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Compares two rows by a column's own order.
    bool less(int column, int left, int right) const;

private:
    std::vector<AdminAccount> rows_;
    std::vector<QString> names_;
    std::vector<QString> emails_;
    std::vector<QCollatorSortKey> emailKeys_;
    const std::vector<AdminRole>* roles_;
    L10n& l10n_;
};

} // namespace Korvane::Admin
