// How the AI alerts list lays out its filters and table, fills the rows and confirms bulk status changes.

#include "Korvane/Insights/AiAlertsContent.h"

#include "Korvane/Insights/AlertDates.h"
#include "Korvane/Insights/AlertDetailPane.h"
#include "Korvane/Insights/GroupsBackButton.h"
#include "Korvane/Insights/InsightRefreshButton.h"
#include "Korvane/Insights/SeverityBadge.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/LoadingBar.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCollator>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Shows the AI alerts in a sortable table with filters, a detail pane, a chat sheet and a
// confirmed bulk status change. What the user does goes to the model, whose changed signal runs
// refreshTable: it refills the rows for a different list, brings the table's selection in line
// with the model's and ends in refreshChrome, which sets everything around the rows. The selection
// travels both ways, so updatingSelection_ keeps the view's own changes from going back to the
// model. Alerts are found by the id kept in column 0, because sorting makes table rows differ from
// list positions.
constexpr int idRole = Qt::UserRole + 1;
// Holds the value a column is ordered by: a string for text, a whole number for rank and time.
constexpr int sortValueRole = Qt::UserRole + 2;

// Sorts by the value each cell keeps for sorting, not by its shown text.
class SortValueProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // The type of the left value chooses the comparison for both, so a column must keep one type
    // in all its rows. Numbers must not be stored as text: 999 sorts before 1000 as a number, but
    // "1000" would come before "999" when compared character by character.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto a = left.data(sortValueRole);
        const auto b = right.data(sortValueRole);
        if (a.typeId() == QMetaType::QString) return collator_.compare(a.toString(), b.toString()) < 0;
        return a.toLongLong() < b.toLongLong();
    }

private:
    QCollator collator_ = nameCollator();
};

} // namespace

// Creates the widgets mostly without texts, connects them and leaves the wording to retranslate at
// the end. That call and the refreshChrome inside it use the table, the overlay, the pane and the
// actions without null checks, so all of them must exist by then.
AiAlertsContent::AiAlertsContent(AiAlertsModel& model, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), workspace_(workspace), l10n_(l10n)
{
    setObjectName("aiAlertsContent");
    // The back button and the toolbar are put in no layout here and start hidden; setActive
    // decides when they show.
    back_ = groupsBackButton(workspace_, l10n_, this);
    back_->hide();
    toolbarItems_ = new QWidget(this);
    toolbarItems_->hide();
    auto* toolbar = toolbarItems_;
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    status_ = new QComboBox(toolbar);
    status_->setObjectName("statusFilter");
    severity_ = new QComboBox(toolbar);
    severity_->setObjectName("severityFilter");
    // Captures only this, so the copies kept by the menu handlers stay valid as long as the view
    // does.
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) {
        return l10n_.text(key, p);
    };
    // The options keep their values; their texts are set by retranslate.
    status_->addItem(QString(), QStringLiteral("alle"));
    // Entry 0 is "alle", so the value at position i sits at entry i + 1. retranslate counts on
    // this order, for the severities below as well.
    for (const auto value : alertStatuses)
        status_->addItem(QString(), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    severity_->addItem(QString(), QStringLiteral("alle"));
    for (const auto value : alertSeverities)
        severity_->addItem(QString(), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    bar->addWidget(status_);
    bar->addWidget(severity_);
    bulk_ = new QToolButton(toolbar);
    bulk_->setObjectName("bulkMenu");
    bulk_->setIcon(symbolIcon("checklist"));
    bulk_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bulk_->setPopupMode(QToolButton::InstantPopup);
    bulk_->setMenu(new QMenu(bulk_));
    // This view holds "Select all", so its shortcut works before the menu was ever opened and its
    // enabled state follows the list (refreshChrome); the menu only shows it.
    selectAll_ = new QAction(this);
    selectAll_->setObjectName("selectAllAlerts");
    selectAll_->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+A")));
    selectAll_->setEnabled(false);
    addAction(selectAll_);
    connect(selectAll_, &QAction::triggered, this, [this] {
        if (model_.alerts().empty()) return;
        std::set<std::string> ids;
        for (const auto& alert : model_.alerts())
            ids.insert(alert.id);
        // Changes the model and not the table; refreshTable then marks the rows.
        model_.setSelection(std::move(ids));
    });
    // The menu is filled again at each opening, so its texts follow the language and its enabled
    // entries follow the present selection.
    connect(bulk_->menu(), &QMenu::aboutToShow, this, [this, translate] {
        auto* menu = bulk_->menu();
        // clear deletes only actions the menu owns. selectAll_ belongs to this view, so it
        // survives and can be added again.
        menu->clear();
        menu->addAction(selectAll_);
        menu->addAction(text("ADMIN.AI_ALERTS.DESELECT_ALL"), this, [this] { model_.setSelection({}); })
            ->setEnabled(!model_.selection().empty());
        menu->addSection(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            // The click comes after the loop has ended, so the handler takes its own copy of the
            // status.
            const std::string status(value);
            menu->addAction(qt(aiAlertStatusLabel(value, translate)), this, [this, status] { confirmBulk(status); })
                ->setEnabled(model_.bulkAllowed(status));
        }
    });
    bar->addWidget(bulk_);
    refresh_ = new InsightRefreshButton(l10n_, toolbar);
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.load(); });
    bar->addWidget(refresh_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    privacy_ = captionLabel(QString(), this);
    privacy_->setContentsMargins(12, 6, 12, 6);
    privacy_->setObjectName("privacyNote");
    privacy_->setFont(captionFont(privacy_->font()));
    column->addWidget(privacy_);
    auto* privacyDivider = new QFrame(this);
    privacyDivider->setFrameShape(QFrame::HLine);
    privacyDivider->setObjectName("privacyDivider");
    column->addWidget(privacyDivider);
    // The column order is fixed by number elsewhere: labelRow writes 0, 4 and 5, the sort handler
    // singles out 3, and the ids are read from 0.
    rows_ = new QStandardItemModel(0, 6, this);
    auto* proxy = new SortValueProxy(this);
    // Only the proxy is sorted. rows_ keeps the order of the model's list, which lets retranslate
    // pair row n with alert n.
    proxy->setSourceModel(rows_);
    table_ = new QTableView(this);
    table_->setObjectName("alertsTable");
    table_->setModel(proxy);
    table_->setItemDelegateForColumn(0, new SeverityBadgeDelegate(table_));
    table_->setSortingEnabled(true);
    // Newest first, as column 5 sorts by creation time. The remembered order in the header handler
    // below starts with the same pair and has to change along with this one.
    table_->sortByColumn(5, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    // Severity, theme, summary, scope, status, created; only the severity has a widest.
    FittedColumns::install(*table_, {{70, 84, true, 110}, {120, 170}, {180, 320}, {90, 150}, {80, 110}, {100, 130}});
    // The scope column orders nothing: a click on its header puts back the order chosen before.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [header = table_->horizontalHeader(), last = std::make_shared<std::pair<int, Qt::SortOrder>>(
                                                      5, Qt::DescendingOrder)](int section, Qt::SortOrder order) {
                // After sorting by theme, the pair is {1, ascending}. A click on the scope header
                // arrives with section 3, stores nothing and puts that pair back.
                if (section != 3) {
                    *last = {section, order};
                    return;
                }
                // This emits the signal once more, now with the remembered section. That is never
                // 3, so the nested call stores it and stops.
                header->setSortIndicator(last->first, last->second);
            });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection model is made by setModel, so this must come after it; setting another model
    // later would leave this connection on the old selection model.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AiAlertsContent::selectionChanged);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // An alert that names no chat has nothing to open, so the double click does nothing.
        if (const auto alert = alertAt(index.row()); alert && !insightText(alert->data, "chatId").empty())
            openChat(*alert);
    });
    connect(table_, &QTableView::customContextMenuRequested, this, [this, translate](const QPoint& at) {
        // The rows the click concerns: the selection when the clicked row is in it, else that row
        // alone; a click beside the rows concerns none.
        std::set<std::string> ids;
        const auto clicked = table_->indexAt(at);
        if (clicked.isValid() && table_->selectionModel()->isRowSelected(clicked.row())) {
            for (const auto& index : table_->selectionModel()->selectedRows())
                if (const auto alert = alertAt(index.row())) ids.insert(alert->id);
        } else if (clicked.isValid()) {
            if (const auto alert = alertAt(clicked.row())) ids.insert(alert->id);
        }
        // The records are copies in the order of the model's list. The menu below runs its own
        // event loop, during which that list may be replaced.
        std::vector<NativeInsightRecord> records;
        for (const auto& alert : model_.alerts())
            if (ids.contains(alert.id)) records.push_back(alert);
        if (records.empty()) return;
        QMenu menu(this);
        if (records.size() == 1 && !insightText(records.front().data, "chatId").empty()) {
            menu.addAction(text("ADMIN.AI_ALERTS.OPEN_CHAT"), this,
                           [this, alert = records.front()] { openChat(alert); });
            menu.addSeparator();
        }
        auto* submenu = menu.addMenu(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            const std::string status(value);
            // A status can be chosen only if each clicked alert allows it; one refusal among three
            // disables the entry. The records are checked directly because the clicked row need
            // not be in the model's selection yet, which is what bulkAllowed goes by.
            const bool allowed = std::ranges::all_of(
                records, [&](const NativeInsightRecord& alert) { return insightStatusAllowed(alert.data, status); });
            submenu
                ->addAction(qt(aiAlertStatusLabel(value, translate)), this,
                            [this, ids, status] {
                                // The selection changes only once an entry is chosen, so
                                // dismissing the menu leaves it alone. It must come before
                                // confirmBulk, which counts the model's selection.
                                model_.setSelection(ids);
                                confirmBulk(status);
                            })
                ->setEnabled(allowed);
        }
        // The position is relative to the viewport, not to the whole table with its header. exec
        // returns only when the menu has closed, so the menu can live on the stack.
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    column->addWidget(table_, 1);
    // As a child of the viewport the overlay covers the rows and leaves the column headers
    // visible. No layout sizes it there; eventFilter and refreshChrome do.
    overlay_ = new QWidget(table_->viewport());
    overlay_->setObjectName("alertsOverlay");
    auto* overlayLayout = new QVBoxLayout(overlay_);
    firstLoad_ = loadingBar(overlay_, QStringLiteral("alertsFirstLoad"));
    overlayLayout->addStretch(1);
    overlayLayout->addWidget(firstLoad_, 0, Qt::AlignCenter);
    empty_ = new UnavailableView(overlay_);
    empty_->setObjectName("alertsEmpty");
    overlayLayout->addWidget(empty_);
    retry_ = new QPushButton(overlay_);
    retry_->setObjectName("alertsRetry");
    overlayLayout->addWidget(retry_, 0, Qt::AlignCenter);
    overlayLayout->addStretch(1);
    connect(retry_, &QPushButton::clicked, this, [this] { model_.load(); });
    // Installed only after the overlay exists, because the filter resizes it without a null check.
    table_->viewport()->installEventFilter(this);
    row->addLayout(column, 1);
    pane_ = new AlertDetailPane(
        model_, l10n_, [this](const NativeInsightRecord& alert) { openChat(alert); }, this);
    paneDivider_ = new QFrame(this);
    paneDivider_->setFrameShape(QFrame::VLine);
    paneDivider_->setObjectName("paneDivider");
    row->addWidget(paneDivider_);
    row->addWidget(pane_);
    pane_->hide();
    paneDivider_->hide();
    connect(&model_, &AiAlertsModel::changed, this, &AiAlertsContent::refreshTable);

    // activated fires only for a choice by the user. With currentIndexChanged, the setCurrentIndex
    // calls in refreshChrome would write the filter back to the model.
    connect(status_, &QComboBox::activated, this,
            [this](int index) { model_.setStatus(status_->itemData(index).toString().toStdString()); });
    connect(severity_, &QComboBox::activated, this,
            [this](int index) { model_.setSeverity(severity_->itemData(index).toString().toStdString()); });
    // The place stays on screen when the language changes in the settings: its texts follow.
    connect(&l10n_, &L10n::changed, this, &AiAlertsContent::retranslate);
    // Gives the widgets their first texts and, through refreshChrome, their first state.
    retranslate();
}

// Rewrites the texts that stay in the widgets. The entries of the bulk menu are left out, as they
// are made at each opening.
void AiAlertsContent::retranslate()
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) {
        return l10n_.text(key, p);
    };
    back_->setText(text("SHARED.NAVIGATION.GROEPEN"));
    back_->setToolTip(back_->text());
    // Puts the filter's name before the value, so that a closed picker tells which filter it is.
    const auto option = [this](std::string_view title, const QString& label) {
        return text(title) + QStringLiteral(": ") + label;
    };
    status_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_STATUS"));
    severity_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_SEVERITY"));
    status_->setItemText(0, option("ADMIN.AI_ALERTS.FILTER_STATUS", text("ADMIN.AI_ALERTS.ALL")));
    for (std::size_t i = 0; i < alertStatuses.size(); ++i)
        status_->setItemText(static_cast<int>(i) + 1, option("ADMIN.AI_ALERTS.FILTER_STATUS",
                                                             qt(aiAlertStatusLabel(alertStatuses[i], translate))));
    severity_->setItemText(0, option("ADMIN.AI_ALERTS.FILTER_SEVERITY", text("ADMIN.AI_ALERTS.ALL")));
    for (std::size_t i = 0; i < alertSeverities.size(); ++i)
        severity_->setItemText(
            static_cast<int>(i) + 1,
            option("ADMIN.AI_ALERTS.FILTER_SEVERITY", qt(aiAlertSeverityLabel(alertSeverities[i], translate))));
    bulk_->setToolTip(text("ADMIN.AI_ALERTS.BULK_STATUS"));
    selectAll_->setText(text("ADMIN.AI_ALERTS.SELECT_ALL"));
    refresh_->retranslate(l10n_);
    privacy_->setText(text("ADMIN.AI_ALERTS.PRIVACY_NOTE"));
    rows_->setHorizontalHeaderLabels({text("ADMIN.AI_ALERTS.SEVERITY"), text("ADMIN.AI_ALERTS.THEME"),
                                      text("ADMIN.AI_ALERTS.SUMMARY"), text("ADMIN.AI_ALERTS.SCOPE"),
                                      text("ADMIN.AI_ALERTS.FILTER_STATUS"), text("ADMIN.AI_ALERTS.CREATED")});
    table_->setAccessibleName(text("ADMIN.AI_ALERTS.OVERVIEW"));
    retry_->setText(text("GROUPS_DASHBOARD.RETRY"));
    // The rows keep their items, so the selection, the current row and the scroll stay put.
    if (shownAlerts_)
        for (int row = 0; row < rows_->rowCount() && row < static_cast<int>(shownAlerts_->size()); ++row)
            labelRow(row, (*shownAlerts_)[static_cast<std::size_t>(row)]);
    // The bulk button's text, with its count, and the texts of the empty list are set there and
    // need the new language too.
    refreshChrome();
}

QString AiAlertsContent::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// The event is only watched and goes on to the viewport, which still has to handle its own
// resizing.
bool AiAlertsContent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && table_ && watched == table_->viewport())
        overlay_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void AiAlertsContent::setActive(bool active)
{
    // Kept because refreshChrome sets the state of "Select all" as well; without it, a model
    // change in an inactive view would turn the shortcut on again.
    active_ = active;
    const auto& context = workspace_.context();
    // Held in a local so that the search and its end belong to the same container.
    const auto roles = context.roles();
    // The roles are read only here, so a change in them shows at the next call.
    back_->setVisible(active && std::ranges::find(roles, "medewerker") != roles.end() && context.isDocent());
    toolbarItems_->setVisible(active);
    selectAll_->setEnabled(active && !model_.alerts().empty());
}

// Takes a row as the table shows it, after sorting, and looks its id up in the model's present
// list. The result is a copy, so a caller may keep it when the list is replaced; it is none when
// the alert has left the list.
std::optional<NativeInsightRecord> AiAlertsContent::alertAt(int row) const
{
    const auto id = table_->model()->index(row, 0).data(idRole).toString().toStdString();
    const auto found = std::ranges::find(model_.alerts(), id, &NativeInsightRecord::id);
    return found == model_.alerts().end() ? std::nullopt : std::optional(*found);
}

void AiAlertsContent::refreshTable()
{
    // Rows are made anew only for another list: a keystroke in the detail pane's note keeps the
    // rows, the current row and the place the table is scrolled to.
    if (shownAlerts_ != model_.alerts()) {
        // Emptying the rows also empties the table's selection. Without the flag selectionChanged
        // would pass that on and wipe the model's selection, which the code below is about to
        // restore.
        updatingSelection_ = true;
        fillRows();
        // Before the first fill shownAlerts_ holds no list at all and so differs even from an
        // empty one.
        shownAlerts_ = model_.alerts();
        updatingSelection_ = false;
    }
    // The table's selection follows the model's where they differ, for the rows it has.
    std::set<std::string> selected;
    for (const auto& index : table_->selectionModel()->selectedRows())
        selected.insert(index.data(idRole).toString().toStdString());
    // A selected id without a row in the table is left out here, but stays in the model's
    // selection.
    std::vector<QModelIndex> wanted;
    for (int row = 0; row < table_->model()->rowCount(); ++row)
        if (const auto index = table_->model()->index(row, 0);
            model_.selection().contains(index.data(idRole).toString().toStdString()))
            wanted.push_back(index);
    // Equal sizes and no wanted id missing mean equal sets. With {a, b} selected and {b, c} wanted
    // the sizes match but c is missing, so the selection is rebuilt; when nothing differs, it is
    // not touched.
    if (selected.size() != wanted.size() || std::ranges::any_of(wanted, [&](const QModelIndex& index) {
            return !selected.contains(index.data(idRole).toString().toStdString());
        })) {
        // Clearing and then adding row by row passes through partial selections, none of which may
        // reach the model.
        updatingSelection_ = true;
        auto* selection = table_->selectionModel();
        selection->clearSelection();
        for (const auto& index : wanted)
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        updatingSelection_ = false;
    }
    refreshChrome();
}

// Builds the rows in the order of the model's list. The cells get their sorting values before the
// row is added, so the proxy can place it at once; the translated texts follow from labelRow.
void AiAlertsContent::fillRows()
{
    // Unlike clear, this keeps the header labels that retranslate has set.
    rows_->setRowCount(0);
    for (const auto& alert : model_.alerts()) {
        const auto& data = alert.data;
        auto* severity = new QStandardItem;
        severity->setData(qt(alert.id), idRole);
        // The rank orders the column by gravity, where the translated labels would order it by
        // alphabet and differently in each language.
        severity->setData(alert.severityRank(), sortValueRole);
        severity->setData(qt(insightText(data, "severity")), severityRole);
        auto* theme = new QStandardItem(qt(alert.themeName()));
        theme->setData(qt(alert.themeName()), sortValueRole);
        if (alert.status() == "open") {
            auto font = theme->font();
            font.setWeight(QFont::DemiBold);
            theme->setFont(font);
        }
        auto* summary = new QStandardItem(qt(alert.summary()));
        summary->setData(qt(alert.summary()), sortValueRole);
        summary->setToolTip(qt(alert.summary()));
        QStringList scopeParts;
        // An empty name is skipped along with its separator: "A" and "B" give "A / B", and "B"
        // alone gives "B".
        for (const auto* key : {"schoolName", "groepName"})
            if (const auto part = insightText(data, key); !part.empty()) scopeParts << qt(part);
        auto* scope = new QStandardItem(scopeParts.join(QStringLiteral(" / ")));
        scope->setForeground(palette().color(QPalette::PlaceholderText));
        // The same empty value in each row makes the rows equal under this column.
        scope->setData(QString(), sortValueRole);
        auto* status = new QStandardItem;
        // The untranslated status is the sorting value, so the order stays the same when the
        // language changes.
        status->setData(qt(alert.status()), sortValueRole);
        auto* created = new QStandardItem;
        // Stored as a 64-bit integer, which lessThan reads back in full through its numeric
        // branch.
        created->setData(QVariant::fromValue<qlonglong>(alert.createdDate()), sortValueRole);
        // Qt offers no tabular figures: a fixed-pitch face keeps the digits of equal width.
        created->setFont(monospacedFont(table_->font()));
        rows_->appendRow({severity, theme, summary, scope, status, created});
        // The row just added is the last one of rows_, wherever the proxy shows it.
        labelRow(rows_->rowCount() - 1, alert);
    }
}

// Writes only the cells whose text is made for display: severity, status and creation time. Theme,
// summary and scope come straight from the alert. The row counts in rows_, not in the sorted
// table.
void AiAlertsContent::labelRow(int row, const NativeInsightRecord& alert)
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) {
        return l10n_.text(key, p);
    };
    auto* severity = rows_->item(row, 0);
    severity->setText(qt(aiAlertSeverityLabel(insightText(alert.data, "severity"), translate)));
    // Reads the label back from the cell, so it must follow setText.
    severity->setToolTip(text("ADMIN.AI_ALERTS.SEVERITY") + QStringLiteral(": ") + severity->text());
    rows_->item(row, 4)->setText(qt(aiAlertStatusLabel(alert.status(), translate)));
    rows_->item(row, 5)->setText(shownDayAndTime(insightText(alert.data, "createdAt")));
}

// Brings everything around the rows in line with the model. It runs after each model change and
// each change of language, so it may alter the model only where something is new, or it could set
// itself off again without end.
void AiAlertsContent::refreshChrome()
{
    // The pickers show the model's filters ("open" and "alle" at first).
    status_->setCurrentIndex(status_->findData(qt(model_.status())));
    severity_->setCurrentIndex(severity_->findData(qt(model_.severity())));
    const auto count = model_.selection().size();
    selectAll_->setEnabled(active_ && !model_.alerts().empty());
    bulk_->setText(count == 0
                       ? text("ADMIN.AI_ALERTS.BULK_STATUS")
                       : qt(l10n_.countText("ADMIN.AI_ALERTS.SELECTED_COUNT", static_cast<std::int64_t>(count))));
    refresh_->setBusy(model_.loading() || model_.bulkSaving());
    // The busy bar is for the first load only. A later reload of a filled list has both flags
    // false, so the rows stay visible while it runs.
    const bool first = model_.loading() && !model_.loaded();
    const bool empty = model_.loaded() && model_.alerts().empty();
    overlay_->setVisible(first || empty);
    firstLoad_->setVisible(first);
    empty_->setVisible(!first && empty);
    if (empty)
        empty_->show(model_.failed() ? "exclamationmark.triangle" : "checkmark.shield", text("ADMIN.AI_ALERTS.TITLE"),
                     text(model_.failed() ? "ADMIN.AI_ALERTS.ERROR" : "ADMIN.AI_ALERTS.EMPTY"));
    // A list that loaded well but has no alerts gets no retry button.
    retry_->setVisible(!first && empty && model_.failed());
    // The overlay may appear without any resize of the viewport, so its size is set here too.
    overlay_->setGeometry(table_->viewport()->rect());
    // Every change of the selection, from the table or from a menu, opens the one selected alert or
    // closes the detail.
    if (model_.selection() != shownSelection_) {
        // Noted before openDetail, so that if the model reports a change from within that call,
        // the nested refresh finds both selections equal and does not open the detail again.
        shownSelection_ = model_.selection();
        model_.openDetail(shownSelection_.size() == 1 ? std::optional(*shownSelection_.begin()) : std::nullopt);
        // The pane, the notice and the error below wait for the next refresh.
        return;
    }
    const bool single = count == 1;
    pane_->setVisible(single);
    paneDivider_->setVisible(single);
    if (model_.notice()) {
        // The notice is handed to the workspace first and then cleared in the model, so the next
        // refresh does not show it again.
        workspace_.setNotice(*model_.notice());
        model_.setNotice(std::nullopt);
    }
    // An error that arrives while the alert is open replaces its text, so closing it never drops an unseen one.
    if (auto* shown = findChild<QMessageBox*>("alertsError"); shown && model_.error()) {
        shown->setText(qt(*model_.error()));
    } else if (model_.error()) {
        auto* alert = new QMessageBox(QMessageBox::Warning, text("COMMON.ERROR"), qt(*model_.error()),
                                      QMessageBox::NoButton, this);
        // The search above finds the open box by this name; the two must stay the same, or each
        // refresh with an error would open another box.
        alert->setObjectName("alertsError");
        alert->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // The error stays in the model until the box is closed, whichever way that happens.
        connect(alert, &QMessageBox::finished, this, [this] { model_.setError(std::nullopt); });
        alert->open();
    }
}

// Sends the whole set of selected ids and not just what changed, so the model's selection is
// replaced and cannot drift from the table's.
void AiAlertsContent::selectionChanged()
{
    if (updatingSelection_) return;
    std::set<std::string> ids;
    for (const auto& index : table_->selectionModel()->selectedRows())
        ids.insert(index.data(idRole).toString().toStdString());
    model_.setSelection(ids);
}

void AiAlertsContent::openChat(const NativeInsightRecord& alert)
{
    // Closing comes first because it can run the handler below while sheet_ still points to the
    // old sheet, and that clears chatAlert_. In the other order the new alert would be lost.
    if (sheet_) sheet_->close();
    chatAlert_ = alert;
    sheet_ = new AlertChatSheet(model_, alert, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Every way the sheet closes ends the chat it shows; a sheet replaced by another no longer speaks for it.
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
        if (sheet_ == sheet) chatAlert_.reset();
    });
    sheet_->open();
}

// Asks before the status is applied to the model's selection. The handler carries only the status:
// bulkUpdate gets no ids, and the count in the question is the one at the time of asking.
void AiAlertsContent::confirmBulk(const std::string& status)
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) {
        return l10n_.text(key, p);
    };
    // An earlier question is closed before the new status is stored, since its finished handler
    // would otherwise clear the new one.
    if (bulkDialog_) bulkDialog_->close();
    pendingBulk_ = status;
    const auto count = static_cast<std::int64_t>(model_.selection().size());
    auto* dialog = new QMessageBox(QMessageBox::Question, text("ADMIN.AI_ALERTS.BULK_STATUS"),
                                   qt(l10n_.countText("ADMIN.AI_ALERTS.SELECTED_COUNT", count)) +
                                       QStringLiteral(" \u2192 ") + qt(aiAlertStatusLabel(status, translate)),
                                   QMessageBox::NoButton, this);
    bulkDialog_ = dialog;
    dialog->setObjectName("bulkConfirm");
    auto* apply =
        dialog->addButton(qt(l10n_.countText("ADMIN.AI_ALERTS.APPLY_TO_SELECTED", count)), QMessageBox::AcceptRole);
    apply->setObjectName("bulkApply");
    dialog->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog has closed, and so cleared the waiting status, by the time the button reports.
    connect(apply, &QPushButton::clicked, this, [this, status] { model_.bulkUpdate(status); });
    // Only the dialog that is still the current one may clear the waiting status; one that was
    // replaced leaves it to its successor.
    connect(dialog, &QMessageBox::finished, this, [this, dialog] {
        if (bulkDialog_ == dialog) pendingBulk_.reset();
    });
    // open returns at once, so the answer arrives through the two handlers above.
    dialog->open();
}

} // namespace Korvane
