// How the local projects page lays out its table and opens, edits and deletes projects.

#include "Korvane/Projects/ProjectsScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/ProjectDetailView.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextToolButton.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane {
namespace {

QTableWidgetItem* cell(const QString& text, bool secondary, const QWidget* palette)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (secondary) item->setForeground(palette->palette().color(QPalette::PlaceholderText));
    return item;
}

} // namespace

ProjectsScreen::ProjectsScreen(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("projectsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    listPage_ = new QWidget(pages_);
    auto* list = new QVBoxLayout(listPage_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 12, 8);
    auto* title = new QLabel(listPage_);
    NativeNavigationTitle{"DESKTOP_FOLDERS.TITLE", "Projects"}.apply(*listPage_, title, l10n_);
    title->setObjectName(QStringLiteral("projectsTitle"));
    auto titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    newChat_ = textToolButton("square.and.pencil", qt(l10n_.text("DESKTOP_FOLDERS.NEW_CHAT")), listPage_);
    newChat_->setObjectName(QStringLiteral("projectsNewChat"));
    connect(newChat_, &QToolButton::clicked, this, [this] {
        if (const auto* project = projectWithId(selection_)) startChat(*project);
    });
    edit_ = textToolButton("pencil", qt(l10n_.text("DESKTOP_FOLDERS.EDIT")), listPage_);
    edit_->setObjectName(QStringLiteral("projectsEdit"));
    connect(edit_, &QToolButton::clicked, this, [this] {
        if (const auto* project = projectWithId(selection_)) edit(*project);
    });
    delete_ = textToolButton("trash", qt(l10n_.text("DESKTOP_FOLDERS.DELETE")), listPage_);
    delete_->setObjectName(QStringLiteral("projectsDelete"));
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (const auto* project = projectWithId(selection_)) remove(*project);
    });
    new_ = textToolButton("plus", qt(l10n_.text("DESKTOP_FOLDERS.NEW")), listPage_);
    new_->setObjectName(QStringLiteral("projectsNew"));
    new_->setToolTip(new_->text() + QStringLiteral(" (Ctrl+Alt+N)"));
    connect(new_, &QToolButton::clicked, this, &ProjectsScreen::create);
    for (auto* button : {newChat_, edit_, delete_, new_}) top->addWidget(button);
    list->addLayout(top);
    // Ctrl+Alt+N: Ctrl+N alone belongs to the window's new chat.
    auto* shortcut = new QAction(this);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QAction::triggered, this, &ProjectsScreen::create);
    addAction(shortcut);

    empty_ = new QWidget(listPage_);
    empty_->setObjectName(QStringLiteral("projectsEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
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
    connect(emptyNew, &QPushButton::clicked, this, &ProjectsScreen::create);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(emptyNew, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    list->addWidget(empty_, 1);

    filled_ = new QWidget(listPage_);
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
    table_->setHorizontalHeaderLabels({qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.NAME")), qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY")),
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
    header->setMinimumSectionSize(*std::ranges::min_element(minimumWidths));
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
        if (column >= 0 && column < static_cast<int>(minimumWidths.size()) && width < minimumWidths[static_cast<std::size_t>(column)])
            header->resizeSection(column, minimumWidths[static_cast<std::size_t>(column)]);
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = table_->selectionModel()->selectedRows();
        const auto* project = rows.isEmpty() ? nullptr : projectAtRow(rows.front().row());
        selection_ = project ? std::optional(project->id) : std::nullopt;
        refreshButtons();
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const auto* project = projectAtRow(row)) open(*project);
    });
    connect(table_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto* found = projectAtRow(table_->rowAt(at.y()));
        if (!found) return;
        const auto project = *found;
        QMenu menu(table_);
        menu.addAction(qt(l10n_.text("COMMON.OPEN")), this, [this, project] { open(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.NEW_CHAT")), this, [this, project] { startChat(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.EDIT")) + QStringLiteral("…"), this, [this, project] { edit(project); });
        menu.addAction(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), this, [this, project] {
            if (services_.reveal) services_.reveal(project.folders);
        });
        menu.addSeparator();
        menu.addAction(qt(l10n_.text("DESKTOP_FOLDERS.DELETE")) + QStringLiteral("…"), this, [this, project] { remove(project); });
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    auto* deleteKey = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        if (const auto* project = projectWithId(selection_)) remove(*project);
    });
    filled->addWidget(table_, 1);
    list->addWidget(filled_, 1);
    pages_->addWidget(listPage_);

    if (services_.workspace) connect(services_.workspace, &WorkspaceModel::projectsChanged, this, &ProjectsScreen::refreshTable);
    refreshTable();
}

void ProjectsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (services_.workspace) services_.workspace->reloadProjects();
    if (services_.runtime) services_.runtime->reloadRoots();
}

const DesktopAgent::DesktopProject* ProjectsScreen::projectWithId(const std::optional<std::string>& id) const
{
    if (!id || !services_.workspace) return nullptr;
    const auto& projects = services_.workspace->projects();
    const auto found = std::ranges::find(projects, *id, &DesktopAgent::DesktopProject::id);
    return found == projects.end() ? nullptr : &*found;
}

const DesktopAgent::DesktopProject* ProjectsScreen::projectAtRow(int row) const
{
    if (row < 0 || row >= table_->rowCount()) return nullptr;
    const auto* item = table_->item(row, 0);
    return item ? projectWithId(item->data(Qt::UserRole).toString().toStdString()) : nullptr;
}

void ProjectsScreen::refreshTable()
{
    const auto projects = services_.workspace ? services_.workspace->projects() : std::vector<DesktopAgent::DesktopProject>{};
    empty_->setVisible(projects.empty());
    filled_->setVisible(!projects.empty());
    const QSignalBlocker block(table_);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(projects.size()));
    const QLocale locale;
    for (int row = 0; row < static_cast<int>(projects.size()); ++row) {
        const auto& project = projects[row];
        auto* name = cell(qt(project.name), false, table_);
        name->setIcon(symbolIcon("folder"));
        name->setData(Qt::UserRole, qt(project.id));
        table_->setItem(row, 0, name);
        auto* primary = cell(qt(folderDisplayName(project.primaryFolder)), true, table_);
        if (!project.primaryFolder.empty()) primary->setIcon(symbolIcon("folder"));
        primary->setToolTip(qt(project.primaryFolder));
        table_->setItem(row, 1, primary);
        table_->setItem(row, 2, cell(qt(l10n_.countText("DESKTOP_PROJECTS.FOLDER_COUNT", static_cast<std::int64_t>(project.folders.size()))), true, table_));
        table_->setItem(row, 3, cell(qt(l10n_.countText("DESKTOP_PROJECTS.CHAT_COUNT", static_cast<std::int64_t>(project.chatIds.size()))), true, table_));
        const auto updated = QDateTime::fromMSecsSinceEpoch(project.updatedAt);
        table_->setItem(row, 4, cell(locale.toString(updated, QStringLiteral("d MMM yy ")) + locale.toString(updated.time(), QLocale::ShortFormat), true, table_));
        if (selection_ == project.id) table_->selectRow(row);
    }
    refreshButtons();
}

void ProjectsScreen::refreshButtons()
{
    const bool selected = projectWithId(selection_) != nullptr;
    newChat_->setEnabled(selected);
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void ProjectsScreen::open(const DesktopAgent::DesktopProject& project)
{
    selection_ = project.id;
    refreshTable();
    if (detail_) {
        pages_->removeWidget(detail_);
        detail_->deleteLater();
    }
    ProjectDetailView::Services services;
    services.workspace = services_.workspace;
    services.runtime = services_.runtime;
    if (services_.workspace) services.chats = ProjectChatsModel::over(*services_.workspace, services_.databases);
    services.chooseFolder = services_.chooseFolder;
    services.reveal = services_.reveal;
    services.edit = [this](const DesktopAgent::DesktopProject& shown) { edit(shown); };
    services.remove = [this](const DesktopAgent::DesktopProject& shown) { remove(shown); };
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    back_ = textToolButton("chevron.backward", qt(l10n_.text("DESKTOP_FOLDERS.TITLE")), page);
    back_->setObjectName(QStringLiteral("projectsBack"));
    connect(back_, &QToolButton::clicked, this, &ProjectsScreen::showList);
    layout->addWidget(back_, 0, Qt::AlignLeading);
    detail_ = new ProjectDetailView(project.id, std::move(services), l10n_, page);
    layout->addWidget(detail_, 1);
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
}

void ProjectsScreen::showList()
{
    if (auto* page = pages_->currentWidget(); page && page != listPage_) {
        pages_->removeWidget(page);
        page->deleteLater();
    }
    detail_ = nullptr;
    pages_->setCurrentWidget(listPage_);
}

void ProjectsScreen::edit(const DesktopAgent::DesktopProject& project)
{
    openEditor(ProjectEditorRequest::edit(project));
}

void ProjectsScreen::create()
{
    openEditor(ProjectEditorRequest::create());
}

void ProjectsScreen::openEditor(ProjectEditorRequest request)
{
    if (editor_) return;
    const bool creating = !request.project;
    ProjectEditorSheet::Services services{services_.workspace, services_.runtime, services_.chooseFolders, services_.reveal};
    editor_ = new ProjectEditorSheet(std::move(request), std::move(services), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &ProjectEditorSheet::saved, this, [this, creating](const DesktopAgent::DesktopProject& project) {
        if (services_.workspace) services_.workspace->reloadProjects();
        // A new project opens at once; an edited one leaves the page where it was.
        if (creating)
            if (const auto* stored = projectWithId(project.id)) open(*stored);
    });
    editor_->open();
}

void ProjectsScreen::remove(const DesktopAgent::DesktopProject& project)
{
    confirmDelete(project);
}

void ProjectsScreen::confirmDelete(const DesktopAgent::DesktopProject& project)
{
    if (confirmation_) return;
    const auto heading = qt(l10n_.text("DESKTOP_FOLDERS.DELETE_CONFIRM_TITLE"));
    // The title stands in the box too: a window title alone is not shown by every window manager.
    confirmation_ = new QMessageBox(QMessageBox::Warning, heading, heading, QMessageBox::NoButton, this);
    confirmation_->setInformativeText(qt(l10n_.text("DESKTOP_FOLDERS.DELETE_CONFIRM_MESSAGE", {{"name", project.name}})));
    confirmation_->setObjectName(QStringLiteral("projectsDeleteConfirmation"));
    auto* destroy = confirmation_->addButton(qt(l10n_.text("DESKTOP_FOLDERS.DELETE")), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("projectsConfirmDelete"));
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(destroy, &QPushButton::clicked, this, [this, id = project.id] {
        const auto store = services_.runtime ? services_.runtime->store() : nullptr;
        const auto& context = services_.workspace->context();
        const DesktopAgent::AccountScope scope{context.uid, context.tenant.tenant, "production"};
        // A project already gone counts as deleted.
        const auto deleted = store ? DesktopAgent::LocalProjects(store).deleteProject(id, scope)
                                   : DesktopAgent::StoreResult<bool>(std::unexpected(DesktopAgent::ProjectError{}));
        if (!deleted) {
            alert_ = new QMessageBox(QMessageBox::Critical, qt(l10n_.text("COMMON.ERROR")), qt(l10n_.text("DESKTOP_PROJECTS.ERRORS.SAVE")),
                                     QMessageBox::NoButton, this);
            alert_->setObjectName(QStringLiteral("projectsErrorAlert"));
            alert_->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole);
            alert_->setAttribute(Qt::WA_DeleteOnClose);
            alert_->open();
            return;
        }
        if (detail_ && detail_->projectId() == id) showList();
        if (selection_ == id) selection_.reset();
        services_.workspace->reloadProjects();
    });
    confirmation_->open();
}

void ProjectsScreen::startChat(const DesktopAgent::DesktopProject& project)
{
    auto* workspace = services_.workspace;
    if (!workspace) return;
    workspace->setPlace(ChatPlace::project(project.id));
    workspace->setCloudProject(std::nullopt);
    workspace->setDestination({Destination::Kind::start, {}});
    workspace->setPendingCommand(WorkspaceCommand::focusComposer());
}

} // namespace Korvane
