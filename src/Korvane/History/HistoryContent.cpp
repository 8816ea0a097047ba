// The history place's content: its top and status bars, the filter bar placed, the table's title badges, and opening or starting chats.

#include "Korvane/History/HistoryContent.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/History/CloudProjectMenu.h"
#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryFilterBar.h"
#include "Korvane/History/HistoryTableModel.h"
#include "Korvane/History/HistoryStatusBar.h"
#include "Korvane/History/PlaceCell.h"
#include "Korvane/History/TitleCell.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QDir>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Lays out the history place and keeps its bars, table and empty state in step with the history
// model. Clicks, keys and typed text go to the model or the workspace, and the model's signals
// come back to the refresh methods, which redraw from its current state. refreshRows is the broad
// one: it reloads the table and then runs the narrower refreshes for filters, status and actions.
// The selection travels both ways between table and model, with a flag that stops it from echoing.
// Construction builds and connects the widgets before the first refresh.
constexpr std::array columnWidths{320, 120, 110, 110, 80, 125, 80};

} // namespace

HistoryContent::HistoryContent(HistoryModel& model, const HistoryScreen::Services& services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(services), l10n_(l10n), model_(&model)
{
    setObjectName(QStringLiteral("historyContent"));
    // The row menu offers the cloud projects; it never loads them itself.
    if (services_.workspace && !services_.workspace->offlineMode()) services_.workspace->cloudProjects().loadIfNeeded();
    tableModel_ = new HistoryTableModel(*model_, l10n_, this);

    // Constructing the layout on this widget installs it, and buildTop and buildFilterBar rely on
    // that because they append through layout(). The order of the calls is the order on screen:
    // toolbar, filters, line, table or empty state, line, status bar.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTop();
    buildFilterBar();
    // A line under the filters and one over the status, whichever of the table and the empty state shows.
    const auto divider = [this](const char* name) {
        auto* line = new QFrame(this);
        line->setObjectName(QString::fromLatin1(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    layout->addWidget(divider("historyFilterDivider"));

    stack_ = new QStackedWidget(this);
    table_ = new QTableView(stack_);
    table_->setObjectName(QStringLiteral("historyTable"));
    // The model goes in before the header is set up, since the resize modes below address single
    // columns and those exist only once a model supplies them. It also gives the view the
    // selection model that is connected further down.
    table_->setModel(tableModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    // The width list is indexed by column, so it needs at least as many entries as the table model
    // has columns; a column added there needs a width here.
    for (int column = 0; column < HistoryTableModel::columns; ++column)
        table_->setColumnWidth(column, columnWidths[static_cast<std::size_t>(column)]);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The other columns at least as wide as their titles (with the sort mark) and texts need.
    for (int column = 1; column < HistoryTableModel::columns; ++column)
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Set before sorting is switched on, because switching it on sorts at once by the indicated
    // column. The first order is therefore column 5, descending.
    table_->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
    table_->setSortingEnabled(true);
    // A view does not take ownership of its delegates; the table as parent is what deletes them.
    table_->setItemDelegateForColumn(0, new TitleCell(table_));
    table_->setItemDelegateForColumn(1, new PlaceCell(table_));
    // Lets eventFilter see the table's key presses before the table handles them.
    table_->installEventFilter(this);
    // Added first and so page 0, with the empty state as page 1. refreshRows switches by these
    // numbers.
    stack_->addWidget(table_);

    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(empty);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyTitle_ = new QLabel(empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    auto titleFont = emptyTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    emptyTitle_->setFont(titleFont);
    emptyMessage_ = new QLabel(empty);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setForegroundRole(QPalette::PlaceholderText);
    emptyAction_ = new QPushButton(empty);
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyMessage_);
    emptyLayout->addWidget(emptyAction_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty);
    layout->addWidget(stack_, 1);
    layout->addWidget(divider("historyStatusDivider"));
    statusBar_ = new HistoryStatusBar(*model_, l10n_, this);
    layout->addWidget(statusBar_);

    // The double-click acts on the selection it leaves: one chat opens, several open nothing.
    connect(table_, &QTableView::doubleClicked, this, [this] {
        if (model_->selection().size() == 1) openChat(*model_->selection().begin());
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &HistoryContent::showContextMenu);
    // The connection belongs to the current selection model. Setting another model on the table
    // would replace that object and leave this handler unconnected.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set while syncSelectionToTable copies the model's selection into the table. Without this
        // return, the copy would be written back, and chats selected in the model but not among
        // the rows would drop out of the selection.
        if (syncing_) return;
        std::set<std::string> ids;
        // selectedRows gives one index for each selected row, so a chat is named once and not once
        // per column. Identifiers are taken rather than row numbers, since rows move when the
        // table is sorted or filtered.
        for (const auto& index : table_->selectionModel()->selectedRows()) ids.insert(index.data(HistoryTableModel::idRole).toString().toStdString());
        model_->setSelection(std::move(ids));
    });
    // The button clears the filters where they hid every chat, else it starts a chat.
    connect(emptyAction_, &QPushButton::clicked, this, [this] {
        if (model_->hasActiveFilters()) model_->clearFilters();
        else startChat();
    });

    connect(model_, &HistoryModel::rowsChanged, this, &HistoryContent::refreshRows);
    // A changed selection leaves the rows as they are, so the table is not reloaded; only the
    // highlight, the status and the buttons follow.
    connect(model_, &HistoryModel::selectionChanged, this, [this] {
        syncSelectionToTable();
        refreshStatus();
        refreshActions();
    });
    connect(model_, &HistoryModel::busyChanged, this, [this] {
        refreshStatus();
        refreshActions();
    });
    connect(model_, &HistoryModel::usageChanged, this, &HistoryContent::refreshStatus);
    connect(model_, &HistoryModel::noticeChanged, this, &HistoryContent::refreshStatus);
    connect(model_, &HistoryModel::errorChanged, this, &HistoryContent::showError);
    connect(&services_.workspace->chats(), &ChatListStore::loadedChanged, this, &HistoryContent::refreshStatus);
    // Both are needed in a new language: refreshTexts covers the fixed labels, refreshRows those
    // that depend on state, such as the archived count, the empty state and the archive button's
    // tip.
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        refreshRows();
    });

    // Signals report later changes only, so the first fill is done by hand, after every widget the
    // refreshes touch has been made.
    refreshTexts();
    refreshRows();
}

HistoryContent::~HistoryContent() = default;

// Returning true keeps the key from the table. Delete and Backspace act on any non-empty
// selection, Return and Enter only on exactly one chat; in the other cases the key goes on to the
// table's usual handling.
bool HistoryContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !model_->selection().empty()) {
            startDelete(model_->selection());
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && model_->selection().size() == 1) {
            openChat(*model_->selection().begin());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the title, the scope picker, the action buttons and the search field, and appends them to
// the widget's layout. Most texts, the button states and the two menus are left blank here and
// filled by the refresh methods.
void HistoryContent::buildTop()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("historyToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 6);
    row->setSpacing(8);
    title_ = new QLabel(bar);
    auto font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title_->setFont(font);
    row->addWidget(title_);
    row->addStretch(1);

    // The two scopes are one picker, named for assistive tools only.
    scopePicker_ = new QWidget(bar);
    scopePicker_->setObjectName(QStringLiteral("historyViewMode"));
    auto* picker = new QHBoxLayout(scopePicker_);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(0);
    activeScope_ = new QToolButton(scopePicker_);
    archivedScope_ = new QToolButton(scopePicker_);
    // A button group is exclusive by default, so checking one scope unchecks the other.
    auto* scopes = new QButtonGroup(bar);
    for (auto* button : {activeScope_, archivedScope_}) {
        button->setCheckable(true);
        button->setAutoRaise(false);
        scopes->addButton(button);
        picker->addWidget(button);
    }
    row->addWidget(scopePicker_);
    activeScope_->setChecked(true);
    // `clicked` does not fire on setChecked, so refreshFilterBar can set the buttons from the
    // model without changing the scope again.
    connect(activeScope_, &QToolButton::clicked, this, [this] { model_->setScope(HistoryModel::Scope::active); });
    connect(archivedScope_, &QToolButton::clicked, this, [this] { model_->setScope(HistoryModel::Scope::archived); });
    row->addStretch(1);

    // Captures the local bar and row by reference, so it may be used only inside this method. The
    // calls add the buttons from left to right.
    auto makeButton = [&](const char* name, const char* symbol) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        row->addWidget(button);
        return button;
    };
    archiveButton_ = makeButton("historyArchive", "archivebox");
    moveButton_ = makeButton("historyMove", "folder");
    // A press opens the menu at once, so the button has no click handler; refreshActions supplies
    // the menu.
    moveButton_->setPopupMode(QToolButton::InstantPopup);
    exportButton_ = makeButton("historyExport", "square.and.arrow.up");
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    deleteButton_ = makeButton("historyDelete", "trash");
    connect(archiveButton_, &QToolButton::clicked, this, [this] {
        const auto chats = selectedChats();
        // One chat that is not archived makes the click archive the whole selection: two archived
        // and one active give true, three archived give false and restore them. The empty check is
        // needed because all_of is true for an empty list.
        const bool allArchived = !chats.empty() && std::ranges::all_of(chats, &ChatSummary::archived);
        model_->setArchived(model_->selection(), !allArchived);
    });
    connect(deleteButton_, &QToolButton::clicked, this, [this] { startDelete(model_->selection()); });

    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    row->addWidget(search_);
    // Runs at each change of the text, the clear button included, so the model searches while the
    // user types.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
    layout()->addWidget(bar);
}

// Appends to the same layout as buildTop and so has to be called after it to stand below the
// toolbar.
void HistoryContent::buildFilterBar()
{
    filterBar_ = new HistoryFilterBar(*model_, *services_.workspace, l10n_, this);
    layout()->addWidget(filterBar_);
}

// Sets the texts that do not depend on the chats or the selection. The archived label, the scope
// tips and the archive tip are written by refreshFilterBar and refreshActions, so a change of
// language needs those as well.
void HistoryContent::refreshTexts()
{
    title_->setText(qt(l10n_.text("SHARED.NAVIGATION.HISTORY")));
    search_->setPlaceholderText(qt(l10n_.text("HISTORY.SEARCH_HISTORY")));
    activeScope_->setText(qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.SHOW_ACTIVE")));
    scopePicker_->setAccessibleName(qt(l10n_.text("HISTORY.VIEW_MODE.ARIA_LABEL")));
    moveButton_->setToolTip(qt(l10n_.text("DESKTOP_FOLDERS.MOVE")));
    exportButton_->setToolTip(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.EXPORT_CHAT")));
    deleteButton_->setToolTip(qt(l10n_.text("HISTORY.MULTI_SELECT.DELETE_SELECTED_TOOLTIP")));
    filterBar_->refreshTexts();
    statusBar_->refreshTexts();
    table_->setAccessibleName(qt(l10n_.text("SHARED.NAVIGATION.HISTORY")));
    // Emits the table model's own signal for the whole range of columns, which makes the header
    // ask for its titles again. The rows are untouched.
    tableModel_->headerDataChanged(Qt::Horizontal, 0, HistoryTableModel::columns - 1);
}

void HistoryContent::refreshRows()
{
    // Names are asked for when the chats' assistants change, not on every change of the list.
    std::string assistants;
    for (const auto& chat : model_->allChats()) assistants += chat.assistentId;
    // The key is the chats' assistant identifiers strung together in list order, so "a1" and "b2"
    // give "a1b2". It is stored before the names are asked for; a refresh that arrives meanwhile
    // then finds it equal and does not ask twice.
    if (assistants != assistantKey_) {
        assistantKey_ = std::move(assistants);
        model_->loadAssistantNames();
    }
    // The reload comes first because the selection is matched against the table model's rows, and
    // the status counts them.
    tableModel_->reload();
    syncSelectionToTable();
    // No rows before the store has loaded is not yet an empty history, so the table page stays
    // until then.
    const bool empty = tableModel_->rows().empty() && model_->store().loaded();
    stack_->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        const bool searching = !model_->search().empty();
        const bool filtered = model_->hasActiveFilters();
        const char* symbol = "magnifyingglass";
        // The defaults serve a search that found nothing and offer no button. An unfiltered
        // archive without chats says so, without message or button; an unfiltered active list
        // offers to start a chat. With filters on, alone or with a search, the button clears them.
        std::string title = "HISTORY.NO_RESULTS.TITLE", message = "HISTORY.NO_RESULTS.MESSAGE", action;
        if (model_->scope() == HistoryModel::Scope::archived && !searching && !filtered) {
            symbol = "archivebox";
            title = "DESKTOP_PROJECTS.HISTORY.NO_ARCHIVED";
            message.clear();
        } else if (!searching && !filtered) {
            symbol = "clock.arrow.circlepath";
            title = "HISTORY.NO_CHATS.TITLE";
            message = "HISTORY.NO_CHATS.MESSAGE";
            action = "HISTORY.NO_CHATS.START_CHAT";
        } else if (filtered) {
            action = "COMMON.CLEAR_FILTER";
        }
        showSymbol(emptyIcon_, symbol, 48);
        emptyTitle_->setText(qt(l10n_.text(title)));
        emptyMessage_->setText(message.empty() ? QString() : qt(l10n_.text(message)));
        emptyMessage_->setVisible(!message.empty());
        emptyAction_->setText(action.empty() ? QString() : qt(l10n_.text(action)));
        // The button shows only for the two actions its click handler knows, and that handler
        // tests the same filters, so its text and its effect agree.
        emptyAction_->setVisible(!action.empty());
        // Starting a chat is the place's prominent action; clearing the filters a plain one.
        emptyAction_->setDefault(action == "HISTORY.NO_CHATS.START_CHAT");
    }
    refreshFilterBar();
    refreshStatus();
    refreshActions();
}

void HistoryContent::refreshFilterBar()
{
    filterBar_->refresh();

    const int archived = model_->archivedCount();
    auto archivedText = qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.ARCHIVED"));
    // The count appears only above zero: 3 adds " (3)" to the label, 0 leaves it bare.
    if (archived > 0) archivedText += QStringLiteral(" (%1)").arg(archived);
    archivedScope_->setText(archivedText);
    const bool showsArchived = model_->scope() == HistoryModel::Scope::archived;
    // In an exclusive group the checked button cannot be unchecked directly; that request is
    // ignored. It is the call with true that moves the check, whichever of the two lines it falls
    // on.
    archivedScope_->setChecked(showsArchived);
    activeScope_->setChecked(!showsArchived);
    // Both buttons carry the same tip, which names the switch to the scope not shown.
    const auto scopeTip = qt(l10n_.text(showsArchived ? "DESKTOP_PROJECTS.HISTORY.SHOW_ACTIVE_TOOLTIP" : "DESKTOP_PROJECTS.HISTORY.SHOW_ARCHIVED_TOOLTIP"));
    activeScope_->setToolTip(scopeTip);
    archivedScope_->setToolTip(scopeTip);
}

// Counts the rows the table holds, so after a change of the chats it has to run behind the table
// model's reload.
void HistoryContent::refreshStatus() { statusBar_->show(static_cast<int>(tableModel_->rows().size()), exporting_); }

std::vector<ChatSummary> HistoryContent::selectedChats() const
{
    return model_->chatsWithIDs(model_->selection());
}

// Works out the button states and builds both menus anew from the current selection. It has to run
// whenever the selection, the busy state or a running export changes, since nothing here updates
// by itself.
void HistoryContent::refreshActions()
{
    const auto chats = selectedChats();
    // The same rule as in the archive button's click handler. The two must change together, or the
    // icon and tip would promise the opposite of what the click does.
    const bool allArchived = !chats.empty() && std::ranges::all_of(chats, &ChatSummary::archived);
    const char* archiveKey = allArchived ? "DESKTOP_PROJECTS.HISTORY.RESTORE" : "DESKTOP_PROJECTS.HISTORY.ARCHIVE";
    archiveButton_->setIcon(symbolIcon(allArchived ? "arrow.uturn.backward.circle" : "archivebox"));
    archiveButton_->setToolTip(qt(l10n_.text(archiveKey)));
    archiveButton_->setEnabled(!chats.empty() && !model_->busy());
    deleteButton_->setEnabled(!chats.empty() && !model_->busy());

    const auto& projects = services_.workspace->projects();
    moveButton_->setEnabled(!chats.empty() && !projects.empty());
    // Parented to the button, yet setMenu does not take ownership, so each replaced menu has to be
    // deleted by hand or they would pile up for as long as the button lives.
    auto* moveMenu = new QMenu(moveButton_);
    // The handler copies the project's identifier but reads the selection when it is triggered, so
    // it moves the chats selected at that moment.
    for (const auto& project : projects)
        moveMenu->addAction(qt(project.name), this, [this, id = project.id] { model_->moveToProject(model_->selection(), id); });
    moveMenu->addSeparator();
    // No project as the target takes the chats out of their folder.
    moveMenu->addAction(qt(l10n_.text("DESKTOP_FOLDERS.NO_FOLDERS")), this, [this] { model_->moveToProject(model_->selection(), std::nullopt); });
    // Deleted later, not at once: this method can run as a result of an action in that very menu,
    // whose code is then still being carried out.
    if (auto* old = moveButton_->menu()) old->deleteLater();
    moveButton_->setMenu(moveMenu);

    // Export takes exactly one chat, which must not be an offline one, and waits for a running
    // export and for the workspace to be online. The size test comes first because front() needs
    // an element.
    exportButton_->setEnabled(chats.size() == 1 && !chats.front().offline && !exporting_ && !services_.workspace->offlineMode());
    auto* exportMenu = new QMenu(exportButton_);
    if (chats.size() == 1) addExportMenu(exportMenu, chats.front());
    if (auto* old = exportButton_->menu()) old->deleteLater();
    exportButton_->setMenu(exportMenu);
}

// Copies the model's selection into the table. Selected chats that have no row now, for instance
// because a filter hides them, are passed over here and stay selected in the model.
void HistoryContent::syncSelectionToTable()
{
    syncing_ = true;
    QItemSelection selection;
    const auto& ids = model_->selection();
    for (int row = 0; row < tableModel_->rowCount(); ++row)
        if (ids.contains(tableModel_->rows()[static_cast<std::size_t>(row)].chat.id))
            selection.select(tableModel_->index(row, 0), tableModel_->index(row, HistoryTableModel::columns - 1));
    // The rows are gathered first and applied in one step that also clears the old ones, so the
    // table never shows a half-built selection.
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Lowered only after the select call, because the change signal is delivered during that call.
    // Lowering it earlier would let the handler write the copy back to the model.
    syncing_ = false;
}

// An empty identifier is ignored, so the workspace is never sent to a chat without one.
void HistoryContent::openChat(const std::string& id)
{
    if (id.empty()) return;
    auto& workspace = *services_.workspace;
    workspace.setDestination(Destination::chat(id));
    workspace.tracker().dismiss(id);
}

void HistoryContent::startChat()
{
    auto& workspace = *services_.workspace;
    // Cleared before the destination changes, so whatever reacts to the start page already finds
    // no cloud project chosen.
    workspace.setCloudProject(std::nullopt);
    workspace.setDestination({Destination::Kind::start, {}});
    workspace.setPendingCommand(WorkspaceCommand::focusComposer());
}

void HistoryContent::showError()
{
    // One alert while an error is present: a later error takes its place, and an absent one closes it.
    const auto& error = model_->error();
    if (!error) {
        // Closing the box runs its finished handler, which clears the pointer; it needs no reset
        // here.
        if (errorBox_) errorBox_->close();
        return;
    }
    if (errorBox_) {
        errorBox_->setInformativeText(qt(*error));
        return;
    }
    auto* box = new QMessageBox(this);
    errorBox_ = box;
    box->setObjectName(QStringLiteral("historyError"));
    // The box deletes itself when closed, so the pointer to it must be cleared in the finished
    // handler below.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Critical);
    box->setText(qt(l10n_.text("COMMON.ERROR")));
    box->setInformativeText(qt(*error));
    box->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole);
    connect(box, &QDialog::finished, this, [this] {
        // The pointer is cleared before the error. Removing the error can bring showError back
        // through errorChanged, and it must then find no box to close a second time.
        errorBox_ = nullptr;
        model_->setError(std::nullopt);
    });
    // open() returns at once and blocks only this window, so the model's signals keep arriving and
    // a later error can replace the text.
    box->open();
}

} // namespace Korvane
