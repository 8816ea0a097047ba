// How the local projects' table page lays out its rows, toolbar and menus and hands choices back.

#include "Korvane/Projects/ProjectsList.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextToolButton.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane {
namespace {

// Builds a page that shows the workspace's projects in a table, or a panel in its place when there
// are none, and hands choices back through the callbacks in actions_ and reveal_. refresh() fills
// the rows at the end of construction and again whenever the workspace reports projectsChanged.
// The first cell of a row carries the project's id, which projectAtRow() and projectWithId() turn
// back into a project. selection_ is shared with the caller: the table's selection handler writes
// it, and refresh() goes the other way, from selection_ to the selected row. Starting a chat is
// the one choice carried out here, directly on the workspace.
QTableWidgetItem* cell(const QString& text, bool secondary, const QWidget* palette)
{
    auto* item = new QTableWidgetItem(text);
    // Setting the flags outright leaves out Qt::ItemIsEditable, which a new item has by default.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (secondary) item->setForeground(palette->palette().color(QPalette::PlaceholderText));
    return item;
}

} // namespace

ProjectsList::ProjectsList(WorkspaceModel* workspace, std::optional<std::string>& selection, Actions actions,
                           std::function<void(const std::vector<std::string>&)> reveal, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), selection_(selection), actions_(std::move(actions)),
      reveal_(std::move(reveal)), l10n_(l10n)
{
    setObjectName(QStringLiteral("projectsList"));
    auto* list = new QVBoxLayout(this);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 12, 8);
    auto* title = new QLabel(this);
    NativeNavigationTitle{"DESKTOP_FOLDERS.TITLE", "Projects"}.apply(*this, title, l10n_);
    title->setObjectName(QStringLiteral("projectsTitle"));
    auto titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    newChat_ = textToolButton("square.and.pencil", qt(l10n_.text("DESKTOP_FOLDERS.NEW_CHAT")), this);
    newChat_->setObjectName(QStringLiteral("projectsNewChat"));
    connect(newChat_, &QToolButton::clicked, this, [this] {
        // The project is looked up at the click, not when the button is made, so the button acts
        // on the selection and the list as they stand then.
        if (const auto* project = projectWithId(selection_)) startChat(*project);
    });
    edit_ = textToolButton("pencil", qt(l10n_.text("DESKTOP_FOLDERS.EDIT")), this);
    edit_->setObjectName(QStringLiteral("projectsEdit"));
    connect(edit_, &QToolButton::clicked, this, [this] {
        if (const auto* project = projectWithId(selection_)) actions_.edit(*project);
    });
    delete_ = textToolButton("trash", qt(l10n_.text("DESKTOP_FOLDERS.DELETE")), this);
    delete_->setObjectName(QStringLiteral("projectsDelete"));
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (const auto* project = projectWithId(selection_)) actions_.remove(*project);
    });
    new_ = textToolButton("plus", qt(l10n_.text("DESKTOP_FOLDERS.NEW")), this);
    new_->setObjectName(QStringLiteral("projectsNew"));
    new_->setToolTip(new_->text() + QStringLiteral(" (Ctrl+Alt+N)"));
    // Creating needs no selected project, so refreshButtons() leaves this button alone.
    connect(new_, &QToolButton::clicked, this, [this] { actions_.create(); });
    for (auto* button : {newChat_, edit_, delete_, new_})
        top->addWidget(button);
    list->addLayout(top);
    // Ctrl+Alt+N: Ctrl+N alone belongs to the window's new chat.
    auto* shortcut = new QAction(this);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    // The shortcut works while the keyboard focus is on this page or a widget inside it, and it
    // needs addAction() below to be tied to the page at all.
    shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QAction::triggered, this, [this] { actions_.create(); });
    addAction(shortcut);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("projectsEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    // This stretch and the one after the button share the spare height, which keeps the panel's
    // content vertically centred.
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty_);
    showSymbol(emptyIcon, "folder", 48);
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(qt(l10n_.text("DESKTOP_FOLDERS.EMPTY_TITLE")), empty_);
    auto emptyFont = emptyTitle->font();
    emptyFont.setBold(true);
    emptyTitle->setFont(emptyFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(qt(l10n_.text("DESKTOP_FOLDERS.EMPTY_MESSAGE")), empty_);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    auto* emptyNew = prominentButton(qt(l10n_.text("DESKTOP_FOLDERS.NEW")), empty_);
    emptyNew->setObjectName(QStringLiteral("projectsEmptyNew"));
    connect(emptyNew, &QPushButton::clicked, this, [this] { actions_.create(); });
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(emptyNew, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    // The empty panel and the filled one are both in the layout with the same stretch; refresh()
    // shows exactly one of them, and that one takes the whole height under the toolbar.
    list->addWidget(empty_, 1);

    filled_ = new QWidget(this);
    auto* filled = new QVBoxLayout(filled_);
    filled->setContentsMargins(0, 0, 0, 0);
    filled->setSpacing(0);
    auto* intro = new QLabel(qt(l10n_.text("DESKTOP_FOLDERS.INTRO")), filled_);
    intro->setObjectName(QStringLiteral("projectsIntro"));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    // The callout size: a little smaller than the table's rows.
    intro->setFont(calloutFont(intro->font()));
    intro->setContentsMargins(16, 10, 16, 10);
    filled->addWidget(intro);
    auto* line = new QFrame(filled_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    filled->addWidget(line);
    table_ = new QTableWidget(0, 5, filled_);
    table_->setObjectName(QStringLiteral("projectsTable"));
    table_->setAccessibleName(qt(l10n_.text("DESKTOP_FOLDERS.TITLE")));
    table_->setHorizontalHeaderLabels(
        {qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.NAME")), qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY")),
         qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.FOLDERS")), qt(l10n_.text("DESKTOP_SIDEBAR.TITLE")),
         qt(l10n_.text("HISTORY.CARD.LABELS.LAST_UPDATED"))});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->setFrameShape(QFrame::NoFrame);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (const auto& [column, width] : std::vector<std::pair<int, int>>{{0, 240}, {1, 200}, {2, 90}, {3, 90}, {4, 130}})
        table_->setColumnWidth(column, width);
    // Each column keeps its own minimum when the person narrows it.
    auto* header = table_->horizontalHeader();
    static constexpr std::array<int, 5> minimumWidths{160, 120, 70, 70, 90};
    // The header knows just one minimum for all its sections, so it gets the smallest of the five,
    // 70, and the handler below enforces the larger ones.
    header->setMinimumSectionSize(*std::ranges::min_element(minimumWidths));
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
        // Narrowing column 1 to 100 passes the header's limit of 70 but is under that column's
        // 120, so it is set back to 120. That emits sectionResized again, this time with 120,
        // which is no longer below the minimum, and the exchange ends.
        if (column >= 0 && column < static_cast<int>(minimumWidths.size()) &&
            width < minimumWidths[static_cast<std::size_t>(column)])
            header->resizeSection(column, minimumWidths[static_cast<std::size_t>(column)]);
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = table_->selectionModel()->selectedRows();
        // A cleared selection and a row whose project is no longer listed both give null here, and
        // both reset selection_ to none.
        const auto* project = rows.isEmpty() ? nullptr : projectAtRow(rows.front().row());
        selection_ = project ? std::optional(project->id) : std::nullopt;
        refreshButtons();
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const auto* project = projectAtRow(row)) actions_.open(*project);
    });
    connect(table_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // rowAt() gives -1 below the last row, which projectAtRow() turns into null, so a click on
        // the empty area opens no menu.
        const auto* found = projectAtRow(table_->rowAt(at.y()));
        if (!found) return;
        // The menu works on a copy: exec() runs its own event loop, in which the workspace's list
        // can change and leave a pointer into it dangling.
        const auto project = *found;
        QMenu menu(table_);
        menu.addAction(qt(l10n_.text("COMMON.OPEN")), this, [this, project] { actions_.open(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.NEW_CHAT")), this, [this, project] { startChat(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.EDIT")) + QStringLiteral("…"), this,
                       [this, project] { actions_.edit(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), this, [this, project] {
            if (reveal_) reveal_(project.folders);
        });
        menu.addSeparator();
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.DELETE")) + QStringLiteral("…"), this,
                       [this, project] { actions_.remove(project); });
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    // The Delete key counts only while the table itself has the focus, unlike Ctrl+Alt+N, which
    // works from the whole page. It goes to the same remove action as the toolbar and the menu.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        if (const auto* project = projectWithId(selection_)) actions_.remove(*project);
    });
    filled->addWidget(table_, 1);
    list->addWidget(filled_, 1);

    if (workspace_) connect(workspace_, &WorkspaceModel::projectsChanged, this, &ProjectsList::refresh);
    // The signal tells only of later changes, so the first fill is done by hand. It comes last
    // because refresh() uses the table, both panels and the toolbar buttons.
    refresh();
}

const DesktopAgent::DesktopProject* ProjectsList::projectWithId(const std::optional<std::string>& id) const
{
    // Null covers three cases alike: no id, no workspace and an id that is not listed. Callers
    // test just the pointer.
    if (!id || !workspace_) return nullptr;
    const auto& projects = workspace_->projects();
    const auto found = std::ranges::find(projects, *id, &DesktopAgent::DesktopProject::id);
    // The pointer leads into the workspace's own list, so it holds only until that list changes;
    // use it at once or copy the project.
    return found == projects.end() ? nullptr : &*found;
}

// Reads the id that refresh() stored in the row's first cell and looks it up in the workspace. A
// row outside the table, a missing cell or an id no longer listed gives null.
const DesktopAgent::DesktopProject* ProjectsList::projectAtRow(int row) const
{
    if (row < 0 || row >= table_->rowCount()) return nullptr;
    const auto* item = table_->item(row, 0);
    return item ? projectWithId(item->data(Qt::UserRole).toString().toStdString()) : nullptr;
}

void ProjectsList::refresh()
{
    // Without a workspace the list is empty, so the page shows the empty panel.
    const auto projects = workspace_ ? workspace_->projects() : std::vector<DesktopAgent::DesktopProject>{};
    empty_->setVisible(projects.empty());
    filled_->setVisible(!projects.empty());
    // Blocks the table's signals until the end of the method. Otherwise clearSelection() would run
    // the selection handler, which sees no rows and resets selection_; with project "a" selected,
    // the comparison further down would then match no row and the selection would be lost at each
    // refresh.
    const QSignalBlocker block(table_);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(projects.size()));
    const auto locale = QLocale().bcp47Name().toStdString();
    for (int row = 0; row < static_cast<int>(projects.size()); ++row) {
        const auto& project = projects[row];
        auto* name = cell(qt(project.name), false, table_);
        name->setIcon(symbolIcon("folder"));
        // The id projectAtRow() reads back. It has to be on the item in column 0, the only column
        // looked at there.
        name->setData(Qt::UserRole, qt(project.id));
        table_->setItem(row, 0, name);
        // The symbol stands also beside an empty folder name, as in every row.
        auto* primary = cell(qt(folderDisplayName(project.primaryFolder)), true, table_);
        primary->setIcon(symbolIcon("folder"));
        primary->setToolTip(qt(project.primaryFolder));
        table_->setItem(row, 1, primary);
        table_->setItem(row, 2,
                        cell(qt(l10n_.countText("DESKTOP_PROJECTS.FOLDER_COUNT",
                                                static_cast<std::int64_t>(project.folders.size()))),
                             true, table_));
        table_->setItem(
            row, 3,
            cell(qt(l10n_.countText("DESKTOP_PROJECTS.CHAT_COUNT", static_cast<std::int64_t>(project.chatIds.size()))),
                 true, table_));
        // The locale orders the day, short month, two-digit year, hour and minutes.
        const auto updated = localDateText(static_cast<double>(project.updatedAt), "yyMMMdjmm", locale);
        table_->setItem(row, 4, cell(qt(updated), true, table_));
        // An empty selection_ equals no id, so no row is selected then. An id that has left the
        // list matches nothing either, and it stays in selection_.
        if (selection_ == project.id) table_->selectRow(row);
    }
    // The blocked signals also keep the selection handler from updating the buttons, so it is done
    // here.
    refreshButtons();
}

void ProjectsList::refreshButtons()
{
    // Asks for a listed project rather than for a set selection_, so an id whose project is gone
    // disables the buttons too.
    const bool selected = projectWithId(selection_) != nullptr;
    newChat_->setEnabled(selected);
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void ProjectsList::startChat(const DesktopAgent::DesktopProject& project)
{
    if (!workspace_) return;
    // The place is set to the project and the cloud project cleared before the destination
    // changes, so what reacts to the move to the start page already finds both in the workspace.
    // The command to focus the composer follows once that page is the destination.
    workspace_->setPlace(ChatPlace::project(project.id));
    workspace_->setCloudProject(std::nullopt);
    workspace_->setDestination({Destination::Kind::start, {}});
    workspace_->setPendingCommand(WorkspaceCommand::focusComposer());
}

} // namespace Korvane
