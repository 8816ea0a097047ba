// The video library screen: its list of videos, their actions and the sheets it opens.

#include "Korvane/Admin/Content/Videos/NativeVideoAdminView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Content/Videos/NativeVideoEditor.h"
#include "Korvane/Admin/Content/Videos/NativeVideoFolderPicker.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"
#include "VideoLibraryText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Shows the video library and runs the actions on it. The constructor builds the controls,
// startLoad fetches the records in the background, and rebuild redraws the screen from the stored
// records, filters, error and busy state. Deleting, editing and workflows run through the model or
// a dialog and reload the list when they are done. This function is the run opener that
// registerVideoLibrary passes in: it opens nothing and answers false at once, so startWorkflow
// still reaches its reload.
void NativeVideoAdminView::openNoRun(const std::string&, std::function<void(bool)> opened) { opened(false); }

NativeVideoAdminView::NativeVideoAdminView(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n,
                                       OpenRun onOpenRun, QWidget* parent)
    : QWidget(parent), model_(model), storage_(std::move(storage)), onOpenRun_(std::move(onOpenRun)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoLibrary"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(this);
    NativeNavigationTitle{"ADMIN.VIDEOS.LIST_TITLE", "Admin"}.apply(*this, title, l10n_);
    auto font = title->font();
    // Sized from the label's own font, so it follows the desktop setting: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    top->addWidget(title);
    top->addStretch();
    add_ = new QPushButton(symbolIcon("plus", style()), text("ADMIN.VIDEOS.CREATE_NEW"), this);
    add_->setObjectName(QStringLiteral("addVideo"));
    add_->setMinimumHeight(44);
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    top->addWidget(add_);
    column->addLayout(top);
    progress_ = loadingBar(this, QStringLiteral("libraryProgress"));
    progress_->hide();
    column->addWidget(progress_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("libraryStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);
    // A failed load can be asked again; the rows it had stay.
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("libraryRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { load(); });
    column->addWidget(retry_, 0, Qt::AlignLeading);
    // The console's error and notice of a delete or media confirmation stand above the list.
    messages_ = new AdminMessages(model_, this);
    messages_->setObjectName(QStringLiteral("libraryMessages"));
    column->addWidget(messages_);
    auto* filters = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("videoSearch"));
    search_->setClearButtonEnabled(true);
    filters->addWidget(search_, 1);
    filters->addWidget(new QLabel(text("ADMIN.VIDEOS.VIDEO_FORM.CATEGORIE"), this));
    category_ = new QComboBox(this);
    category_->setObjectName(QStringLiteral("videoCategoryFilter"));
    // The first entry carries an empty string as its data, which rebuild passes to
    // videoMatchesFilter as the chosen category.
    category_->addItem(text("ADMIN.VIDEOS.ALL_CATEGORIES"), QString());
    for (const auto& [value, key] : videoCategoryLabelKeys) category_->addItem(text(key), qt(value));
    filters->addWidget(category_);
    column->addLayout(filters);
    // Both filters only redraw the records already loaded; neither asks the backend again.
    connect(search_, &QLineEdit::textChanged, this, &NativeVideoAdminView::rebuild);
    connect(category_, &QComboBox::currentIndexChanged, this, &NativeVideoAdminView::rebuild);
    // The platform's own workflows come between the category picker and the rows.
    if (model_.isSuperAdmin()) {
        workflows_ = new QGroupBox(this);
        workflows_->setObjectName(QStringLiteral("videoWorkflows"));
        auto* line = new QHBoxLayout(workflows_);
        folder_ = new QLineEdit(qt(NativeBrand::current().videoFolder()));
        folder_->setObjectName(QStringLiteral("workflowFolder"));
        folder_->setInputMethodHints(Qt::ImhNoPredictiveText);
        chooseFolder_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_CURRENT_FOLDER"), workflows_);
        chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
        start_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_START"), workflows_);
        start_->setObjectName(QStringLiteral("startWorkflow"));
        line->addWidget(new AdminField(text("ADMIN.VIDEOS.WORKFLOW_NEXTCLOUD_FOLDER"), folder_, workflows_), 1);
        // Level with the field, not with its caption.
        line->addWidget(chooseFolder_, 0, Qt::AlignBottom);
        line->addWidget(start_, 0, Qt::AlignBottom);
        column->addWidget(workflows_);
        // The start button is enabled only with a folder filled in, and rebuild is where that is
        // decided.
        connect(folder_, &QLineEdit::textChanged, this, &NativeVideoAdminView::rebuild);
        connect(chooseFolder_, &QPushButton::clicked, this, [this] { openFolderPicker(); });
        connect(start_, &QPushButton::clicked, this, [this] {
            // The question shows the folder as its message, so the administrator sees what the
            // workflow will run on before agreeing.
            confirm(text("ADMIN.VIDEOS.WORKFLOW_START_TITLE"), folder_->text(), text("ADMIN.VIDEOS.WORKFLOW_START"),
                    [this] { startWorkflow(videoCreateWorkflow); });
        });
    }
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("videoList"));
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // An item holds only the video's id; the record is looked up among the current ones and
        // copied into the editor. An id no longer in the list opens nothing.
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        for (const auto& record : records_)
            if (record.id == id) return void(openEditor(record));
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Q_EMIT list_->itemActivated(item); });
    column->addWidget(list_, 1);
    // Busy state enables or disables nearly every control here, so each change of it redraws the
    // screen.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeVideoAdminView::rebuild);
    // Another school's rows never stay: clear at once and load the new school's, overtaking a
    // running load, which would otherwise leave the old school's rows and its refusal standing.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        records_.clear();
        startLoad();
    });
    // Pull-to-refresh, as the desktop offers it.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    // The refresh key works while the focus is in a child too, such as the search field or the
    // list.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &NativeVideoAdminView::load);
}

QString NativeVideoAdminView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// The constructor loads nothing, so this is where the first load starts. Each later showing asks
// again, unless a load is still running.
void NativeVideoAdminView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void NativeVideoAdminView::load()
{
    // One load at a time: a request while one runs is dropped, not queued.
    if (loading_) return;
    startLoad();
}

void NativeVideoAdminView::startLoad()
{
    // Numbers each load so that a late reply can be recognised. If load 1 is running when a school
    // change starts load 2, reply 1 finds 1 against 2 and is dropped, and loading_ stays true
    // until reply 2 arrives.
    const auto generation = ++generation_;
    // The old error goes before the redraw, so the status line and the retry button disappear
    // while the new load runs.
    error_.reset();
    loading_ = true;
    rebuild();
    const auto school = model_.schoolID();
    // The worker gets its own scope and school, taken on the main thread. The screen's members are
    // touched only in the part handed to onMainThread.
    inBackground([scope = model_.scope(), school, generation, guard = QPointer<NativeVideoAdminView>(this)] {
        auto videos = loadVideos(*scope, school);
        onMainThread(guard, [videos = std::move(videos), school, generation](NativeVideoAdminView& screen) {
            // A load that a school change overtook shows nothing of its school.
            if (generation != screen.generation_ || school != screen.model_.schoolID()) return;
            screen.loading_ = false;
            if (videos) screen.records_ = *videos;
            else screen.error_ = userMessage(videos.error());
            screen.rebuild();
            // Sent after the redraw, for a failed load as well as a successful one, but not for a
            // load that was overtaken.
            Q_EMIT screen.listChanged();
        });
    });
}

// Redraws the whole screen from its state instead of changing single rows, so code that changes
// records_, error_ or loading_ must call it afterwards. It also runs on each typed letter and must
// stay free of backend calls.
void NativeVideoAdminView::rebuild()
{
    const bool busy = model_.busy();
    // Outside the tenant "default" a school must be chosen before a video can be added; "default"
    // itself works without one.
    const bool noSchool = model_.schoolID().empty() && model_.tenant().tenant != "default";
    add_->setEnabled(!busy && !loading_ && !noSchool);
    progress_->setVisible(loading_);
    status_->setText(qt(error_.value_or("")));
    status_->setVisible(error_.has_value());
    showInRed(status_);
    retry_->setVisible(error_.has_value());
    retry_->setEnabled(!busy && !loading_);
    if (workflows_) {
        chooseFolder_->setEnabled(!busy);
        start_->setEnabled(!busy && !folder_->text().isEmpty());
    }
    list_->clear();
    list_->setEnabled(!busy);
    // The menus belong to the screen, not to the rows, so clearing the list does not remove them.
    // They are deleted later, not at once, because a redraw can start from an action of one of
    // these very menus.
    for (auto* menu : menus_) menu->deleteLater();
    menus_.clear();
    const auto chosenCategory = category_->currentData().toString().toStdString();
    const auto query = search_->text().toStdString();
    for (const auto& record : records_) {
        // A filtered-out record gets neither a row nor a menu, so index n in menus_ is the n-th
        // row shown, not the n-th record.
        if (!videoMatchesFilter(record, chosenCategory, query)) continue;
        // Stays null when the entry is missing or not a map; the status is then empty and the
        // video shows as a draft.
        const auto* meta = record.data.contains("_fl_meta_") ? record.data.at("_fl_meta_").mapValue() : nullptr;
        const auto status = meta ? textOf(*meta, "status") : std::string();
        const auto* title = record.data.contains("titel") ? record.data.at("titel").stringValue() : nullptr;
        // A video without a string title is listed under its id, so it can still be found and
        // opened.
        const auto line = qt(title ? *title : record.id);
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(record.id));
        auto* row = new QWidget(list_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 2, 6, 2);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel(line, row);
        // Without this the label would guess the format, and a title containing tags could be
        // drawn as rich text.
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
        // Only the exact status "publish" reads as visible; any other value counts as a draft.
        auto* state = new QLabel(text(status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT"), row);
        state->setObjectName(QStringLiteral("videoStatus"));
        auto small = state->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        state->setFont(small);
        state->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(state);
        auto* actions = new QToolButton(row);
        actions->setObjectName(QStringLiteral("videoActions-") + qt(record.id));
        actions->setIcon(symbolIcon("ellipsis.circle", style()));
        actions->setMinimumSize(44, 44);
        actions->setToolTip(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setAccessibleName(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setPopupMode(QToolButton::InstantPopup);
        actions->setEnabled(!busy);
        auto* menu = new QMenu(this);
        if (model_.isSuperAdmin())
            connect(menu->addAction(text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE")), &QAction::triggered, this, [this, record] {
                confirm(text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE"), qt(textOf(record.data, "titel")),
                        text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE"), [this, record] { startWorkflow(videoPublishWorkflow, record); });
            });
        connect(menu->addAction(text("NATIVE.CONTENT_MEDIA.CONFIRM_ACCESS")), &QAction::triggered, this,
                [this, id = record.id] { model_.authorizeVideoMedia(id, {}, [this](std::string_view key) { return l10n_.text(key); }); });
        auto* removal = menu->addAction(text("ADMIN.VIDEOS.DELETE_VIDEO"));
        removal->setObjectName(QStringLiteral("deleteVideo"));
        connect(removal, &QAction::triggered, this, [this, record] {
            confirm(text("ADMIN.VIDEOS.DELETE_VIDEO"), text("ADMIN.VIDEOS.DELETE_CONFIRM"), text("ADMIN.VIDEOS.DELETE_VIDEO"),
                    [this, record] { removeVideo(record); }, true);
        });
        actions->setMenu(menu);
        menus_.push_back(menu);
        layout->addLayout(texts, 1);
        layout->addWidget(actions);
        // The list does not size an item by the widget set on it, so the row's own size must be
        // given or the 44 pixel button would be cut off.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

// Counts the rows as shown after filtering and gives null past the end. The next rebuild deletes
// the menu, so the pointer must not be kept.
QMenu* NativeVideoAdminView::actionsMenu(std::size_t row) const { return row < menus_.size() ? menus_[row] : nullptr; }

// Asks a question and runs `then` only on the accepting button; cancelling or closing does
// nothing. While the model is busy no question appears.
void NativeVideoAdminView::confirm(const QString& title, const QString& message, const QString& accept, std::function<void()> then,
                                 bool destructive)
{
    if (model_.busy()) return;
    // One question at a time: a new one replaces the one before.
    delete confirmation_;
    confirmation_ = new QMessageBox(destructive ? QMessageBox::Warning : QMessageBox::Question, title, message, QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("videoConfirmation"));
    confirmation_->setTextFormat(Qt::PlainText);
    auto* yes = confirmation_->addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("confirmYes"));
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, yes, then = std::move(then)](QAbstractButton* button) {
        // The action waits for the next turn of the event loop, so the message box has finished
        // handling its click first. With the screen as context, it is dropped if the screen is
        // destroyed meanwhile.
        if (button == yes) QTimer::singleShot(0, this, then);
    });
    // open() returns at once, so the answer comes through buttonClicked and not as a return value.
    confirmation_->open();
}

void NativeVideoAdminView::removeVideo(const AdminManagedRecord& record)
{
    // Only a deletion that went through reloads the list; a refusal leaves it and says why.
    model_.performWithScope(
        [scope = model_.scope(), school = model_.schoolID(), record]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto done = deleteVideo(*scope, school, record); !done) return std::unexpected(done.error());
            // The frame expects a step to apply on success. It is empty because the deletion
            // changes nothing in the model itself; the list is reloaded in the completion below.
            return [](NativeAdminModel&) {};
        },
        [guard = QPointer<NativeVideoAdminView>(this)](bool done) {
            // The screen may have been closed while the deletion ran, so the guard is tested
            // before it is used.
            if (guard && done) guard->load();
        });
}

// Gives null without the workflow controls or while the model is busy. The returned dialog deletes
// itself on closing, so a caller must not keep the pointer beyond that.
NativeVideoFolderPicker* NativeVideoAdminView::openFolderPicker()
{
    if (!folder_ || model_.busy()) return nullptr;
    auto* picker = new NativeVideoFolderPicker(model_, folder_->text().toStdString(), l10n_, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &NativeVideoFolderPicker::folderChosen, this, [this, picker](const QString& path) {
        // A picked folder starts production at once: the pick is the confirmation.
        folder_->setText(path);
        picker->accept();
        startWorkflow(videoCreateWorkflow);
    });
    picker->open();
    return picker;
}

// Runs a workflow in the background and ends in one of three ways: a failure is shown, a success
// without a run reloads the list, and a success with a run hands it to onOpenRun_ first. Each of
// them sends workflowFinished while the screen exists.
void NativeVideoAdminView::startWorkflow(std::string_view workflow, std::optional<AdminManagedRecord> record)
{
    const auto folder = folder_ ? folder_->text().toStdString() : std::string();
    const QPointer<NativeVideoAdminView> guard(this);
    // The worker may outlive this call, so it owns its input: the name is copied out of the
    // string_view, the record is moved in and the folder is copied.
    const bool started = model_.performHoldingBusy(
        [scope = model_.scope(), school = model_.schoolID(), name = std::string(workflow), record = std::move(record), folder] {
            return triggerVideoWorkflow(*scope, school, name, record, folder);
        },
        [guard](AdminResult<std::optional<std::string>> outcome) {
            if (!guard) return;
            if (!outcome) {
                // The screen's own line says it, in the failure's own words; the retry reloads the
                // list, it never repeats the workflow.
                guard->error_ = userMessage(outcome.error());
                // Only a redraw here: load() would reset error_ and wipe the message just set.
                guard->rebuild();
                Q_EMIT guard->workflowFinished();
                return;
            }
            if (!*outcome) {
                guard->load();
                Q_EMIT guard->workflowFinished();
                return;
            }
            // The reload waits until the opener calls back, and it follows whether or not the run
            // could be opened. The screen can disappear in between, hence the second test of the
            // guard.
            guard->onOpenRun_(**outcome, [guard](bool) {
                if (!guard) return;
                guard->load();
                Q_EMIT guard->workflowFinished();
            });
        });
    // A start refused at once is shown in the same status line and also ends in workflowFinished,
    // so a listener is not left waiting.
    if (!started) {
        error_ = userMessage(unavailableFailure());
        rebuild();
        Q_EMIT workflowFinished();
    }
}

// Without a record the editor opens for a new video. It gives null while the model is busy, and
// the returned dialog deletes itself when closed.
NativeVideoEditor* NativeVideoAdminView::openEditor(std::optional<AdminManagedRecord> record)
{
    if (model_.busy()) return nullptr;
    auto* editor = new NativeVideoEditor(model_, std::move(record), model_.schoolID(), l10n_, storage_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for saving and cancelling alike, so the list is reloaded after either.
    connect(editor, &QDialog::finished, this, [guard = QPointer<NativeVideoAdminView>(this)] {
        if (guard) guard->load();
    });
    editor->open();
    return editor;
}

// Registers a factory for the videos route; no screen is built here. The view holds on to the
// workspace's model without owning it, so the workspace must outlive the screen.
void registerVideoLibrary(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::videos, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeVideoAdminView(in.workspace.admin(), in.services.storage, in.l10n, &NativeVideoAdminView::openNoRun, parent);
    });
}

} // namespace Korvane::Admin
