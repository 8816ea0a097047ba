// How the AI alerts place lays out its filters and table, fills the rows and confirms bulk status changes.

#include "Korvane/Insights/AiAlertsScreen.h"

#include "Korvane/Insights/AlertDates.h"
#include "Korvane/Insights/AlertDetailPane.h"
#include "Korvane/Insights/GroupsBackButton.h"
#include "Korvane/Insights/InsightRefreshButton.h"
#include "Korvane/Insights/SeverityBadge.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LoadingBar.h"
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

constexpr int idRole = Qt::UserRole + 1;
constexpr int sortValueRole = Qt::UserRole + 2;

// Sorts by the value each cell keeps for sorting, not by its shown text.
class SortValueProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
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

AiAlertsScreen::AiAlertsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("aiAlertsScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    back_ = groupsBackButton(workspace_, l10n_, toolbar);
    bar->addWidget(back_);
    title_ = new QLabel(toolbar);
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    bar->addWidget(title_);
    bar->addStretch(1);
    status_ = new QComboBox(toolbar);
    status_->setObjectName("statusFilter");
    severity_ = new QComboBox(toolbar);
    severity_->setObjectName("severityFilter");
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    // The options keep their values; their texts are set by retranslate.
    status_->addItem(QString(), QStringLiteral("alle"));
    for (const auto value : alertStatuses) status_->addItem(QString(), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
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
    // The screen holds "Select all", so its shortcut works before the menu was ever opened and its
    // enabled state follows the list (refreshChrome); the menu only shows it.
    selectAll_ = new QAction(this);
    selectAll_->setObjectName("selectAllAlerts");
    selectAll_->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+A")));
    selectAll_->setEnabled(false);
    addAction(selectAll_);
    connect(selectAll_, &QAction::triggered, this, [this] {
        if (!model_ || model_->alerts().empty()) return;
        std::set<std::string> ids;
        for (const auto& alert : model_->alerts()) ids.insert(alert.id);
        model_->setSelection(std::move(ids));
    });
    connect(bulk_->menu(), &QMenu::aboutToShow, this, [this, translate] {
        auto* menu = bulk_->menu();
        menu->clear();
        menu->addAction(selectAll_);
        menu->addAction(text("ADMIN.AI_ALERTS.DESELECT_ALL"), this, [this] { model_->setSelection({}); })
            ->setEnabled(!model_->selection().empty());
        menu->addSection(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            const std::string status(value);
            menu->addAction(qt(aiAlertStatusLabel(value, translate)), this, [this, status] { confirmBulk(status); })
                ->setEnabled(model_->bulkAllowed(status));
        }
    });
    bar->addWidget(bulk_);
    refresh_ = new InsightRefreshButton(l10n_, toolbar);
    connect(refresh_, &QToolButton::clicked, this, [this] { model_->load(); });
    bar->addWidget(refresh_);
    layout->addWidget(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    stack_ = new QStackedWidget(this);
    // Index 0: the offline or no-access view, or the spinner until the model exists.
    auto* gate = new QWidget(stack_);
    auto* gateLayout = new QVBoxLayout(gate);
    placeholder_ = new UnavailableView(gate);
    placeholder_->setObjectName("alertsPlaceholder");
    gateLayout->addWidget(placeholder_, 1);
    starting_ = loadingBar(gate);
    gateLayout->addWidget(starting_, 0, Qt::AlignCenter);
    stack_->addWidget(gate);
    auto* content = new QWidget(stack_);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    privacy_ = captionLabel(QString(), content);
    privacy_->setContentsMargins(12, 6, 12, 6);
    privacy_->setObjectName("privacyNote");
    privacy_->setFont(captionFont(privacy_->font()));
    column->addWidget(privacy_);
    rows_ = new QStandardItemModel(0, 6, this);
    auto* proxy = new SortValueProxy(this);
    proxy->setSourceModel(rows_);
    table_ = new QTableView(content);
    table_->setObjectName("alertsTable");
    table_->setModel(proxy);
    table_->setItemDelegateForColumn(0, new SeverityBadgeDelegate(table_));
    table_->setSortingEnabled(true);
    table_->sortByColumn(5, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (const auto& [index, width] : {std::pair{0, 84}, {1, 170}, {2, 320}, {3, 150}, {4, 110}})
        table_->setColumnWidth(index, width);
    // The scope column orders nothing: a click on its header puts back the order chosen before.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [header = table_->horizontalHeader(), last = std::make_shared<std::pair<int, Qt::SortOrder>>(5, Qt::DescendingOrder)](
                int section, Qt::SortOrder order) {
                if (section != 3) {
                    *last = {section, order};
                    return;
                }
                header->setSortIndicator(last->first, last->second);
            });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AiAlertsScreen::selectionChanged);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto alert = alertAt(index.row()); alert && !insightText(alert->data, "chatId").empty()) openChat(*alert);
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
        std::vector<NativeInsightRecord> records;
        for (const auto& alert : model_->alerts())
            if (ids.contains(alert.id)) records.push_back(alert);
        if (records.empty()) return;
        QMenu menu(this);
        if (records.size() == 1 && !insightText(records.front().data, "chatId").empty()) {
            menu.addAction(text("ADMIN.AI_ALERTS.OPEN_CHAT"), this, [this, alert = records.front()] { openChat(alert); });
            menu.addSeparator();
        }
        auto* submenu = menu.addMenu(text("ADMIN.AI_ALERTS.BULK_STATUS"));
        for (const auto value : alertStatuses) {
            const std::string status(value);
            const bool allowed = std::ranges::all_of(records, [&](const NativeInsightRecord& alert) { return insightStatusMatches(alert.data, status); });
            submenu->addAction(qt(aiAlertStatusLabel(value, translate)), this, [this, ids, status] {
                model_->setSelection(ids);
                confirmBulk(status);
            })->setEnabled(allowed);
        }
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    column->addWidget(table_, 1);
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
    connect(retry_, &QPushButton::clicked, this, [this] { model_->load(); });
    table_->viewport()->installEventFilter(this);
    row->addLayout(column, 1);
    stack_->addWidget(content);
    layout->addWidget(stack_, 1);

    connect(status_, &QComboBox::activated, this, [this](int index) {
        if (model_) model_->setStatus(status_->itemData(index).toString().toStdString());
    });
    connect(severity_, &QComboBox::activated, this, [this](int index) {
        if (model_) model_->setSeverity(severity_->itemData(index).toString().toStdString());
    });
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        refreshGate();
        // The list comes back on screen after the offline view: it is read again, as on a first
        // showing (opened offline, it was never read at all).
        if (model_ && isVisible() && stack_->currentIndex() == 1 && !model_->loading()) model_->load();
    });
    // The place stays on screen when the language changes in the settings: its texts follow.
    connect(&l10n_, &L10n::changed, this, &AiAlertsScreen::retranslate);
    retranslate();
}

void AiAlertsScreen::retranslate()
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    title_->setText(text("ADMIN.AI_ALERTS.TITLE"));
    back_->setText(text("SHARED.NAVIGATION.GROEPEN"));
    back_->setToolTip(back_->text());
    const auto option = [this](std::string_view title, const QString& label) { return text(title) + QStringLiteral(": ") + label; };
    status_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_STATUS"));
    severity_->setToolTip(text("ADMIN.AI_ALERTS.FILTER_SEVERITY"));
    status_->setItemText(0, option("ADMIN.AI_ALERTS.FILTER_STATUS", text("ADMIN.AI_ALERTS.ALL")));
    for (std::size_t i = 0; i < alertStatuses.size(); ++i)
        status_->setItemText(static_cast<int>(i) + 1,
                             option("ADMIN.AI_ALERTS.FILTER_STATUS", qt(aiAlertStatusLabel(alertStatuses[i], translate))));
    severity_->setItemText(0, option("ADMIN.AI_ALERTS.FILTER_SEVERITY", text("ADMIN.AI_ALERTS.ALL")));
    for (std::size_t i = 0; i < alertSeverities.size(); ++i)
        severity_->setItemText(static_cast<int>(i) + 1,
                               option("ADMIN.AI_ALERTS.FILTER_SEVERITY", qt(aiAlertSeverityLabel(alertSeverities[i], translate))));
    bulk_->setToolTip(text("ADMIN.AI_ALERTS.BULK_STATUS"));
    selectAll_->setText(text("ADMIN.AI_ALERTS.SELECT_ALL"));
    refresh_->retranslate(l10n_);
    privacy_->setText(text("ADMIN.AI_ALERTS.PRIVACY_NOTE"));
    rows_->setHorizontalHeaderLabels({text("ADMIN.AI_ALERTS.SEVERITY"), text("ADMIN.AI_ALERTS.THEME"), text("ADMIN.AI_ALERTS.SUMMARY"),
                                      text("ADMIN.AI_ALERTS.SCOPE"), text("ADMIN.AI_ALERTS.FILTER_STATUS"), text("ADMIN.AI_ALERTS.CREATED")});
    table_->setAccessibleName(text("ADMIN.AI_ALERTS.OVERVIEW"));
    retry_->setText(text("GROUPS_DASHBOARD.RETRY"));
    // The rows keep their items, so the selection, the current row and the scroll stay put.
    if (shownAlerts_)
        for (int row = 0; row < rows_->rowCount() && row < static_cast<int>(shownAlerts_->size()); ++row)
            labelRow(row, (*shownAlerts_)[static_cast<std::size_t>(row)]);
    refreshGate();
    if (model_ && stack_->currentIndex() == 1) refreshChrome();
}

QString AiAlertsScreen::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

void AiAlertsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_) {
        model_ = std::make_unique<AiAlertsModel>(services_.call, [this](std::string_view key, const TranslationParameters& p) {
            return l10n_.text(key, p);
        });
        connect(model_.get(), &AiAlertsModel::changed, this, &AiAlertsScreen::refreshTable);
        auto* content = stack_->widget(1);
        pane_ = new AlertDetailPane(*model_, l10n_, [this](const NativeInsightRecord& alert) { openChat(alert); }, content);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::VLine);
        divider->setObjectName("paneDivider");
        static_cast<QHBoxLayout*>(content->layout())->addWidget(divider);
        static_cast<QHBoxLayout*>(content->layout())->addWidget(pane_);
        pane_->hide();
        divider->hide();
    }
    refreshGate();
    if (stack_->currentIndex() == 1) model_->load();
}

bool AiAlertsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && table_ && watched == table_->viewport()) overlay_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void AiAlertsScreen::refreshGate()
{
    const auto& context = workspace_.context();
    const bool offline = workspace_.offlineMode();
    const bool allowed = aiInsightsAllowed(context, services_.edition);
    const auto roles = context.roles();
    const bool content = !offline && allowed && model_;
    // The way back belongs to the list's toolbar: the offline, no-access and waiting views have none.
    back_->setVisible(content && std::ranges::find(roles, "medewerker") != roles.end() && context.isDocent());
    for (auto* control : std::initializer_list<QWidget*>{status_, severity_, bulk_, refresh_}) control->setVisible(content);
    selectAll_->setEnabled(content && !model_->alerts().empty());
    if (content) {
        stack_->setCurrentIndex(1);
        return;
    }
    const auto symbol = offline ? "icloud.slash" : "lock";
    const auto description = offline ? text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE") : text("ADMIN.AI_ALERTS.PRIVACY_NOTE");
    const bool gated = offline || !allowed;
    if (gated) placeholder_->show(symbol, text("ADMIN.AI_ALERTS.TITLE"), description);
    placeholder_->setVisible(gated);
    starting_->setVisible(!gated);
    stack_->setCurrentIndex(0);
}

std::optional<NativeInsightRecord> AiAlertsScreen::alertAt(int row) const
{
    const auto id = table_->model()->index(row, 0).data(idRole).toString().toStdString();
    const auto found = std::ranges::find(model_->alerts(), id, &NativeInsightRecord::id);
    return found == model_->alerts().end() ? std::nullopt : std::optional(*found);
}

void AiAlertsScreen::refreshTable()
{
    // Rows are made anew only for another list: a keystroke in the detail pane's note keeps the
    // rows, the current row and the place the table is scrolled to.
    if (shownAlerts_ != model_->alerts()) {
        updatingSelection_ = true;
        fillRows();
        shownAlerts_ = model_->alerts();
        updatingSelection_ = false;
    }
    // The table's selection follows the model's where they differ, for the rows it has.
    std::set<std::string> selected;
    for (const auto& index : table_->selectionModel()->selectedRows()) selected.insert(index.data(idRole).toString().toStdString());
    std::vector<QModelIndex> wanted;
    for (int row = 0; row < table_->model()->rowCount(); ++row)
        if (const auto index = table_->model()->index(row, 0); model_->selection().contains(index.data(idRole).toString().toStdString()))
            wanted.push_back(index);
    if (selected.size() != wanted.size() || std::ranges::any_of(wanted, [&](const QModelIndex& index) {
            return !selected.contains(index.data(idRole).toString().toStdString());
        })) {
        updatingSelection_ = true;
        auto* selection = table_->selectionModel();
        selection->clearSelection();
        for (const auto& index : wanted) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        updatingSelection_ = false;
    }
    refreshChrome();
}

void AiAlertsScreen::fillRows()
{
    rows_->setRowCount(0);
    for (const auto& alert : model_->alerts()) {
        const auto& data = alert.data;
        auto* severity = new QStandardItem;
        severity->setData(qt(alert.id), idRole);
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
        for (const auto* key : {"schoolName", "groepName"})
            if (const auto part = insightText(data, key); !part.empty()) scopeParts << qt(part);
        auto* scope = new QStandardItem(scopeParts.join(QStringLiteral(" / ")));
        scope->setForeground(palette().color(QPalette::PlaceholderText));
        scope->setData(QString(), sortValueRole);
        auto* status = new QStandardItem;
        status->setData(qt(alert.status()), sortValueRole);
        auto* created = new QStandardItem;
        created->setData(QVariant::fromValue<qlonglong>(alert.createdDate()), sortValueRole);
        rows_->appendRow({severity, theme, summary, scope, status, created});
        labelRow(rows_->rowCount() - 1, alert);
    }
}

void AiAlertsScreen::labelRow(int row, const NativeInsightRecord& alert)
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    auto* severity = rows_->item(row, 0);
    severity->setText(qt(aiAlertSeverityLabel(insightText(alert.data, "severity"), translate)));
    severity->setToolTip(text("ADMIN.AI_ALERTS.SEVERITY") + QStringLiteral(": ") + severity->text());
    rows_->item(row, 4)->setText(qt(aiAlertStatusLabel(alert.status(), translate)));
    rows_->item(row, 5)->setText(shownDate(insightText(alert.data, "createdAt"), false));
}

void AiAlertsScreen::refreshChrome()
{
    // The pickers show the model's filters ("open" and "alle" at first).
    status_->setCurrentIndex(status_->findData(qt(model_->status())));
    severity_->setCurrentIndex(severity_->findData(qt(model_->severity())));
    const auto count = model_->selection().size();
    selectAll_->setEnabled(stack_->currentIndex() == 1 && !model_->alerts().empty());
    bulk_->setText(count == 0 ? text("ADMIN.AI_ALERTS.BULK_STATUS")
                              : text("ADMIN.AI_ALERTS.SELECTED_COUNT", {{"count", std::to_string(count)}}));
    refresh_->setBusy(model_->loading() || model_->bulkSaving());
    const bool first = model_->loading() && !model_->loaded();
    const bool empty = model_->loaded() && model_->alerts().empty();
    overlay_->setVisible(first || empty);
    firstLoad_->setVisible(first);
    empty_->setVisible(!first && empty);
    if (empty)
        empty_->show(model_->failed() ? "exclamationmark.triangle" : "checkmark.shield", text("ADMIN.AI_ALERTS.TITLE"),
                     text(model_->failed() ? "ADMIN.AI_ALERTS.ERROR" : "ADMIN.AI_ALERTS.EMPTY"));
    retry_->setVisible(!first && empty && model_->failed());
    overlay_->setGeometry(table_->viewport()->rect());
    // Every change of the selection, from the table or from a menu, opens the one selected alert or
    // closes the detail.
    if (model_->selection() != shownSelection_) {
        shownSelection_ = model_->selection();
        model_->openDetail(shownSelection_.size() == 1 ? std::optional(*shownSelection_.begin()) : std::nullopt);
        return;
    }
    const bool single = count == 1;
    if (pane_) {
        pane_->setVisible(single);
        if (auto* divider = stack_->widget(1)->findChild<QFrame*>("paneDivider")) divider->setVisible(single);
    }
    if (model_->notice()) {
        workspace_.setNotice(*model_->notice());
        model_->setNotice(std::nullopt);
    }
    if (model_->error() && !findChild<QMessageBox*>("alertsError")) {
        auto* alert = new QMessageBox(QMessageBox::Warning, text("COMMON.ERROR"), qt(*model_->error()), QMessageBox::NoButton, this);
        alert->setObjectName("alertsError");
        alert->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this] {
            if (model_) model_->setError(std::nullopt);
        });
        alert->open();
    }
}

void AiAlertsScreen::selectionChanged()
{
    if (updatingSelection_ || !model_) return;
    std::set<std::string> ids;
    for (const auto& index : table_->selectionModel()->selectedRows()) ids.insert(index.data(idRole).toString().toStdString());
    model_->setSelection(ids);
}

void AiAlertsScreen::openChat(const NativeInsightRecord& alert)
{
    if (sheet_) sheet_->close();
    sheet_ = new AlertChatSheet(*model_, alert, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void AiAlertsScreen::confirmBulk(const std::string& status)
{
    const InsightText translate = [this](std::string_view key, const TranslationParameters& p) { return l10n_.text(key, p); };
    const auto count = std::to_string(model_->selection().size());
    auto* dialog = new QMessageBox(QMessageBox::Question, text("ADMIN.AI_ALERTS.BULK_STATUS"),
                                   text("ADMIN.AI_ALERTS.SELECTED_COUNT", {{"count", count}}) + QStringLiteral(" \u2192 ") +
                                       qt(aiAlertStatusLabel(status, translate)),
                                   QMessageBox::NoButton, this);
    dialog->setObjectName("bulkConfirm");
    auto* apply = dialog->addButton(text("ADMIN.AI_ALERTS.APPLY_TO_SELECTED", {{"count", count}}), QMessageBox::AcceptRole);
    apply->setObjectName("bulkApply");
    dialog->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(apply, &QPushButton::clicked, this, [this, status] {
        if (model_) model_->bulkUpdate(status);
    });
    dialog->open();
}

} // namespace Korvane
