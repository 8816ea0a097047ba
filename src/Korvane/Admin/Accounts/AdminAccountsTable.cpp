// How the accounts screen is laid out, loads, follows its selection and runs its actions and sheets.

#include "Korvane/Admin/Accounts/AdminAccountsTable.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/FittedColumns.h"

#include "Korvane/Admin/Accounts/AccountExportSheet.h"
#include "Korvane/Admin/Accounts/NativeAccountInspectionView.h"
#include "Korvane/Admin/Accounts/AccountNameDelegate.h"
#include "Korvane/Admin/Accounts/NativeAccountStatisticsView.h"
#include "Korvane/Admin/Accounts/AccountsFilter.h"
#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Shell/CompactToolbar.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"
#include "Korvane/Widgets/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Rows travel from the AdminAccounts loader into the table model, through the filter proxy and
// into the view; the ids of the selected rows travel back into selection_, which the menu, the
// Delete key and the next reload read. Ids link these parts instead of row numbers, because
// sorting, searching and reloading move rows about. A change goes from a menu action through
// apply, which resolves the ids to loaded accounts and refreshes afterwards. The sync methods
// derive what is shown or enabled from the state and are called after it changes. The constructor
// starts the first load last, when the widgets that load touches exist.
AdminAccountsTable::AdminAccountsTable(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), admin_(&workspace.admin()), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminAccounts"));
    // The translator holds l10n by reference and looks a key up at each call, so it follows a
    // change of language, and l10n has to outlive the loader.
    accounts_ = new AdminAccounts(*admin_, [&l10n](std::string_view key) { return l10n.text(key); }, this);
    roles_ = admin_->roles();
    // Export files an earlier run could not remove (a crash, a killed process) go at the start.
    AccountExportFile::sweep(AccountExportFile::sharedRoot());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    auto* toolbar = new CompactToolbar(this);
    toolbar_ = toolbar;
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(toolbar);
    search_->setObjectName(QStringLiteral("accountsSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    // Each toolbar item carries its label beside its symbol and as its tooltip.
    const auto toolbarButton = [this, bar, toolbar](const char* name, std::string_view key, std::string_view symbol) {
        auto* button = new QToolButton(toolbar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text(key));
        button->setToolTip(button->text());
        button->setIcon(symbolIcon(symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(button);
        return button;
    };
    statisticsButton_ = toolbarButton("accountsStatistics", "COMMON.SESSION_STATISTICS", "chart.bar.xaxis");
    connect(statisticsButton_, &QToolButton::clicked, this, [this] { openStatistics(std::nullopt); });
    exportButton_ = toolbarButton("accountsExport", "MESSAGE.EXPORT", "square.and.arrow.up");
    connect(exportButton_, &QToolButton::clicked, this, &AdminAccountsTable::openExport);
    actionsButton_ = toolbarButton("accountsActions", "SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL", "ellipsis.circle");
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    refreshButton_ = toolbarButton("accountsRefresh", "COMMON.REFRESH", "arrow.clockwise");
    // The buttons are given in the same order in which retranslate later collects their words for
    // setWords; a button added here needs its word at the same place there.
    toolbar->track(search_, {statisticsButton_, exportButton_, actionsButton_, refreshButton_});
    layout->addWidget(toolbar);

    message_ = new AdminMessageBar(*admin_, l10n_, this);
    layout->addWidget(message_);

    // The model is given the address of roles_, not a copy, so the member has to be updated in
    // place, as the rolesChanged handler does by assigning to it.
    model_ = new AccountsTableModel(&roles_, l10n_, this);
    filter_ = new AccountsFilter(this);
    filter_->setSourceModel(model_);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("accountsTable"));
    // The view shows the proxy, so the indexes it hands out (clicks, selection) are proxy indexes
    // and have to be read through a role or mapped before they say anything about model_->rows().
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The row number of a proxy index is no position in model_->rows(), so the account is
        // found by its id. If the id is no longer loaded, nothing opens.
        const auto id = index.data(AccountsTableModel::idRole).toString().toStdString();
        if (const auto found = std::ranges::find(model_->rows(), id, &AdminAccount::id); found != model_->rows().end())
            openInspection(*found);
    });
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSortingEnabled(true);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setItemDelegateForColumn(AccountsTableModel::name, new AccountNameDelegate(l10n_, table_));
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->horizontalHeader()->setMinimumSectionSize(50);
    // Within the pane's width: the short columns whole, the names and addresses sharing the rest.
    FittedColumns::install(*table_, {{110, 150}, {120, 180}, {70, 90}, {50, 70}, {80, 100}, {90, 120}});
    // Switching sorting on has already sorted by the header's own default column, so this comes
    // later to set the order the screen starts with.
    table_->sortByColumn(AccountsTableModel::lastLogin, Qt::DescendingOrder);
    layout->addWidget(table_, 1);

    // As a child of the viewport the overlay lies over the rows and leaves the header free. No
    // layout places it there; syncOverlay sizes and centres it by hand.
    overlay_ = new QWidget(table_->viewport());
    overlay_->setObjectName(QStringLiteral("accountsOverlay"));
    auto* overlayLayout = new QVBoxLayout(overlay_);
    overlayIcon_ = new QLabel(overlay_);
    overlayIcon_->setAlignment(Qt::AlignCenter);
    overlayText_ = new QLabel(overlay_);
    overlayText_->setAlignment(Qt::AlignCenter);
    overlayText_->setForegroundRole(QPalette::PlaceholderText);
    auto* spinner = new QProgressBar(overlay_);
    spinner->setObjectName(QStringLiteral("accountsSpinner"));
    // An empty range of 0 to 0 turns the bar into a moving busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    overlayLayout->addWidget(overlayIcon_);
    overlayLayout->addWidget(overlayText_);
    overlayLayout->addWidget(spinner, 0, Qt::AlignCenter);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& query) {
        filter_->setQuery(query);
        // A new query can hide the last row or bring rows back, so the overlay is judged again
        // after each edit.
        syncOverlay();
    });
    connect(refreshButton_, &QToolButton::clicked, this, &AdminAccountsTable::refresh);
    auto* refreshShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    refreshShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshShortcut, &QShortcut::activated, this, &AdminAccountsTable::refresh);
    auto* deleteShortcut = new QShortcut(QKeySequence::Delete, table_);
    // Delete works only while the table itself has the focus. With a wider context the key could
    // reach the table's action while the user is editing text elsewhere on the screen.
    deleteShortcut->setContext(Qt::WidgetShortcut);
    connect(deleteShortcut, &QShortcut::activated, this, [this] {
        if (!selection_.empty() && table_->isEnabled()) askDelete(selection_);
    });
    // setModel gives the view a new selection model, so this connection has to be made after it;
    // made earlier it would listen to the discarded one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AdminAccountsTable::syncSelection);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        std::set<std::string> ids;
        const auto clicked = table_->indexAt(point);
        if (!clicked.isValid()) return;
        // A click inside the selection acts on all of it, a click on another row on that row
        // alone. With A and B selected, a click on B gives {A, B} and a click on C gives {C}.
        if (table_->selectionModel()->isRowSelected(clicked.row(), {})) ids = selection_;
        else ids.insert(clicked.data(AccountsTableModel::idRole).toString().toStdString());
        auto* menu = actionsMenu(ids, this);
        // popup returns at once while the menu is still open, so it cannot be deleted here; the
        // attribute deletes it once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(table_->viewport()->mapToGlobal(point));
    });
    connect(actionsButton_, &QToolButton::pressed, this, [this] {
        // The toolbar's menu is built for the selection as it is when it opens.
        if (auto* old = actionsButton_->menu()) old->deleteLater();
        actionsButton_->setMenu(actionsMenu(selection_, actionsButton_));
    });
    // A disabled table takes no mouse or key input, so double clicks, the context menu and Delete
    // wait until the console is free again.
    connect(admin_, &NativeAdminModel::busyChanged, this, [this] { table_->setEnabled(!admin_->busy()); });
    // Menus built from now on list the new roles; one that is already open keeps the entries it
    // was built with.
    connect(admin_, &NativeAdminModel::rolesChanged, this, [this] { roles_ = admin_->roles(); });
    // A school switch starts a new load; its answer replaces the rows, an older one is dropped.
    connect(admin_, &NativeAdminModel::schoolIDChanged, this, &AdminAccountsTable::startLoad);
    // The console keeps the screen through a change of language: the search, the selection and the
    // open sheets outlive it.
    setProperty(followsLanguageProperty, true);
    connect(&l10n_, &L10n::changed, this, &AdminAccountsTable::retranslate);
    // The signals above report only later changes, so the present state is applied once by hand
    // before the first load begins.
    table_->setEnabled(!admin_->busy());
    syncSelectionButtons();
    syncMessage();
    syncOverlay();
    startLoad();
}

// No layout keeps the overlay in the middle, so it is placed again for each new size.
void AdminAccountsTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncOverlay();
}

// The texts are replaced in the existing widgets instead of building the screen anew, which is
// what lets the search, the selection and open sheets stay.
void AdminAccountsTable::retranslate()
{
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    std::vector<QString> words;
    for (const auto& [button, key] :
         {std::pair{statisticsButton_, "COMMON.SESSION_STATISTICS"}, std::pair{exportButton_, "MESSAGE.EXPORT"},
          std::pair{actionsButton_, "SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL"},
          std::pair{refreshButton_, "COMMON.REFRESH"}}) {
        button->setToolTip(text(key));
        words.push_back(button->toolTip());
    }
    toolbar_->setWords(words);
    message_->closeButton()->setToolTip(text("COMMON.CLOSE"));
    message_->closeButton()->setAccessibleName(message_->closeButton()->toolTip());
    model_->retranslate();
    filter_->followLocale();
    // The box is built once and reused, so its title and buttons are renewed even while it is
    // closed. The question itself is renewed only while one is pending, since askDelete writes it
    // afresh at each opening.
    if (confirmation_) {
        confirmation_->setWindowTitle(text("SHARED.ACCOUNTS.DIALOGS.DELETE_TITLE"));
        confirmation_->findChild<QPushButton*>(QStringLiteral("confirmDelete"))
            ->setText(text("SHARED.ACCOUNTS.ACTIONS.DELETE_ACCOUNT"));
        confirmation_->button(QMessageBox::Cancel)->setText(text("COMMON.CANCEL"));
        if (pendingDelete_) confirmation_->setText(deleteMessage());
    }
    syncOverlay();
}

// The count is that of the ids asked about, not of the rows loaded now: three ids give "3" even if
// one of them has gone since. With no question pending it is 0.
QString AdminAccountsTable::deleteMessage() const
{
    const auto count = pendingDelete_ ? pendingDelete_->size() : 0;
    return qt(l10n_.text("SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", {{"count", std::to_string(count)}}));
}

QString AdminAccountsTable::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Runs at the start and after each school switch. A search left for this route goes into the field
// first, and textChanged hands it to the filter, so the accounts arrive with the query already in
// force.
void AdminAccountsTable::startLoad()
{
    if (auto pending = workspace_.takePendingSearch(AdminRoute::accounts)) search_->setText(qt(*pending));
    refresh();
}

void AdminAccountsTable::refresh()
{
    if (!admin_) return;
    // Without a school, only a root super has something to load. For others the rows are emptied,
    // so those of the school before do not stay on show, and no request is made.
    if (admin_->schoolID().empty() && !admin_->isRootSuper()) {
        model_->setRows({});
        loading_ = false;
        syncOverlay();
        return;
    }
    // loading_ tells whether the spinner stands in for missing rows, not whether a request is
    // running. With 40 rows on show it is false, and they stay visible until the answer replaces
    // them.
    loading_ = model_->rows().empty();
    syncOverlay();
    accounts_->loadAccounts([this](AdminResult<std::vector<AdminAccount>> loaded) {
        loading_ = false;
        if (!loaded) {
            // A failed load records its message and leaves the rows and the selection as they
            // were.
            failure_ = userMessage(loaded.error());
        } else {
            failure_.reset();
            // Collected before the rows are moved into the model, and assigned to selection_ only
            // after setRows, because a selection change during that call would run syncSelection
            // and rewrite selection_. With a, b and c selected and a, c and d loaded, a and c are
            // kept.
            std::set<std::string> kept;
            for (const auto& row : *loaded)
                if (selection_.contains(row.id)) kept.insert(row.id);
            model_->setRows(std::move(*loaded));
            selection_ = std::move(kept);
            // The selection survives the reload for the rows that are still there.
            QItemSelection restored;
            for (int row = 0; row < filter_->rowCount(); ++row) {
                // The range runs from the first column to the last because syncSelection asks for
                // selectedRows, which reports a row only when all its columns are selected.
                const auto index = filter_->index(row, 0);
                if (selection_.contains(index.data(AccountsTableModel::idRole).toString().toStdString()))
                    restored.select(index, filter_->index(row, AccountsTableModel::columnCount_ - 1));
            }
            // With its signals blocked, the selection model does not run syncSelection for this
            // restored selection, so the button state is synced by hand below.
            const QSignalBlocker quiet(table_->selectionModel());
            table_->selectionModel()->select(restored, QItemSelectionModel::ClearAndSelect);
            syncSelectionButtons();
        }
        syncMessage();
        syncOverlay();
    });
}

// The set is rebuilt from the view at each change. selectedRows gives one index for each row, not
// one for each cell, and the id is read from it because the row's position changes with the
// sorting.
void AdminAccountsTable::syncSelection()
{
    selection_.clear();
    for (const auto& index : table_->selectionModel()->selectedRows())
        selection_.insert(index.data(AccountsTableModel::idRole).toString().toStdString());
    syncSelectionButtons();
}

void AdminAccountsTable::syncSelectionButtons()
{
    // The export sheet loads and ticks its accounts itself, so only the actions wait for a selection.
    actionsButton_->setEnabled(!selection_.empty());
}

// There are three states: loading shows the spinner, no rows shows the icon and text, and
// otherwise the overlay is hidden. A search without a match counts as no rows, even when the model
// holds many.
void AdminAccountsTable::syncOverlay()
{
    const bool empty = filter_->rowCount() == 0;
    overlay_->setVisible(loading_ || empty);
    overlay_->findChild<QProgressBar*>()->setVisible(loading_);
    overlayIcon_->setVisible(!loading_);
    overlayText_->setVisible(!loading_);
    if (!loading_) {
        showSymbol(overlayIcon_, "person.crop.circle", 40, QPalette::PlaceholderText);
        overlayText_->setText(text("SHARED.ACCOUNTS.NO_DATA"));
    }
    // Visibility is settled first, because a layout leaves hidden children out of its size hint.
    overlay_->adjustSize();
    const auto area = table_->viewport()->size();
    overlay_->resize(std::max(overlay_->sizeHint().width(), 240), overlay_->sizeHint().height());
    // In a viewport of 800 by 500 an overlay of 240 by 100 lands at 280, 200. If the viewport is
    // only 80 high, the offset of -10 is raised to 0, so the top of the overlay stays in view.
    overlay_->move((area.width() - overlay_->width()) / 2, std::max(0, (area.height() - overlay_->height()) / 2));
}

void AdminAccountsTable::syncMessage() { message_->setExtra(failure_); }

QLabel* AdminAccountsTable::messageLabel() const { return message_->textLabel(); }

std::vector<AdminAccount> AdminAccountsTable::visibleRows() const
{
    // Read back through the table's own proxy, so these are exactly the rows it draws.
    std::vector<AdminAccount> shown;
    shown.reserve(static_cast<std::size_t>(filter_->rowCount()));
    // mapToSource turns a place in the table into a source row, which is also the index in
    // model_->rows(): the first row shown may be rows()[7].
    for (int row = 0; row < filter_->rowCount(); ++row)
        shown.push_back(model_->rows()[static_cast<std::size_t>(filter_->mapToSource(filter_->index(row, 0)).row())]);
    return shown;
}

// The accounts are copied out, so the result stays valid when a reload replaces the model's rows.
std::vector<AdminAccount> AdminAccountsTable::selectedAccounts(const std::set<std::string>& ids) const
{
    std::vector<AdminAccount> chosen;
    for (const auto& row : model_->rows())
        if (ids.contains(row.id)) chosen.push_back(row);
    return chosen;
}

// Each action keeps its own copy of ids, so it acts on the accounts the menu was opened for even
// if the selection changes meanwhile. The menu belongs to parent; for no ids it is returned empty.
QMenu* AdminAccountsTable::actionsMenu(const std::set<std::string>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("accountsMenu"));
    if (ids.empty()) return menu;
    if (ids.size() == 1) {
        const auto found = std::ranges::find(model_->rows(), *ids.begin(), &AdminAccount::id);
        if (found != model_->rows().end()) {
            // Copied because the actions fire later, when a reload may have replaced the rows and
            // left the iterator dangling.
            const auto account = *found;
            auto* inspect = menu->addAction(text("SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL") + QStringLiteral("…"));
            inspect->setObjectName(QStringLiteral("inspectAccount"));
            connect(inspect, &QAction::triggered, this, [this, account] { openInspection(account); });
            auto* statistics = menu->addAction(text("COMMON.SESSION_STATISTICS") + QStringLiteral("…"));
            statistics->setObjectName(QStringLiteral("accountStatistics"));
            connect(statistics, &QAction::triggered, this, [this, account] { openStatistics(account); });
            auto* copy = menu->addAction(text("SHARED.ACCOUNTS.ACTIONS.COPY_ID"));
            copy->setObjectName(QStringLiteral("copyID"));
            connect(copy, &QAction::triggered, this, [account] { QApplication::clipboard()->setText(qt(account.id)); });
            auto* reset = menu->addAction(text("LOGIN.SEND_RESET_LINK"));
            reset->setObjectName(QStringLiteral("sendResetLink"));
            // A reset link needs an address to go to, and it is offered only for an enabled
            // account that is not anonymous.
            reset->setEnabled(!account.email.empty() && !account.anonymous && account.enabled);
            connect(reset, &QAction::triggered, this, [this, account] { sendResetLink(account); });
            menu->addSeparator();
        }
    }
    const auto chosen = selectedAccounts(ids);
    auto* roles = menu->addMenu(text("SHARED.ACCOUNTS.ACTIONS.PERMISSIONS"));
    roles->setObjectName(QStringLiteral("rolesMenu"));
    const auto translate = [this](std::string_view key) { return l10n_.text(key); };
    for (const auto& role : roles_) {
        auto* entry = roles->addAction(plainMenuTitle(qt(adminRoleName(role.id, roles_, translate))));
        entry->setData(qt(role.id));
        // The role's id is copied, since role refers into roles_, which may be replaced before the
        // entry is chosen.
        connect(entry, &QAction::triggered, this, [this, ids, id = role.id] { apply(ids, "role", id); });
    }
    // One account whose role is not among roles_ closes the submenu for the whole choice, so an
    // unlisted role cannot be overwritten from here.
    roles->setEnabled(std::ranges::all_of(chosen, [this](const AdminAccount& account) {
        return std::ranges::find(roles_, account.roleID, &AdminRole::id) != roles_.end();
    }));
    auto* status = menu->addMenu(text("SHARED.ACCOUNTS.ACTIONS.LOGIN_STATUS"));
    status->setObjectName(QStringLiteral("loginStatusMenu"));
    connect(status->addAction(text("SHARED.ACCOUNTS.ACTIONS.SET_ACTIVE")), &QAction::triggered, this,
            [this, ids] { apply(ids, "enabled", "Yes"); });
    connect(status->addAction(text("SHARED.ACCOUNTS.ACTIONS.SET_INACTIVE")), &QAction::triggered, this,
            [this, ids] { apply(ids, "enabled", "No"); });
    auto* mode = menu->addMenu(text("ADMIN.CHANGE_INTERFACE_MODE"));
    mode->setObjectName(QStringLiteral("interfaceModeMenu"));
    connect(mode->addAction(text("ADMIN.INTERFACE_MODE_BASIC")), &QAction::triggered, this,
            [this, ids] { apply(ids, "interfaceMode", "basic"); });
    connect(mode->addAction(text("ADMIN.INTERFACE_MODE_ADVANCED")), &QAction::triggered, this,
            [this, ids] { apply(ids, "interfaceMode", "advanced"); });
    menu->addSeparator();
    auto* remove = menu->addAction(symbolIcon("trash"), text("SHARED.ACCOUNTS.ACTIONS.DELETE_ACCOUNT"));
    remove->setObjectName(QStringLiteral("deleteAccounts"));
    // The console's own uid among the ids disables deletion, also when other accounts are chosen
    // with it.
    remove->setEnabled(admin_ && !ids.contains(admin_->uid()));
    connect(remove, &QAction::triggered, this, [this, ids] { askDelete(ids); });
    return menu;
}

// The ids are resolved only now, so accounts that have left the rows since the menu or question
// opened are skipped. If none is left, nothing is sent and nothing is reloaded.
void AdminAccountsTable::apply(const std::set<std::string>& ids, const std::string& kind, const std::string& value)
{
    auto chosen = selectedAccounts(ids);
    if (chosen.empty() || !admin_) return;
    // A change that finds the console busy is dropped; the rows are reloaded all the same.
    admin_->performOnMainThread(
        [guard = QPointer<AdminAccounts>(accounts_), chosen = std::move(chosen), kind, value](auto finished) {
            // finished is called even when the loader is gone, so the operation still reports an
            // end instead of staying open.
            if (!guard) return finished({});
            guard->updateAccounts(chosen, kind, value, std::move(finished));
        },
        [guard = QPointer<AdminAccountsTable>(this)](bool) {
            if (guard) guard->refresh();
        });
}

void AdminAccountsTable::sendResetLink(const AdminAccount& account)
{
    admin_->sendPasswordReset(account, {}, [this](std::string_view key) { return l10n_.text(key); });
}

NativeAccountStatisticsView* AdminAccountsTable::statisticsSheet() const { return statisticsSheet_; }

AccountExportSheet* AdminAccountsTable::exportSheet() const { return exportSheet_; }

NativeAccountInspectionView* AdminAccountsTable::inspectionSheet() const { return inspectionSheet_; }

// One inspection is shown at a time: a sheet still open is deleted and replaced. open returns at
// once, and the sheet deletes itself when closed.
void AdminAccountsTable::openInspection(const AdminAccount& account)
{
    if (!admin_) return;
    if (inspectionSheet_) inspectionSheet_->deleteLater();
    inspectionSheet_ = new NativeAccountInspectionView(*admin_, account, std::nullopt, l10n_, this);
    inspectionSheet_->setAttribute(Qt::WA_DeleteOnClose);
    inspectionSheet_->setFileServiceFactory(fileServices_);
    inspectionSheet_->open();
}

void AdminAccountsTable::openExport()
{
    if (!admin_) return;
    if (exportSheet_) exportSheet_->deleteLater();
    // For the model alone: the sheet loads and ticks the accounts itself, not the table's selection.
    exportSheet_ = new AccountExportSheet(*admin_, l10n_, fileServices_, this);
    exportSheet_->setAttribute(Qt::WA_DeleteOnClose);
    exportSheet_->open();
}

void AdminAccountsTable::openStatistics(std::optional<AdminAccount> account)
{
    if (!admin_) return;
    if (statisticsSheet_) statisticsSheet_->deleteLater();
    // No account means the statistics of all of them; the handler below clears the flag when this
    // sheet closes.
    allStatistics_ = !account;
    statisticsSheet_ = new NativeAccountStatisticsView(*admin_, std::move(account), l10n_, this);
    statisticsSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Only the sheet now shown resets the flag: one replaced a moment ago may still finish.
    connect(statisticsSheet_, &QDialog::finished, this, [this, sheet = QPointer<NativeAccountStatisticsView>(statisticsSheet_)] {
        if (sheet == statisticsSheet_) allStatistics_ = false;
    });
    statisticsSheet_->open();
}

void AdminAccountsTable::askDelete(const std::set<std::string>& ids)
{
    // Stored before anything else, because deleteMessage counts from it when the text is set
    // below.
    pendingDelete_ = ids;
    if (!confirmation_) {
        confirmation_ = new QMessageBox(QMessageBox::Warning, text("SHARED.ACCOUNTS.DIALOGS.DELETE_TITLE"), QString(),
                                        QMessageBox::Cancel, this);
        confirmation_->setObjectName(QStringLiteral("accountsDeleteConfirmation"));
        auto* confirm = confirmation_->addButton(text("SHARED.ACCOUNTS.ACTIONS.DELETE_ACCOUNT"), QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("confirmDelete"));
        confirmation_->button(QMessageBox::Cancel)->setText(text("COMMON.CANCEL"));
        connect(confirmation_, &QMessageBox::finished, this, [this, confirm] {
            // The ids are taken out and the pending question is cleared whichever way the box
            // closes, so a cancelled deletion leaves nothing behind. Only the confirm button leads
            // on to apply.
            const auto ids = pendingDelete_.value_or(std::set<std::string>{});
            pendingDelete_.reset();
            if (confirmation_->clickedButton() == confirm) apply(ids, "delete", "");
        });
    }
    confirmation_->setText(deleteMessage());
    confirmation_->open();
}

// The file services are set after construction, which is early enough: only opening an inspection
// or export sheet reads them.
void registerAccounts(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::accounts, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        auto* table = new AdminAccountsTable(in.workspace, in.l10n, parent);
        table->setFileServiceFactory(consoleFileServices(in));
        return table;
    });
}

} // namespace Korvane::Admin
