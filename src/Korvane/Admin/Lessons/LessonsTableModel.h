// The console's lessons table: the model of its searched and sorted rows, and how the view shows it.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"

#include <QAbstractTableModel>
#include <QString>


#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

class QTableView;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The lessons table: name, model, author, creation date and status of the rows the search leaves,
// by its sort order: the last clicked column first, ties broken by the columns clicked before (newest
// first to begin with).
class LessonsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit LessonsTableModel(const L10n& l10n, QObject* parent = nullptr);
    void setList(LessonList list);
    void setQuery(const QString& query);
    const LessonList& list() const { return list_; }
    const AdminLessonRow& row(int index) const { return list_.rows()[shown_[static_cast<std::size_t>(index)]]; }
    int rowOf(std::string_view id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    const LessonSortOrder& sortOrder() const { return sortOrder_; }

private:
    void refill();

    const L10n& l10n_;
    LessonList list_;
    QString query_;
    std::vector<std::size_t> shown_;
    LessonSortOrder sortOrder_{{LessonColumn::createdOn, false}};
};

// The least and the starting width of each column, in points: name, model, author, created on, status.
struct LessonColumnWidth {
    int least;
    int ideal;
};
inline constexpr LessonColumnWidth lessonColumnWidths[5] = {{140, 240}, {80, 140}, {80, 140}, {80, 110}, {80, 140}};

// The columns' widths in a table `available` points wide, the status column needing `statusText` for its
// longest text: each starts at its ideal width (the status at least its text); room to spare goes to the
// name, too little room is taken from every column in proportion to what it has above its least (the
// status never below its text), so the table shows no sideways scroll bar while the least widths fit.
std::array<int, 5> fittedLessonColumnWidths(int available, int statusText);
// The width the status column needs for its header and its longest cell.
int lessonStatusTextWidth(const QTableView& view);

// The lessons table's columns, widths and behaviour as the screen shows it, newest first.
void setUpLessonsTable(QTableView& view, LessonsTableModel& model);

} // namespace Korvane::Admin
