// How the lessons table model fills, words and sorts its rows, and how the table view is set up for it.

#include "Korvane/Admin/Lessons/LessonsTableModel.h"

#include "Korvane/Admin/Lessons/LessonsText.h"
#include "Korvane/Admin/Shell/TextSizeDelegate.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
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
    shown_ = list_.visible(query_, column_, ascending_);
    endResetModel();
}

int LessonsTableModel::rowOf(std::string_view id) const
{
    for (std::size_t index = 0; index < shown_.size(); ++index)
        if (list_.rows()[shown_[index]].id == id) return static_cast<int>(index);
    return -1;
}

int LessonsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(shown_.size()); }

int LessonsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant LessonsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& lesson = row(index.row()).data;
    const bool published = lessonPublished(lesson);
    if (role == Qt::ForegroundRole) {
        if (index.column() == 3 || (index.column() == 4 && !published)) return QApplication::palette().brush(QPalette::PlaceholderText);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return qt(lessonText(lesson, "naam"));
    case 1: return qt(lessonText(lesson, "model"));
    case 2: return qt(lessonText(lesson, "gemaaktDoor"));
    case 3: {
        const auto created = lessonCreatedOn(lesson);
        if (!created) return QString();
        const auto code = l10n_.language() ? l10n_.language()->resolveInitialCode() : std::string("nl");
        const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(created->time_since_epoch()).count());
        return QLocale(qt(code)).toString(moment.date(), QStringLiteral("d MMM yyyy"));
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
    column_ = columns[column];
    ascending_ = order == Qt::AscendingOrder;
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
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view.horizontalHeader()->setMinimumSectionSize(80);
    // The status words differ most in length between languages: that column fits them, the name takes the rest.
    view.horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    view.setItemDelegateForColumn(4, new TextSizeDelegate(&view));
    // As wide as their titles (with the sort mark) and texts; the name takes the rest.
    for (const int column : {1, 2, 3}) view.horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    view.setSortingEnabled(true);
    view.sortByColumn(3, Qt::DescendingOrder);
}

} // namespace Korvane::Admin
