// How the lessons table model fills, words and sorts its rows, and how the table view is set up for it.

#include "Korvane/Admin/Lessons/LessonsTableModel.h"

#include "Korvane/Admin/Lessons/LessonsText.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <chrono>

namespace Korvane::Admin {

LessonsTableModel::LessonsTableModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

void LessonsTableModel::setList(LessonList list)
{
    list_ = std::move(list);
    refill();
}

void LessonsTableModel::setQuery(const QString& query)
{
    query_ = query;
    refill();
}

void LessonsTableModel::refill()
{
    beginResetModel();
    shown_ = list_.visible(query_, sortOrder_);
    endResetModel();
}

int LessonsTableModel::rowOf(std::string_view id) const
{
    for (std::size_t index = 0; index < shown_.size(); ++index)
        if (list_.rows()[shown_[index]].id() == id) return static_cast<int>(index);
    return -1;
}

int LessonsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }

int LessonsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant LessonsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& lesson = row(index.row());
    const bool published = lesson.isPublished();
    if (role == Qt::ForegroundRole) {
        if (index.column() == 3 || (index.column() == 4 && !published)) return QApplication::palette().brush(QPalette::PlaceholderText);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return qt(lesson.name());
    case 1: return qt(lesson.modelText());
    case 2: return qt(lesson.author());
    case 3: {
        const auto created = lesson.createdOn();
        return created ? adminDateStyle(*created, l10n_) : QString();
    }
    case 4: return qt(l10n_.text(published ? "LESSONS.VISIBLE_TO_STUDENTS" : "LESSONS.DRAFT"));
    default: return {};
    }
}

QVariant LessonsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* keys[] = {"LESSONS.NAME", "LESSONS.MODEL", "LESSONS.CREATED_BY", "LESSONS.CREATED_ON", "LESSONS.STATUS"};
    return section >= 0 && section < 5 ? qt(l10n_.text(keys[section])) : QVariant();
}

void LessonsTableModel::sort(int column, Qt::SortOrder order)
{
    static const LessonColumn columns[] = {LessonColumn::name, LessonColumn::model, LessonColumn::author, LessonColumn::createdOn, LessonColumn::status};
    if (column < 0 || column >= 5) return;
    sortOrder_ = sortedFirstBy(std::move(sortOrder_), {columns[column], order == Qt::AscendingOrder});
    refill();
}

void setUpLessonsTable(QTableView& view, LessonsTableModel& model)
{
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.verticalHeader()->hide();
    // Each column starts at its ideal width and may be dragged wider without limit, never below its least.
    auto* header = view.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(lessonColumnWidths[1].least);
    for (int column = 0; column < 5; ++column) header->resizeSection(column, lessonColumnWidths[column].ideal);
    QObject::connect(header, &QHeaderView::sectionResized, header, [header](int column, int, int size) {
        if (column >= 0 && column < 5 && size < lessonColumnWidths[column].least)
            header->resizeSection(column, lessonColumnWidths[column].least);
    });
    // The indicator first: enabling sorting sorts by it, and a first pass by the name would stay
    // behind as the second comparator.
    header->setSortIndicator(3, Qt::DescendingOrder);
    view.setSortingEnabled(true);
}

} // namespace Korvane::Admin
