// How a local project's page lays out its folders, instructions and chats and runs their actions.

#include "Korvane/Projects/ProjectDetailView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/DesktopProjectRules.h"
#include "Korvane/Projects/LinkChatsSheet.h"
#include "Korvane/Projects/ProjectChatRow.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/RowActions.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SmallControlSize.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextToolButton.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// As wide as the cloud projects' pages.
constexpr int readingWidth = 760;

} // namespace

// Shows one local project, found by its identifier, and keeps the page in step with the workspace.
// The constructor builds the widgets once; rebuild then fills in the name, folders and
// instructions, and refreshChats fills the chat list from the model. Changes come back as signals:
// those of the project list and the host's allowed roots lead to rebuild, those of the model and
// the run tracker to refreshChats. The model loads when the key kept in loadedKey_ changes, and
// again after an archive toggle. The project record is not stored but looked up through project(),
// and without one the not-found page shows.
ProjectDetailView::ProjectDetailView(std::string projectId, Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , projectId_(std::move(projectId))
    , services_(std::move(services))
    , l10n_(l10n)
    , model_(std::make_unique<ProjectChatsModel>(services_.chats))
{
    setObjectName(QStringLiteral("projectDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("projectDetailTitle"));
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    top->addWidget(title_, 1);
    toolbar_ = new QWidget(this);
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(0, 0, 0, 0);
    auto* reveal = textToolButton("folder", qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), toolbar_);
    reveal->setObjectName(QStringLiteral("projectReveal"));
    // The project is looked up at the click, so the action gets the record as it stands then. An
    // empty std::function throws when called, hence the second check here and in the two actions
    // below.
    connect(reveal, &QToolButton::clicked, this, [this] {
        if (const auto* shown = project(); shown && services_.reveal) services_.reveal(shown->folders);
    });
    auto* edit = textToolButton("pencil", qt(l10n_.text("DESKTOP_FOLDERS.EDIT")), toolbar_);
    edit->setObjectName(QStringLiteral("projectEdit"));
    connect(edit, &QToolButton::clicked, this, [this] {
        if (const auto* shown = project(); shown && services_.edit) services_.edit(*shown);
    });
    auto* remove = textToolButton("trash", qt(l10n_.text("DESKTOP_FOLDERS.DELETE")), toolbar_);
    remove->setObjectName(QStringLiteral("projectDelete"));
    connect(remove, &QToolButton::clicked, this, [this] {
        if (const auto* shown = project(); shown && services_.remove) services_.remove(*shown);
    });
    auto* newChat = textToolButton("square.and.pencil", qt(l10n_.text("DESKTOP_FOLDERS.NEW_CHAT")), toolbar_);
    newChat->setObjectName(QStringLiteral("projectNewChat"));
    connect(newChat, &QToolButton::clicked, this, &ProjectDetailView::startChatInProject);
    for (auto* button : {reveal, edit, remove, newChat}) tools->addWidget(button);
    top->addWidget(toolbar_);
    layout->addLayout(top);

    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);
    notFound_ = new QWidget(pages_);
    notFound_->setObjectName(QStringLiteral("projectNotFound"));
    auto* missing = new QVBoxLayout(notFound_);
    auto* missingIcon = new QLabel(notFound_);
    showSymbol(missingIcon, "shippingbox", 48);
    missingIcon->setAlignment(Qt::AlignCenter);
    auto* missingText = new QLabel(qt(l10n_.text("DESKTOP_FOLDERS.NOT_FOUND")), notFound_);
    missingText->setAlignment(Qt::AlignCenter);
    missing->addStretch(1);
    missing->addWidget(missingIcon);
    missing->addWidget(missingText);
    missing->addStretch(1);
    pages_->addWidget(notFound_);

    scroll_ = new QScrollArea(pages_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The sections keep a reading width in the middle of a wide window rather than stretching across it.
    auto* page = new QWidget(scroll_);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(page);
    body->setObjectName(QStringLiteral("projectSections"));
    body->setMaximumWidth(readingWidth);
    // Only the body has a stretch factor, so it takes the full width up to its maximum and the
    // spacers share the rest: in a page 1000 wide the body gets 760 and about 120 stay free on
    // each side.
    centred->addStretch(0);
    centred->addWidget(body, 1);
    centred->addStretch(0);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(10);
    sections->addWidget(sectionHeader(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.FOLDERS")), body));
    folders_ = new QVBoxLayout;
    folders_->setSpacing(6);
    sections->addLayout(folders_);

    instructionsSection_ = new QWidget(body);
    auto* instructions = new QVBoxLayout(instructionsSection_);
    instructions->setContentsMargins(0, 8, 0, 0);
    instructions->addWidget(sectionHeader(qt(l10n_.text("DESKTOP_FOLDERS.INSTRUCTIONS")), instructionsSection_));
    instructions_ = new QLabel(instructionsSection_);
    instructions_->setObjectName(QStringLiteral("projectInstructionsText"));
    instructions_->setWordWrap(true);
    // Instructions are the user's own text; as plain text, anything in them that looks like markup
    // is shown as typed.
    instructions_->setTextFormat(Qt::PlainText);
    instructions_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    instructions->addWidget(instructions_);
    sections->addWidget(instructionsSection_);

    auto* chatsHeader = new QHBoxLayout;
    chatsHeader->setContentsMargins(0, 8, 0, 0);
    chatsHeader->addWidget(sectionHeader(qt(l10n_.text("DESKTOP_FOLDERS.CHATS")), body));
    chatsHeader->addStretch(1);
    archived_ = new QCheckBox(qt(l10n_.text("DESKTOP_PROJECTS.HISTORY.ARCHIVED")), body);
    archived_->setObjectName(QStringLiteral("projectShowArchived"));
    connect(archived_, &QCheckBox::toggled, this, [this](bool on) {
        // Set first, because refreshChats filters by this flag through visibleChats. Nothing is
        // loaded; the filter picks from the chats the model already holds.
        showArchived_ = on;
        refreshChats();
    });
    link_ = new QPushButton(qt(l10n_.text("NATIVE.HISTORY.LINK_CHATS")) + QStringLiteral("…"), body);
    link_->setObjectName(QStringLiteral("projectLinkChats"));
    connect(link_, &QPushButton::clicked, this, &ProjectDetailView::openLinkSheet);
    useSmallControlSize(archived_);
    useSmallControlSize(link_);
    chatsHeader->addWidget(archived_);
    chatsHeader->addWidget(link_);
    sections->addLayout(chatsHeader);
    chatsLoading_ = new QProgressBar(body);
    // A range of zero to zero makes the bar a busy indicator, as the model tells only whether it
    // is loading, not how far it is.
    static_cast<QProgressBar*>(chatsLoading_)->setRange(0, 0);
    sections->addWidget(chatsLoading_);
    chatsEmpty_ = new QLabel(body);
    chatsEmpty_->setObjectName(QStringLiteral("projectChatsEmpty"));
    chatsEmpty_->setForegroundRole(QPalette::PlaceholderText);
    sections->addWidget(chatsEmpty_);
    chats_ = new QListWidget(body);
    chats_->setObjectName(QStringLiteral("projectChats"));
    chats_->setMinimumHeight(160);
    chats_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click, Return and a screen reader's press open the chat; its named action unlinks it.
    exposeActivatableRows(*chats_);
    connect(chats_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openChat(item->data(Qt::UserRole).toString().toStdString()); });
    connect(chats_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // A performed action comes back as its name in place of the list of names.
        if (item->data(rowActionsRole).typeId() != QMetaType::QString) return;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        // Putting the list of names back changes the item again and re-enters this handler, where
        // the type check above ends it because the value is then a QStringList.
        item->setData(rowActionsRole, QStringList{qt(l10n_.text("NATIVE.HISTORY.UNLINK"))});
        // Unlinking rebuilds the list, which must not happen inside the item's own change.
        QTimer::singleShot(0, this, [this, id] { unlinkChat(id); });
    });
    connect(chats_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = chats_->itemAt(at);
        if (!item) return;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto found = std::ranges::find(model_->chats(), id, &ChatSummary::id);
        if (found == model_->chats().end()) return;
        // Copied because exec runs its own event loop: the model can publish a new list while the
        // menu is open, and an iterator into the old one would then dangle.
        const auto chat = *found;
        QMenu menu(chats_);
        menu.addAction(qt(l10n_.text("HISTORY.CARD.LABELS.OPEN")), this, [this, id] { openChat(id); });
        menu.addAction(qt(l10n_.text(chat.archived ? "DESKTOP_PROJECTS.HISTORY.RESTORE" : "DESKTOP_PROJECTS.HISTORY.ARCHIVE")), this,
                       [this, chat] { toggleArchived(chat); });
        menu.addSeparator();
        menu.addAction(qt(l10n_.text("NATIVE.HISTORY.UNLINK")), this, [this, id] { unlinkChat(id); });
        menu.exec(chats_->viewport()->mapToGlobal(at));
    });
    sections->addWidget(chats_, 1);
    // Without chats the list is hidden; the spare height goes below the sections, not into the folder rows.
    sections->addStretch(0);
    scroll_->setWidget(page);
    pages_->addWidget(scroll_);

    connect(model_.get(), &ProjectChatsModel::chatsChanged, this, &ProjectDetailView::refreshChats);
    connect(model_.get(), &ProjectChatsModel::loadingChanged, this, &ProjectDetailView::refreshChats);
    if (services_.workspace) {
        connect(services_.workspace, &WorkspaceModel::projectsChanged, this, &ProjectDetailView::rebuild);
        connect(services_.workspace, &WorkspaceModel::groupsChanged, this, &ProjectDetailView::reloadIfKeyChanged);
        connect(&services_.workspace->tracker(), &RunTracker::entriesChanged, this, &ProjectDetailView::refreshChats);
    }
    // Approval is held by the host, not by the project record, so a folder's warning can come or
    // go without a project change.
    if (services_.runtime) connect(services_.runtime, &RuntimeHost::allowedRootsChanged, this, &ProjectDetailView::rebuild);
    // Comes last: rebuild touches the widgets made above, and signals from the first load need
    // their connections in place to reach refreshChats.
    rebuild();
}

// Searches the workspace's list on each call; no workspace and no match both give null. The
// pointer leads into that list, so callers ask again rather than keep it across a change.
const DesktopAgent::DesktopProject* ProjectDetailView::project() const
{
    if (!services_.workspace) return nullptr;
    const auto& projects = services_.workspace->projects();
    const auto found = std::ranges::find(projects, projectId_, &DesktopAgent::DesktopProject::id);
    return found == projects.end() ? nullptr : &*found;
}

// Rows that rebuild has taken out remain children of the page until the event loop deletes them,
// so their buttons carry the property "gone" and are passed over here.
std::vector<QPushButton*> ProjectDetailView::approveButtons() const
{
    std::vector<QPushButton*> buttons;
    for (auto* button : findChildren<QPushButton*>(QStringLiteral("projectApproveFolder")))
        if (!button->property("gone").toBool()) buttons.push_back(button);
    return buttons;
}

// Old folder rows are cleared before the project is checked, so none stay behind when it has gone.
// The reload key is compared in both cases; only the steps after it need a project.
void ProjectDetailView::rebuild()
{
    const auto* shown = project();
    title_->setText(shown ? qt(shown->name) : qt(l10n_.text("DESKTOP_FOLDERS.TITLE")));
    toolbar_->setVisible(shown != nullptr);
    pages_->setCurrentWidget(shown ? static_cast<QWidget*>(scroll_) : notFound_);
    while (auto* item = folders_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Marked so a search of the page between now and the deletion skips it.
            for (auto* button : widget->findChildren<QPushButton*>()) button->setProperty("gone", true);
            widget->hide();
            // Deletion waits for the event loop because this can run from within a row's own
            // button: approving a folder may change the allowed roots, and that signal leads back
            // here while the click is still being handled.
            widget->deleteLater();
        }
        delete item;
    }
    // An open link sheet lists candidates for the project as it now stands, and nothing once it is gone.
    if (linkSheet_) linkSheet_->follow(shown);
    reloadIfKeyChanged();
    if (!shown) return;
    for (const auto& folder : shown->folders) folders_->addWidget(folderRow(*shown, folder));
    instructionsSection_->setVisible(!shown->instructions.empty());
    instructions_->setText(qt(shown->instructions));
    // Called even when no load was started, as the key may be unchanged and the model then sends
    // no signal.
    refreshChats();
}

// Builds one row from the path, the project's primary folder and the host's allowed roots as they
// are now. The row does not update itself; rebuild makes new ones. The handlers capture the path
// by value because the row can outlive the project record it was read from.
QWidget* ProjectDetailView::folderRow(const DesktopAgent::DesktopProject& shown, const std::string& folder)
{
    const bool primary = folder == shown.primaryFolder;
    const bool approved = folderApproved(folder, services_.runtime ? services_.runtime->allowedRoots() : std::vector<std::string>{});
    const auto name = qt(folderDisplayName(folder));
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("projectFolder"));
    row->setToolTip(qt(folder));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new QLabel(row);
    // The primary folder's star in the accent colour, the others' folders in the secondary one.
    showSymbol(icon, primary ? "star.circle.fill" : "folder", 18, primary ? QPalette::Highlight : QPalette::PlaceholderText);
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new QLabel(primary ? name + QStringLiteral(" · ") + qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.PRIMARY")) : name, row));
    auto* path = pathLine(qt(folder), row);
    path->setObjectName(QStringLiteral("projectFolderPath"));
    texts->addWidget(path);
    if (!approved) {
        auto* warningLine = new QHBoxLayout;
        warningLine->setSpacing(4);
        auto* mark = new QLabel(row);
        auto orange = mark->palette();
        orange.setColor(QPalette::ButtonText, QColor(0xd9, 0x73, 0x0d));
        mark->setPalette(orange);
        showSymbol(mark, "exclamationmark.triangle.fill", 12);
        warningLine->addWidget(mark);
        auto* warning = new QLabel(qt(l10n_.text("NATIVE.PROJECTS.FOLDER_NOT_APPROVED")), row);
        warning->setObjectName(QStringLiteral("projectFolderNotApproved"));
        warning->setFont(captionFont(warning->font()));
        warning->setStyleSheet(QStringLiteral("color: #d9730d;"));
        warningLine->addWidget(warning, 1);
        texts->addLayout(warningLine);
    }
    line->addLayout(texts, 1);
    // Tested a second time because the button stands in the outer row, after the texts, while the
    // warning belongs to the text column.
    if (!approved) {
        auto* approve = new QPushButton(qt(l10n_.text("NATIVE.PROJECTS.APPROVE_FOLDER")), row);
        approve->setObjectName(QStringLiteral("projectApproveFolder"));
        connect(approve, &QPushButton::clicked, this, [this, folder] { approveFolder(folder); });
        line->addWidget(approve);
    }
    auto* reveal = new QToolButton(row);
    reveal->setIcon(symbolIcon("arrow.forward.circle"));
    reveal->setAutoRaise(true);
    reveal->setToolTip(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")));
    // The reveal buttons of the rows look alike, so the folder's name is added to tell them apart
    // for a screen reader.
    reveal->setAccessibleName(reveal->toolTip() + QStringLiteral(": ") + name);
    connect(reveal, &QToolButton::clicked, this, [this, folder] {
        if (services_.reveal) services_.reveal({folder});
    });
    line->addWidget(reveal);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, folder, name](const QPoint& at) {
        QMenu menu(row);
        menu.addAction(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), this, [this, folder] {
            if (services_.reveal) services_.reveal({folder});
        });
        menu.addAction(qt(l10n_.text("DESKTOP_SIDEBAR.NEW_CHAT_IN", {{"name", name.toStdString()}})), this,
                       [this, folder] { startChatInFolder(folder); });
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

std::vector<ChatSummary> ProjectDetailView::visibleChats() const
{
    return visibleProjectChats(model_->chats(), showArchived_);
}

std::string ProjectDetailView::reloadKey() const
{
    static const std::vector<ChatSummary> none;
    return projectChatsReloadKey(project(), services_.workspace ? services_.workspace->chats().allChats() : none);
}

// Loads only when the key differs from the last one seen. At first loadedKey_ holds nothing, which
// equals no string, not even an empty one, so the first comparison leads on to a load if the
// project exists. A group change that leaves the key as it was stops at the comparison.
void ProjectDetailView::reloadIfKeyChanged()
{
    if (!services_.workspace) return;
    // The key counts while the project is gone too (its links then read as none), so its return loads again.
    auto key = reloadKey();
    if (loadedKey_ == key) return;
    loadedKey_ = std::move(key);
    if (const auto* shown = project()) model_->load(*shown);
}

// Rebuilds the list and chooses what stands in for it. Without visible chats the busy bar shows
// while loading and the empty text afterwards; with three visible chats and a load under way, the
// list alone shows. Each run replaces the items, so no pointer to an item may be kept across it.
void ProjectDetailView::refreshChats()
{
    const auto visible = visibleChats();
    chatsLoading_->setVisible(model_->loading() && visible.empty());
    chatsEmpty_->setVisible(!model_->loading() && visible.empty());
    chatsEmpty_->setText(qt(l10n_.text(showArchived_ ? "DESKTOP_PROJECTS.HISTORY.NO_ARCHIVED" : "DESKTOP_FOLDERS.NO_CHATS")));
    chats_->setVisible(!visible.empty());
    chats_->clear();
    for (const auto& chat : visible) {
        std::optional<RunTracker::State> running;
        if (services_.workspace) {
            const auto& entries = services_.workspace->tracker().entries();
            if (const auto entry = entries.find(chat.id); entry != entries.end()) running = entry->second.state;
        }
        // Given the list as parent, the item is added at once, so the setData calls below already
        // send itemChanged.
        auto* item = new QListWidgetItem(chats_);
        item->setData(Qt::UserRole, qt(chat.id));
        auto* row = new ProjectChatRow(chat, running, l10n_, chats_);
        // The list does not take an item's height from its widget, so the row's own hint is passed
        // on.
        item->setSizeHint(row->sizeHint());
        item->setData(Qt::AccessibleTextRole, row->accessibleName());
        item->setData(rowActionsRole, QStringList{qt(l10n_.text("NATIVE.HISTORY.UNLINK"))});
        chats_->setItemWidget(item, row);
    }
}

// Approves what the chooser returns; the given folder is only its starting place. Cancelling the
// chooser ends the call without a notice. Success repaints nothing here, as the
// allowedRootsChanged connection does that.
void ProjectDetailView::approveFolder(const std::string& folder)
{
    if (!services_.chooseFolder || !services_.runtime || !services_.workspace) return;
    const auto chosen = services_.chooseFolder(folder);
    if (!chosen) return;
    // Holds either an error or the path the host approved, which is compared with this row's
    // folder below: starting from notes and picking drafts approves drafts, and the notice then
    // appears because the two differ.
    const auto approved = services_.runtime->approveFolder(*chosen);
    if (!approved) {
        // Without an account the approval is cancelled, which has no words of its own from the host.
        const auto& failure = approved.error();
        services_.workspace->setNotice(failure.kind == FolderApprovalError::Kind::cancelled ? l10n_.text("LOCAL_COMMANDS.STATUS.cancelled")
                                                                                             : failure.message);
        return;
    }
    // Another folder picked, or one reached through a link, is approved but leaves this one as it was.
    if (*approved != folder) services_.workspace->setNotice(l10n_.text("NATIVE.PROJECTS.FOLDER_NOT_APPROVED"));
}

// Sets the place of the next chat, then moves to the start page and asks for the composer. The
// cloud project is cleared because an earlier choice would otherwise remain set beside the local
// folder.
void ProjectDetailView::startChatInFolder(const std::string& folder)
{
    auto* workspace = services_.workspace;
    if (!workspace) return;
    const auto defaultRoot = services_.runtime ? services_.runtime->defaultRoot() : std::nullopt;
    // The host's default root has a place of its own. An absent default root equals no folder, so
    // the plain folder place is then used.
    workspace->setPlace(defaultRoot == folder ? ChatPlace::defaultFolder() : ChatPlace::folder(folder));
    workspace->setCloudProject(std::nullopt);
    workspace->setDestination({Destination::Kind::start, {}});
    workspace->setPendingCommand(WorkspaceCommand::focusComposer());
}

// Works like startChatInFolder, but the place names the project by its identifier. A project that
// has gone ends the call before anything in the workspace is changed.
void ProjectDetailView::startChatInProject()
{
    auto* workspace = services_.workspace;
    if (!workspace || !project()) return;
    workspace->setPlace(ChatPlace::project(projectId_));
    workspace->setCloudProject(std::nullopt);
    workspace->setDestination({Destination::Kind::start, {}});
    workspace->setPendingCommand(WorkspaceCommand::focusComposer());
}

// Dismissing the chat's tracker entry can bring on refreshChats, which clears the list, so the
// identifier must not refer to data inside an item. The handlers above pass copies.
void ProjectDetailView::openChat(const std::string& chatId)
{
    if (!services_.workspace) return;
    services_.workspace->setDestination(Destination::chat(chatId));
    services_.workspace->tracker().dismiss(chatId);
}

void ProjectDetailView::toggleArchived(const ChatSummary& chat)
{
    if (!services_.workspace) return;
    // A failure is not shown: the list is read again and shows what is stored.
    services_.workspace->chats().setFlags(chat, !chat.archived, [guard = QPointer<ProjectDetailView>(this)](auto&&...) {
        // The answer can arrive after the page is closed; the guarded pointer is then null.
        if (!guard) return;
        // Loads directly rather than through reloadIfKeyChanged, which would stop if the key had
        // stayed the same.
        if (const auto* shown = guard->project()) guard->model_->load(*shown);
    });
}

// Moves the chat to no project. The list is not edited here; it follows the workspace's signals,
// as a changed link changes the reload key.
void ProjectDetailView::unlinkChat(const std::string& chatId)
{
    if (!services_.workspace) return;
    (void)services_.workspace->moveChat(chatId, std::nullopt);
}

// Allows one sheet at a time. The sheet deletes itself on closing, which resets linkSheet_ to null
// and lets the next press open another.
void ProjectDetailView::openLinkSheet()
{
    const auto* shown = project();
    if (!shown || !services_.workspace || linkSheet_) return;
    linkSheet_ = new LinkChatsSheet(*shown, *services_.workspace, l10n_, this);
    linkSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // This returns at once while the sheet stays open, so rebuild can still pass project changes
    // on to it.
    linkSheet_->open();
}

} // namespace Korvane
