// How the lessons table model fills, words and sorts its rows, and how the table view is set up for it.

#include "Korvane/Admin/Lessons/LessonsTableModel.h"

#include "Korvane/Admin/Lessons/LessonsText.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/TextSizeDelegate.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QEvent>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace Korvane::Admin {

namespace {

// Fits the columns again whenever the table's visible width changes.
class LessonsTableFitter : public QObject {
public:
    LessonsTableFitter(std::function<void()> fit, QObject* parent) : QObject(parent), fit_(std::move(fit)) {}

protected:
    // The new size is already set when the resize event arrives, so the fit reads the new width.
    // Passing on the base result leaves the event to its widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) fit_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> fit_;
};

} // namespace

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

// Every change of list, query or order ends here, because shown_ holds positions in list_.rows(),
// not lessons, and stale positions would name the wrong rows. With shown_ = {4, 0}, table row 0 is
// rows()[4]. The reset also makes an attached view drop its selection.
void LessonsTableModel::refill()
{
    beginResetModel();
    shown_ = list_.visible(query_, sortOrder_);
    endResetModel();
}

// Gives the table row, not the position in the list; -1 also for a lesson the search hides.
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
    // row() indexes without a check, so a row past the end has to stop here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& lesson = row(index.row());
    const bool published = lesson.isPublished();
    if (role == Qt::ForegroundRole) {
        // Dates and the status of drafts are greyed; no other cell sets a colour of its own.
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
        // A lesson without a creation date gets an empty cell.
        return created ? adminDateFormat(l10n_).format(*created) : QString();
    }
    case 4: return qt(l10n_.text(published ? "LESSONS.VISIBLE_TO_STUDENTS" : "LESSONS.DRAFT"));
    default: return {};
    }
}

QVariant LessonsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order here has to match the cases in data(), the columns in sort() and
    // lessonColumnWidths.
    static const char* keys[] = {"LESSONS.NAME", "LESSONS.MODEL", "LESSONS.CREATED_BY", "LESSONS.CREATED_ON", "LESSONS.STATUS"};
    return section >= 0 && section < 5 ? qt(l10n_.text(keys[section])) : QVariant();
}

void LessonsTableModel::sort(int column, Qt::SortOrder order)
{
    static const LessonColumn columns[] = {LessonColumn::name, LessonColumn::model, LessonColumn::author, LessonColumn::createdOn, LessonColumn::status};
    // Column -1, Qt's value for no sorting, leaves the present order standing.
    if (column < 0 || column >= 5) return;
    sortOrder_ = sortedFirstBy(std::move(sortOrder_), {columns[column], order == Qt::AscendingOrder});
    refill();
}

// With a status text of 120, the ideals add up to 770 and the leasts to 460. At 900 available the
// name gets the spare 130 and becomes 370. At 700 the missing 70 is shared out, giving 215, 127,
// 127, 104 and 127.
std::array<int, 5> fittedLessonColumnWidths(int available, int statusText)
{
    std::array<int, 5> widths{};
    std::array<int, 5> floors{};
    for (int column = 0; column < 5; ++column) {
        widths[column] = lessonColumnWidths[column].ideal;
        floors[column] = lessonColumnWidths[column].least;
    }
    // A cut status would hide whether the lesson is visible to pupils.
    widths[4] = std::max(widths[4], statusText);
    // The floor rises with the width; otherwise the shrinking below could still cut into the
    // status text.
    floors[4] = std::max(floors[4], statusText);
    int total = 0;
    int slack = 0;
    for (int column = 0; column < 5; ++column) {
        total += widths[column];
        slack += widths[column] - floors[column];
    }
    if (total <= available) {
        widths[0] += available - total;
        return widths;
    }
    // Capped at the slack: at 400 available, 370 are missing but only 310 can go, so the columns
    // stop at their leasts and the table is wider than its view.
    const int over = std::min(total - available, slack);
    int taken = 0;
    for (int column = 0; column < 5; ++column) {
        // Rounds down, so the cuts never exceed the total. For 70 over they are 22, 13, 13, 6 and
        // 13, together 67; the loop below takes the last 3 from the name.
        const int cut = slack > 0 ? static_cast<int>(static_cast<long long>(over) * (widths[column] - floors[column]) / slack) : 0;
        widths[column] -= cut;
        taken += cut;
    }
    // What rounding left over comes off the first columns that still have room.
    for (int column = 0; column < 5 && taken < over; ++column) {
        const int cut = std::min(over - taken, widths[column] - floors[column]);
        widths[column] -= cut;
        taken += cut;
    }
    return widths;
}

int lessonStatusTextWidth(const QTableView& view)
{
    // Starting from the header keeps its title readable when there are no rows.
    int widest = view.horizontalHeader()->sectionSizeHint(4);
    auto* model = view.model();
    if (!model) return widest;
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.font = view.font();
    // Covers rows scrolled out of sight too, so scrolling never uncovers a wider status.
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto index = model->index(row, 4);
        if (auto* delegate = view.itemDelegateForIndex(index))
            widest = std::max(widest, delegate->sizeHint(option, index).width() + (view.showGrid() ? 1 : 0));
    }
    return widest;
}

void setUpLessonsTable(QTableView& view, LessonsTableModel& model)
{
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    view.verticalHeader()->hide();
    // The status column is measured at every fit over every row; its two texts are measured once each.
    view.setItemDelegateForColumn(4, new TextSizeDelegate(&view));
    // Each column starts at its ideal width and may be dragged wider without limit, never below its least.
    // Until the person drags one, the columns are fitted to the table's width again when it changes.
    auto* header = view.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The header has one minimum for all its sections, so it takes the smallest least, 80; the
    // name's 140 is enforced in the sectionResized handler.
    header->setMinimumSectionSize(lessonColumnWidths[1].least);
    // Both flags are shared because the lambdas holding them outlive this function.
    auto fitting = std::make_shared<bool>(false);
    auto dragged = std::make_shared<bool>(false);
    const auto fit = [&view, header, fitting, dragged] {
        if (*dragged) return;
        const int statusText = lessonStatusTextWidth(view);
        const auto widths = fittedLessonColumnWidths(view.viewport()->width(), statusText);
        *fitting = true;
        // resizeSection emits sectionResized at once; the flag around this loop keeps the handler
        // from taking the fit for a drag.
        for (int column = 0; column < 5; ++column) header->resizeSection(column, widths[column]);
        *fitting = false;
    };
    fit();
    QObject::connect(header, &QHeaderView::sectionResized, header, [header, fitting, dragged](int column, int, int size) {
        if (!*fitting) *dragged = true;
        // A name dragged to 100 is set back to 140. That emits the signal again, but 140 is not
        // below the least, so it ends there.
        if (column >= 0 && column < 5 && size < lessonColumnWidths[column].least)
            header->resizeSection(column, lessonColumnWidths[column].least);
    });
    // Watches the viewport, whose width the fit uses and which also changes when a vertical scroll
    // bar takes up room.
    view.viewport()->installEventFilter(new LessonsTableFitter(fit, &view));
    // New rows may bring a wider status text, so each refill fits again.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &view, fit);
    // The indicator first: enabling sorting sorts by it, and a first pass by the name would stay
    // behind as the second comparator.
    header->setSortIndicator(3, Qt::DescendingOrder);
    view.setSortingEnabled(true);
}

} // namespace Korvane::Admin
