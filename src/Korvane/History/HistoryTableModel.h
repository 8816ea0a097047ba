// The history's chats as a table model: the columns' texts, symbols and tips, and the sort handed to the history.

#pragma once

#include "Korvane/History/HistoryModel.h"

#include <QAbstractTableModel>

#include <vector>

namespace Korvane {

class L10n;

// The history's rows as a table: the model sorts (with collation keys made once per pass), the
// header only tells it which column and direction.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int columns = 7;
    static constexpr int idRole = Qt::UserRole + 1;
    // The title cell's badge symbols, in order.
    static constexpr int badgesRole = Qt::UserRole + 2;
    // Each badge's own tooltip, in the order of the badges.
    static constexpr int badgeTipsRole = Qt::UserRole + 3;

    // Whether the place column's place is a project (else a folder).
    static constexpr int placeIsProjectRole = Qt::UserRole + 4;

    HistoryTableModel(HistoryModel& history, L10n& l10n, QObject* parent = nullptr);

    void reload();
    const std::vector<HistoryRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    HistoryModel& history_;
    L10n& l10n_;
    std::vector<HistoryRow> rows_;
};

} // namespace Korvane
