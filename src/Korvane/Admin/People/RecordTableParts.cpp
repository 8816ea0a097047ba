#include "Korvane/Admin/People/RecordTableParts.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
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
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <utility>
#include <vector>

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

// The toolbar's row. Where it is too narrow for the search field to show its whole prompt beside
// every button's words, the buttons show only their symbols; their tooltips and accessible names
// keep the words, and the words come back once the row is wide enough again.
class RecordToolbarRow : public QWidget {
public:
    using QWidget::QWidget;

    void track(QLineEdit* search, std::vector<QPushButton*> buttons)
    {
        search_ = search;
        for (auto* button : buttons) {
            button->setAccessibleName(button->text());
            buttons_.emplace_back(button, button->text());
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }
    // A filter shown or hidden later changes the room too.
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest) fit();
        return handled;
    }

private:
    // What a button with its words needs, measured as the button measures itself.
    static int fullWidth(const QPushButton& button, const QString& words)
    {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = words;
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        const auto metrics = button.fontMetrics();
        QSize content(metrics.horizontalAdvance(words), metrics.height());
        if (!option.icon.isNull()) content = QSize(content.width() + option.iconSize.width() + 4,
                                                   std::max(content.height(), option.iconSize.height()));
        return button.style()->sizeFromContents(QStyle::CT_PushButton, &option, content, &button).width();
    }

    void fit()
    {
        auto* row = layout();
        if (!row || !search_) return;
        const auto margins = row->contentsMargins();
        // The prompt, the field's frame and margins, and the clear button's room.
        int needed = margins.left() + margins.right() + search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 48;
        for (int index = 0; index < row->count(); ++index) {
            auto* widget = row->itemAt(index)->widget();
            if (!widget || widget == search_ || widget->isHidden()) continue;
            const auto tracked = std::ranges::find(buttons_, widget, &std::pair<QPushButton*, QString>::first);
            needed += row->spacing() + (tracked == buttons_.end() ? widget->sizeHint().width() : fullWidth(*tracked->first, tracked->second));
        }
        const bool compact = width() < needed;
        for (const auto& [button, words] : buttons_) button->setText(compact ? QString() : words);
    }

    QLineEdit* search_ = nullptr;
    std::vector<std::pair<QPushButton*, QString>> buttons_;
};

} // namespace

RecordToolbar addRecordToolbar(QVBoxLayout& layout, QWidget& owner, const QString& prefix, const QString& addText,
                               const QString& actionsText, const L10n& l10n, const std::function<QWidget*()>& filter)
{
    RecordToolbar bar;
    auto* row = new RecordToolbarRow(&owner);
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
