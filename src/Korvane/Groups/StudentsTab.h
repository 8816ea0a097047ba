// The group detail's first tab: the pupils and a login-code lesson group's anonymous accounts.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>

class QLabel;
class QMenu;
class QProgressBar;
class QStandardItemModel;
class QTableView;

namespace Korvane {

class L10n;

// The pupils in the order of the model's `studentSort`, which a header chosen rewrites, and below
// them a login-code lesson group's anonymous accounts. Reads the model only; opening a history is
// handed to `history`.
class StudentsTab : public QWidget {
    Q_OBJECT

public:
    using HistoryAction = std::function<void(const HistoryTarget&)>;

    StudentsTab(GroupDetailModel& model, L10n& l10n, HistoryAction history, QWidget* parent = nullptr);

    QTableView* table() const { return students_; }
    QTableView* accountsTable() const { return accounts_; }
    QLabel* emptyText() const { return empty_; }
    QProgressBar* loadingIndicator() const { return emptyBusy_; }
    QLabel* accountsEmptyText() const { return accountsEmpty_; }
    // The identifiers of the pupils selected.
    std::set<std::string> selection() const;

    void openHistory(const StudentRow& row);
    void openAccountHistory(const AnonymousAccount& account);
    void copyEmail(const StudentRow& row);
    // Fills `menu` for the pupils it was opened on; it stays empty unless they are exactly one known pupil.
    void rowMenu(QMenu& menu, const std::set<std::string>& ids);
    // A double-click: the first pupil's history, when she has an account and histories may be seen.
    void primaryAction(const std::set<std::string>& ids);

private:
    void refresh();
    // The history column of each table, there only while the groups model grants the right.
    void showHistoryColumns();
    void showSortIndicator();
    void chooseSort(int section, Qt::SortOrder order);
    bool historyShown() const;
    const StudentRow* student(const std::string& id) const;
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    GroupDetailModel& model_;
    L10n& l10n_;
    HistoryAction history_;
    QTableView* students_ = nullptr;
    QStandardItemModel* studentRows_ = nullptr;
    QLabel* empty_ = nullptr;
    QProgressBar* emptyBusy_ = nullptr;
    QTableView* accounts_ = nullptr;
    QStandardItemModel* accountRows_ = nullptr;
    QLabel* accountsEmpty_ = nullptr;
};

} // namespace Korvane
