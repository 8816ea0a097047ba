#include "Korvane/Admin/People/RecordTableParts.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/CompactToolbar.h"
#include "Korvane/Admin/Shell/ConsoleText.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>

namespace Korvane::Admin {

namespace {

QPushButton* toolbarButton(std::string_view symbol, const QString& text, const QString& name, QWidget& owner)
{
    auto* button = new QPushButton(symbolIcon(symbol, owner.style()), text, &owner);
    button->setObjectName(name);
    button->setToolTip(text);
    return button;
}

std::string recordID(const QTableWidgetItem& item) { return item.data(Qt::UserRole).toString().toStdString(); }

// Shows the menu where asked; it deletes itself once closed.
void popUp(QMenu* menu, QPoint global)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

} // namespace

RecordToolbar addRecordToolbar(QVBoxLayout& layout, QWidget& owner, const QString& prefix, const QString& addText,
                               const QString& actionsText, const L10n& l10n, const std::function<QWidget*()>& filter)
{
    RecordToolbar bar;
    auto* row = new CompactToolbar(&owner);
    auto* toolbar = new QHBoxLayout(row);
    toolbar->setContentsMargins(0, 0, 0, 0);
    bar.search = new QLineEdit(row);
    bar.search->setObjectName(prefix + QStringLiteral("Search"));
    bar.search->setPlaceholderText(qt(l10n.text("COMMON.SEARCH")));
    bar.search->setClearButtonEnabled(true);
    toolbar->addWidget(bar.search, 1);
    if (filter) toolbar->addWidget(filter());
    bar.add = toolbarButton("plus", addText, prefix + QStringLiteral("Add"), *row);
    bar.add->setToolTip(addText);
    bar.import = toolbarButton("square.and.arrow.down", qt(l10n.text("UPLOADS.TITLE_UPLOAD")), prefix + QStringLiteral("Import"), *row);
    bar.actions = toolbarButton("ellipsis.circle", actionsText, prefix + QStringLiteral("Actions"), *row);
    bar.refresh = toolbarButton("arrow.clockwise", qt(l10n.text("COMMON.REFRESH")), prefix + QStringLiteral("Refresh"), *row);
    for (auto* button : {bar.add, bar.import, bar.actions, bar.refresh}) toolbar->addWidget(button);
    row->track(bar.search, {bar.add, bar.import, bar.actions, bar.refresh});
    layout.addWidget(row);
    return bar;
}

void setUpRecordTable(QTableWidget& table, const QStringList& titles)
{
    table.setColumnCount(static_cast<int>(titles.size()));
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.verticalHeader()->hide();
    table.setContextMenuPolicy(Qt::CustomContextMenu);
    table.setHorizontalHeaderLabels(titles);
    auto* header = table.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
}

void connectRecordTable(QTableWidget& table, QPushButton& actions, QWidget& owner, RecordTableActions handlers)
{
    auto* view = &table;
    auto* button = &actions;
    QObject::connect(button, &QPushButton::clicked, &owner, [view, button, menu = handlers.menu] {
        popUp(menu(selectedRecordIDs(*view)), button->mapToGlobal(QPoint(0, button->height())));
    });
    QObject::connect(view, &QTableWidget::customContextMenuRequested, &owner, [view, menu = handlers.menu](const QPoint& point) {
        auto ids = selectedRecordIDs(*view);
        if (const auto* item = view->itemAt(point); item && !ids.contains(recordID(*item))) ids = {recordID(*item)};
        popUp(menu(ids), view->viewport()->mapToGlobal(point));
    });
    QObject::connect(view, &QTableWidget::itemSelectionChanged, &owner,
                     [view, button] { button->setEnabled(!selectedRecordIDs(*view).empty()); });
    QObject::connect(view, &QTableWidget::cellDoubleClicked, &owner, [view, open = std::move(handlers.open)](int row, int) {
        if (const auto* item = view->item(row, 0)) open(recordID(*item));
    });
    auto* deleteKey = new QShortcut(QKeySequence::Delete, view);
    QObject::connect(deleteKey, &QShortcut::activated, &owner, [view, remove = std::move(handlers.remove)] {
        if (const auto ids = selectedRecordIDs(*view); !ids.empty()) remove(ids);
    });
}

std::set<std::string> selectedRecordIDs(const QTableWidget& table)
{
    std::set<std::string> ids;
    for (const auto& range : table.selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            if (const auto* item = table.item(row, 0)) ids.insert(recordID(*item));
    return ids;
}

void reselectRow(QTableWidget& table, int row)
{
    table.selectionModel()->select(table.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QString shortDayText(AdminDate date)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).date(), QStringLiteral("d MMM yyyy"));
}

} // namespace Korvane::Admin
