// What the history place does to chosen chats: the context menu, exports, renaming and deleting.

#include "Korvane/History/HistoryContent.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/History/CloudProjectMenu.h"
#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryTableModel.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/ExportedFileSaving.h"
#include "Korvane/History/HistoryExportSheet.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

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
#include <QFileInfo>
#include <QDir>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace Korvane {

namespace {

// The folder the desktop's file manager should show for a chat: its project's, else its own.
std::optional<std::string> chatFolder(const ChatSummary& chat, const std::vector<DesktopAgent::DesktopProject>& projects)
{
    // The first project that lists the chat decides. If that project has no primary folder the
    // answer is nothing at all, not the chat's own folder.
    for (const auto& project : projects)
        if (std::ranges::find(project.chatIds, chat.id) != project.chatIds.end())
            return project.primaryFolder.empty() ? std::nullopt : std::optional(project.primaryFolder);
    // Reached only when no project lists the chat. It may be empty too, so callers have to test
    // the result.
    return chat.workingDirectory;
}

// Selects the item in the desktop's file manager, else opens the folder holding it.
void showInFileManager(const QString& path)
{
    // ShowItems takes URIs, not plain paths, hence the file URL.
    const auto url = QUrl::fromLocalFile(path).toString();
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The method's signature is a list of URIs followed by a startup id string. Both have to be
    // streamed, in this order, or the call does not match it.
    call << QStringList{url} << QString();
    // Blocks the calling thread for up to three seconds. A missing file manager service or a
    // timeout comes back as an error message, not as a reply, and that is what triggers the
    // fallback below.
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // The fallback opens the parent: for /home/u/work/app it opens /home/u/work, where the item
    // can be seen but is not selected.
    if (reply.type() != QDBusMessage::ReplyMessage) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

// Takes the position in the table viewport's coordinates, which both the row lookup and the final
// mapping to the screen rely on. The menu is built afresh for each request, so labels and enabled
// states show the model as it was at that moment.
void HistoryContent::showContextMenu(const QPoint& position)
{
    const auto index = table_->indexAt(position);
    std::set<std::string> ids;
    if (index.isValid()) {
        const auto id = index.data(HistoryTableModel::idRole).toString().toStdString();
        // A click inside the selection acts on all of it, a click outside on that row alone. With
        // a and b selected, clicking b takes both, while clicking c takes only c and leaves the
        // selection as it is.
        ids = model_->selection().contains(id) ? model_->selection() : std::set<std::string>{id};
    }
    const auto chats = model_->chatsWithIDs(ids);
    if (chats.empty()) return;
    // The ids the model really returned. Pinning, archiving, keeping and moving use this set, so
    // an id without a chat does not reach them.
    std::set<std::string> found;
    for (const auto& chat : chats) found.insert(chat.id);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto& workspace = *services_.workspace;
    if (chats.size() == 1) {
        // A copy, because the rename action runs after this method has returned and its local list
        // is gone.
        const auto chat = chats.front();
        menu->addAction(qt(l10n_.text("HISTORY.CARD.LABELS.OPEN")), this, [this, id = chat.id] { openChat(id); });
        menu->addAction(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE")) + QChar(0x2026), this, [this, chat] { startRename(chat); });
        menu->addSeparator();
    }
    // A mixed set counts as not pinned: with one chat pinned and one not, the entry reads Pin and
    // pins both. Unpinning is offered only when every chat is pinned. The list is not empty here,
    // so the test cannot hold for want of chats.
    const bool allPinned = std::ranges::all_of(chats, &ChatSummary::pinned);
    const bool allArchived = std::ranges::all_of(chats, &ChatSummary::archived);
    // One chat outside the archive is enough for this entry to appear, and the action then covers
    // the archived ones in the set as well.
    if (!allArchived)
        menu->addAction(qt(l10n_.text(allPinned ? "DESKTOP_PROJECTS.HISTORY.UNPIN" : "DESKTOP_PROJECTS.HISTORY.PIN")), this,
                        [this, found, allPinned] { model_->setPinned(found, !allPinned); });
    // Follows the same rule as pinning: a mixed set is archived, and only a fully archived one is
    // restored.
    menu->addAction(symbolIcon(allArchived ? "arrow.uturn.backward.circle" : "archivebox"),
                    qt(l10n_.text(allArchived ? "DESKTOP_PROJECTS.HISTORY.RESTORE" : "DESKTOP_PROJECTS.HISTORY.ARCHIVE")), this,
                    [this, found, allArchived] { model_->setArchived(found, !allArchived); });
    // One chat with an expiry date brings up the entry, which then passes the whole set to the
    // model.
    if (std::ranges::any_of(chats, [](const ChatSummary& chat) { return chat.expiresAt.has_value(); }))
        menu->addAction(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.DISABLE_AUTO_DELETE")), this, [this, found] { model_->keep(found); });
    if (!workspace.projects().empty()) {
        auto* move = menu->addMenu(symbolIcon("folder"), qt(l10n_.text("DESKTOP_FOLDERS.MOVE")));
        for (const auto& project : workspace.projects())
            move->addAction(plainMenuTitle(qt(project.name)), this,
                            [this, found, id = project.id] { model_->moveToProject(found, id); });
        move->addSeparator();
        // No project id stands for taking the chats out of their project.
        move->addAction(qt(l10n_.text("DESKTOP_FOLDERS.NO_FOLDERS")), this, [this, found] { model_->moveToProject(found, std::nullopt); });
    }
    CloudProjectMenu{chats, workspace}.addTo(*menu, l10n_);
    if (chats.size() == 1) {
        const auto& chat = chats.front();
        // Offered only if the folder is on disk while the menu is being built.
        if (const auto folder = chatFolder(chat, workspace.projects()); folder && std::filesystem::exists(*folder))
            menu->addAction(qt(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), this, [path = qt(*folder)] { showInFileManager(path); });
        if (!chat.offline) {
            auto* exports = menu->addMenu(symbolIcon("square.and.arrow.up"), qt(l10n_.text("HISTORY.CARD.LABELS.EXPORT")));
            // Greyed out, not hidden, while an export runs or the workspace is offline.
            exports->setEnabled(!exporting_ && !workspace.offlineMode());
            addExportMenu(exports, chat);
        }
    }
    menu->addSeparator();
    auto* remove = menu->addAction(symbolIcon("trash"), qt(l10n_.text("COMMON.DELETE")) + QChar(0x2026));
    connect(remove, &QAction::triggered, this, [this, ids] { startDelete(ids); });
    // Returns at once without waiting for a choice, which is why the actions above capture their
    // values by copy.
    menu->popup(table_->viewport()->mapToGlobal(position));
}

// Each entry keeps its own copy of the chat and format, so the reference is needed only during
// this call.
void HistoryContent::addExportMenu(QMenu* menu, const ChatSummary& chat)
{
    const std::array<std::pair<HistoryExportFormat, const char*>, 3> formats{
        {{HistoryExportFormat::word, "MESSAGE.EXPORT_TO_WORD"},
         {HistoryExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT"},
         {HistoryExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF"}}};
    for (const auto& [format, key] : formats)
        menu->addAction(qt(l10n_.text(key)), this, [this, chat, format] { startExport({chat, format}); });
}

// Nothing is exported yet: the sheet receives a callback that leads to runExport. The sheet
// deletes itself on closing, so the returned pointer must not be kept beyond that.
QDialog* HistoryContent::startExport(const HistoryExportRequest& request)
{
    const auto& [chat, format] = request;
    auto* sheet = new HistoryExportSheet(request, [this, chat, format](bool includeHeaders) { runExport(chat, format, includeHeaders); }, this);
    sheet->setProperty("exportRequest", QString::fromStdString(request.id()));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void HistoryContent::runExport(const ChatSummary& chat, HistoryExportFormat format, bool includeHeaders)
{
    // Set before the work starts, so that the two refreshes already show the busy state.
    exporting_ = true;
    refreshStatus();
    refreshActions();
    // Becomes null when the place is destroyed, so the later steps can tell whether there is still
    // something to update.
    const QPointer<HistoryContent> guard(this);
    // The services are copied into the job, because the member holding them goes away with the
    // place.
    inBackground([guard, chat, format, includeHeaders, environment = services_.exporter,
                  chooseDestination = services_.chooseDestination, openFile = services_.openFile] {
        // Runs off the main thread and touches no widget. The outcome is posted to the application
        // object, which brings the remaining steps back to the main thread.
        auto result = HistoryExporter::export_(chat, format, includeHeaders, environment);
        // The export is not the place's: a person who left the history still gets the save dialog.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result = std::move(result), format, chooseDestination, openFile] {
                const auto finish = [guard] {
                    if (!guard) return;
                    guard->exporting_ = false;
                    guard->refreshStatus();
                    guard->refreshActions();
                };
                // The busy state ends before the error is set. If the place is gone, the failure
                // is dropped without a message.
                if (!result) {
                    finish();
                    if (guard)
                        guard->model_->setError(guard->l10n_.text("DOCUMENT_EXPORT.ERROR") + "\n" +
                                                HistoryExporter::failureText(result.error()));
                    return;
                }
                // Still exporting while the person chooses where the document goes.
                HistoryExporter::saveAndOpen(
                    *result, QString::fromStdString(result->filename().string()), format,
                    {.chooseDestination = chooseDestination, .openFile = openFile, .dialogParent = guard.data()});
                // The place may have gone while the person was choosing, so finish checks the
                // guard again.
                finish();
            },
            Qt::QueuedConnection);
    });
}

void HistoryContent::startRename(const ChatSummary& chat)
{
    // Filled before the dialog is built, since both the field's first text and the first check of
    // the Save button read it.
    newTitle_ = qt(chat.titel);
    renaming_ = chat;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("historyRenameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(qt(l10n_.text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE")));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    auto* field = new QLineEdit(newTitle_, dialog);
    field->setObjectName(QStringLiteral("historyRenameField"));
    form->addRow(qt(l10n_.text("ADMIN.MODELLEN.COLUMNS.TITLE")), field);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* save = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("historyRenameSave"));
    buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // White space alone, of any kind, is no title.
    // Blank is spaces and tabs only, every kind of space included; a line break is not blank.
    auto update = [this, save] {
        const bool blank = isHorizontallyBlank(newTitle_);
        save->setEnabled(!blank);
    };
    // The text given to the field's constructor sends no change signal here, so this call sets the
    // button's first state, for instance when the stored title is blank.
    update();
    connect(field, &QLineEdit::textChanged, dialog, [this, update](const QString& text) {
        // Stored before the update, which reads the member and not the field. The other way round,
        // the button would lag one edit behind.
        newTitle_ = text;
        update();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The title goes to the model as typed; the chat list trims it.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog] {
        // The rename has to come before accept: accepting emits finished, which clears the chat
        // being renamed, and the test here would then fail and drop the new title.
        if (renaming_) model_->rename(*renaming_, newTitle_.toStdString());
        dialog->accept();
    });
    // Every way of closing ends the rename; the title stays for the next one to overwrite.
    connect(dialog, &QDialog::finished, this, [this] { renaming_.reset(); });
    dialog->open();
}

void HistoryContent::startDelete(std::set<std::string> ids)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("historyDeleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // The count shown is the number of ids passed in. An empty set takes the other branch, as a
    // single chat does.
    if (ids.size() > 1) {
        box->setText(qt(l10n_.text("NATIVE.HISTORY.DELETE_SELECTED_TITLE")));
        box->setInformativeText(qt(l10n_.text("NATIVE.HISTORY.DELETE_SELECTED_MESSAGE", {{"count", std::to_string(ids.size())}})));
    } else {
        const auto chats = model_->chatsWithIDs(ids);
        box->setText(qt(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE")));
        // If the model no longer has the chat, the question is still asked, with an empty title.
        box->setInformativeText(qt(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE",
                                               {{"title", chats.empty() ? std::string() : chats.front().titel}})));
    }
    auto* remove = box->addButton(qt(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    box->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    // Only the Delete button removes anything. Escape counts as a click on Cancel, the sole button
    // with the reject role. The ids are copied, as the answer arrives after this method has
    // returned.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, ids](QAbstractButton* button) {
        if (button == remove) model_->remove(ids);
    });
    box->open();
}

} // namespace Korvane
