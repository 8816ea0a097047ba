// The sheets the assistants page opens: editors, worksheets, sharing, confirmations and collection names.

#include "Korvane/AssistantsPage/AssistantsContent.h"
#include "Korvane/Lessons/LibraryWorksheetDownload.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Assistants/Library/AssistantCodeSheet.h"
#include "Korvane/Assistants/Library/AssistantCopySheet.h"
#include "Korvane/Assistants/Library/AssistantShareSheet.h"
#include "Korvane/Assistants/Library/CollectionNameSheet.h"
#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "Korvane/Assistants/Library/WorkflowInfoSheet.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QFontDatabase>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include "AssistantsContentText.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Turns requests for a dialog into one sheet at a time over the page. Functions such as share()
// and editWorkflow() check what they need, describe the sheet as an AssistantSheet value and hand
// it to present(), which clears the place, builds the dialog and shows it. The id made here tells
// whether a request means the sheet already open, so its text carries the kind and what the sheet
// was opened on. Confirmations and the error alert run beside that path with pointers of their
// own, and the actions behind them test the model again when the user answers.
std::string AssistantSheet::id() const
{
    // Without an item the tag is "new", so a second request for a new assistant gives "editor:new"
    // again and finds the editor already open.
    const std::string tag = item ? item->id() : std::string("new");
    switch (kind) {
    case Case::editor: return "editor:" + tag;
    case Case::role: return "role:" + tag;
    case Case::lesson: return "lesson:" + tag;
    case Case::worksheet: return "worksheet:" + tag;
    case Case::share: return "share:" + tag;
    case Case::collection:
        // Three things tell collection sheets apart: the collection being renamed, whether it is
        // for lessons, and the item that goes along. A new lesson collection without an item gives
        // "collection:new:true:".
        return "collection:" + (rename ? rename->id : std::string("new")) + ":" + (lessons ? "true" : "false") + ":" + (item ? item->id() : std::string());
    case Case::copy: return "copy:" + tag;
    case Case::workflowInfo: return "workflow:" + tag;
    case Case::workflowEditor:
        switch (start.kind) {
        case WorkflowEditorStart::Case::ai: return "workflow-editor-ai:" + tag;
        // A preset start is known by its preset and not by the item, so picking another preset
        // gives another id and asks the open editor to close.
        case WorkflowEditorStart::Case::preset: return "workflow-editor-preset:" + (start.preset ? start.preset->id : std::string());
        case WorkflowEditorStart::Case::blank: return "workflow-editor:" + tag;
        }
        break;
    case Case::code: return "code";
    }
    return {};
}

// Answers whether the caller may open its sheet. True means nothing stands in the way any more;
// false means the wanted sheet is already open or the open one would not close, and the caller
// must then build nothing.
bool AssistantsContent::replacesShownSheet(const AssistantSheet& wanted)
{
    if (!sheet_ || !sheet_->isVisible()) return true;
    // The same id keeps the open sheet, with whatever the user has entered in it, and only brings
    // it to the front.
    if (sheetID_ == wanted.id()) {
        sheet_->raise();
        sheet_->activateWindow();
        return false;
    }
    // close() may destroy the dialog at once, so a guarded copy is used from here on: it turns
    // null in that case instead of dangling.
    const QPointer<QDialog> shown = sheet_;
    shown->close();
    // A dialog that ignores its close event stays visible. It then keeps its place and the new
    // request is dropped.
    if (shown && shown->isVisible()) return false;
    // A closed dialog otherwise lives on as a child of the page. deleteLater() waits until its
    // running event handlers have returned.
    if (shown) shown->deleteLater();
    sheet_ = nullptr;
    return true;
}

void AssistantsContent::showSheet(QDialog* dialog, const AssistantSheet& shown)
{
    // Modality has to be set before show(), as it takes no effect on a visible window.
    dialog->setWindowModality(Qt::WindowModal);
    sheet_ = dialog;
    // The id and kind are plain values that stay behind when the dialog is gone, so they mean
    // something only together with a non-null sheet_.
    sheetID_ = shown.id();
    sheetKind_ = shown.kind;
    dialog->show();
}

// The old sheet is closed before the new one is built, so a refusal to close costs nothing. When
// sheetContent() gives null, the old sheet has already closed and none takes its place.
void AssistantsContent::present(const AssistantSheet& wanted)
{
    if (!model_ || !replacesShownSheet(wanted)) return;
    if (auto* dialog = sheetContent(wanted)) showSheet(dialog, wanted);
}

// Builds the dialog for a description without showing it, and gives null for a kind that needs an
// item and has none. model_ is dereferenced without a test, so callers check it first, as
// present() does.
QDialog* AssistantsContent::sheetContent(const AssistantSheet& sheet)
{
    using Case = AssistantSheet::Case;
    switch (sheet.kind) {
    case Case::editor: return assistantEditorContent(sheet.item, false);
    case Case::role: return assistantEditorContent(sheet.item, true);
    case Case::lesson: return lessonEditorContent(sheet.item);
    case Case::worksheet:
        if (!sheet.item) return nullptr;
        return new LessonWorksheetView(*model_, *sheet.item, {services_.functions, worksheetOptions_}, l10n_, this);
    case Case::share: {
        if (!sheet.item) return nullptr;
        AssistantShareModel::Environment environment{model_->context(), services_.functions, services_.databases, model_->isStudentOnly(), &l10n_};
        auto shareModel = std::make_unique<AssistantShareModel>(std::move(environment), *sheet.item, model_);
        return new AssistantShareSheet(std::move(shareModel), NativeBrand::current().isSchool(), l10n_, this);
    }
    case Case::collection: return new CollectionNameSheet(*model_, sheet.rename, sheet.lessons, sheet.item, l10n_, this);
    case Case::copy: return sheet.item ? new AssistantCopySheet(*model_, *sheet.item, l10n_, this) : nullptr;
    case Case::workflowInfo: return sheet.item ? new WorkflowInfoSheet(*model_, *sheet.item, NativeBrand::current().webAppURL(), l10n_, this) : nullptr;
    case Case::workflowEditor: return workflowEditorContent(sheet.item, sheet.start);
    case Case::code: return new AssistantCodeSheet(*model_, l10n_, this);
    }
    return nullptr;
}

// Gives the open sheet only when its kind is in the list. Unlike replacesShownSheet() it does not
// look at visibility, so a hidden dialog that still exists counts here.
QDialog* AssistantsContent::shownSheet(std::initializer_list<AssistantSheet::Case> kinds) const
{
    if (!sheet_ || std::ranges::find(kinds, sheetKind_) == kinds.end()) return nullptr;
    return sheet_.data();
}

// An empty item opens the editor for a new lesson. Without a model or the functions service the
// request is silently ignored.
void AssistantsContent::editLesson(const std::optional<AssistantItem>& item)
{
    if (!model_ || !services_.functions) return;
    present({AssistantSheet::Case::lesson, item, std::nullopt, false, {}});
}

QDialog* AssistantsContent::lessonEditorContent(const std::optional<AssistantItem>& item)
{
    // Without a workspace the editor gets an empty list of models. The two empty callbacks at the
    // end are filled in below.
    LessonEditorView::Services services{services_.functions, services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{}, {}, {}};
    // Only an existing lesson gets this callback; for a new one it stays empty. The lambda carries
    // its own copy of the item as it was when the editor opened.
    if (item) services.openWorksheet = [this, guard = QPointer(this), lesson = *item](QWidget* over) {
        if (guard) openWorksheet(lesson, over);
    };
    // Opens the file library on top of the widget that asked. `chosen` is passed on as a function,
    // so the sheet itself reads the current selection, and `done` gets the new one when the sheet
    // reports it saved.
    services.pickFiles = [this](QWidget* over, bool images, std::function<std::vector<std::string>()> chosen,
                                     std::function<void(std::vector<std::string>)> done) {
        if (!model_) return;
        auto library = std::make_unique<FileLibraryModel>(model_->context().uid, images ? FileLibraryModel::Kind::images : FileLibraryModel::Kind::files,
                                                          services_.databases ? services_.databases(std::nullopt) : nullptr,
                                                          // Upload and drops store the files in the user's library, as in the assistant editor.
                                                          cloudFileUpload(model_->context(), services_.functions, services_.databases, services_.storage),
                                                          &l10n_);
        auto* sheet = new FileLibrarySheet(std::move(library), std::move(chosen), l10n_, over);
        sheet->setWindowModality(Qt::WindowModal);
        // `over` is the context object, so the connection ends with that widget and `done` is not
        // called for an editor that is gone.
        connect(sheet, &FileLibrarySheet::saved, over, [done = std::move(done)](const std::vector<std::string>& selected) { done(selected); });
        sheet->show();
    };
    return new LessonEditorView(*model_, item, std::move(services), l10n_, this);
}

// Knows two ways to open. With a widget in `over` the worksheet stands on top of it and is kept in
// worksheet_, so the sheet below stays open; without one it goes through present() and takes the
// place of the open sheet.
void AssistantsContent::openWorksheet(const AssistantItem& item, QWidget* over)
{
    if (!model_ || !services_.functions || item.kind != AssistantItem::Kind::lesson) return;
    if (over) {
        // While worksheet_ is set a further request is ignored, so a second worksheet does not
        // stack on the first.
        if (worksheet_) return;
        auto* sheet = new LessonWorksheetView(*model_, item, {services_.functions, worksheetOptions_}, l10n_, over);
        sheet->setWindowModality(Qt::WindowModal);
        worksheet_ = sheet;
        sheet->show();
        return;
    }
    present({AssistantSheet::Case::worksheet, item, std::nullopt, false, {}});
}

// Packs the worksheet download into a function that can be handed to the model. It holds the
// chooser and the reveal step by value but the texts by reference, so the L10n object must outlive
// it.
AssistantsModel::WorksheetMaker AssistantsContent::worksheetMaker()
{
    auto choose = worksheetOptions_.chooseLocation;
    // A chooser from the options goes first. The default asks over this page, and once the page is
    // gone it answers with no location instead of touching it.
    if (!choose)
        choose = [guard = QPointer<QWidget>(this)](const WorksheetFile& file) -> std::optional<std::string> {
            return guard ? askWorksheetLocation(guard, file) : std::nullopt;
        };
    auto reveal = worksheetOptions_.reveal;
    if (!reveal) reveal = [](const std::string& path) { revealInFileManager({path}); };
    return [&l10n = l10n_, choose = std::move(choose), reveal = std::move(reveal)](
               const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions,
               const AssistantItem& item, bool answers, AssistantsModel::WorksheetMade done) {
        downloadWorksheetPdf(context, std::move(functions), item, answers, l10n, nullptr, choose, reveal,
                             [done = std::move(done)](std::optional<std::string> failure, std::optional<std::string>) {
                                 // The download reports two values; the caller hears only the
                                 // first, the failure, which is empty when there was none.
                                 done(std::move(failure));
                             });
    };
}

void AssistantsContent::editAssistant(const std::optional<AssistantItem>& item, bool role)
{
    if (!model_ || !services_.functions) return;
    // The item's own kind outranks the flag: a role opened with `role` false still gets the role
    // editor. Its sheet then has the same "role:" id either way, so both requests find the same
    // open editor.
    const auto kind = role || (item && item->kind == AssistantItem::Kind::role) ? AssistantEditorView::Kind::role : AssistantEditorView::Kind::assistant;
    present({kind == AssistantEditorView::Kind::role ? AssistantSheet::Case::role : AssistantSheet::Case::editor, item, std::nullopt, false, {}});
}

QDialog* AssistantsContent::assistantEditorContent(const std::optional<AssistantItem>& item, bool role)
{
    const auto kind = role ? AssistantEditorView::Kind::role : AssistantEditorView::Kind::assistant;
    AssistantEditorModel::Environment environment{model_->context(), services_.functions, services_.databases, &l10n_,
                                                  cloudFileUpload(model_->context(), services_.functions, services_.databases, services_.storage)};
    auto editor = std::make_unique<AssistantEditorModel>(std::move(environment), item, kind, model_);
    auto models = services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{};
    const auto favourite = services_.favouriteModel ? services_.favouriteModel() : std::nullopt;
    // The models are read here before the next line moves them into the view; after that move this
    // list can no longer be relied on.
    editor->load(models, favourite);
    return new AssistantEditorView(std::move(editor), std::move(models), l10n_, this);
}

// The start goes along in the description and so into the id. The same workflow asked for with the
// AI start and with a blank start gives two ids, and the second request replaces the first sheet.
void AssistantsContent::editWorkflow(const std::optional<AssistantItem>& item, const WorkflowEditorStart& start)
{
    if (!model_ || !services_.functions) return;
    present({AssistantSheet::Case::workflowEditor, item, std::nullopt, false, start});
}

QDialog* AssistantsContent::workflowEditorContent(const std::optional<AssistantItem>& item, const WorkflowEditorStart& start)
{
    const auto models = services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{};
    const QPointer<WorkspaceModel> workspace(services_.workspace);
    // The editor can ask for the models again later. The guarded pointer turns that into an empty
    // list once the workspace is gone.
    const auto availableModels = [workspace] { return workspace ? workspace->availableModels() : std::vector<DesktopModel>{}; };
    WorkflowEditorModel::Environment environment{model_->context(), services_.functions, &l10n_, services_.databases, availableModels};
    // Only the record id goes to the editor, not the item's data. That is why convert() can open a
    // workflow with an item whose data is empty.
    auto editor = std::make_unique<WorkflowEditorModel>(std::move(environment), item ? std::optional(item->recordID) : std::nullopt, model_);
    // The first available model is the default; with no models it is an empty string.
    const auto defaultModel = models.empty() ? std::string() : models.front().identifier;
    // A preset fills only a new workflow. When an item is given as well, the preset is passed
    // over, so it cannot replace what is stored.
    if (start.kind == WorkflowEditorStart::Case::preset && start.preset && !item) editor->load(*start.preset, defaultModel);
    else editor->load(defaultModel);
    auto* window = new WorkflowEditorView(std::move(editor), l10n_, this);
    if (start.kind == WorkflowEditorStart::Case::ai) window->startWithAi();
    return window;
}

void AssistantsContent::enterCode()
{
    if (model_) present({AssistantSheet::Case::code, std::nullopt, std::nullopt, false, {}});
}

void AssistantsContent::copy(const AssistantItem& item)
{
    if (model_) present({AssistantSheet::Case::copy, item, std::nullopt, false, {}});
}

// This sheet and the share sheet also wait for the functions service, whereas the code and copy
// sheets ask only for the model.
void AssistantsContent::showWorkflowInfo(const AssistantItem& item)
{
    if (model_ && services_.functions) present({AssistantSheet::Case::workflowInfo, item, std::nullopt, false, {}});
}

void AssistantsContent::share(const AssistantItem& item)
{
    if (model_ && services_.functions) present({AssistantSheet::Case::share, item, std::nullopt, false, {}});
}

// Asks without blocking: open() returns at once, and `confirmed` runs later from the click on the
// confirm button. Any other way of closing the box runs nothing.
QMessageBox* AssistantsContent::confirm(const QString& title, const QString& message, const QString& confirmText, const char* name,
                                       std::function<void()> confirmed)
{
    // One question at a time: the earlier box closes as if cancelled, and deletes itself.
    if (confirmation_) confirmation_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* yes = box->addButton(confirmText, QMessageBox::DestructiveRole);
    yes->setObjectName("confirm");
    // Cancel is the default, so pressing Enter straight away does not confirm. As the only button
    // with the reject role it also answers Escape.
    box->setDefaultButton(box->addButton(localized(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole));
    // The page is the context object, so the action cannot run after the page is destroyed. The
    // callers below rely on this when their lambdas capture a bare `this`.
    connect(yes, &QPushButton::clicked, this, std::move(confirmed));
    confirmation_ = box;
    box->open();
    return box;
}

// Lessons share the title of assistants, although deleteMessage() gives them a text of their own.
std::string AssistantsContent::deleteTitle(AssistantItem::Kind kind) const
{
    switch (kind) {
    case AssistantItem::Kind::assistant:
    case AssistantItem::Kind::lesson: return l10n_.text("ASSISTANTS.DELETE_CONFIRMATION.TITLE");
    case AssistantItem::Kind::role: return l10n_.text("DASHBOARD.LINKS.ROLE_DELETE_TITLE");
    case AssistantItem::Kind::workflow: return l10n_.text("SHARED.WORKFLOW.DELETE_TITLE");
    }
    return {};
}

std::string AssistantsContent::deleteMessage(AssistantItem::Kind kind, std::string_view recordID, const AssistantItem::Map& data) const
{
    // A temporary item is made only to call name(), so the message follows the same naming rule as
    // AssistantItem itself.
    const auto name = AssistantItem{kind, std::string(recordID), data}.name();
    switch (kind) {
    case AssistantItem::Kind::assistant: return l10n_.text("ASSISTANTS.DELETE_CONFIRMATION.MESSAGE");
    case AssistantItem::Kind::role: return l10n_.text("DASHBOARD.LINKS.ROLE_DELETE_MESSAGE", {{"name", name}});
    case AssistantItem::Kind::lesson: return l10n_.text("NATIVE.ASSISTANTS.DELETE_LESSON_MESSAGE", {{"name", name}});
    // The parameter is called "naam" here and "name" in the texts above. It has to match the
    // placeholder in the translation, so the two cannot be made alike in the code alone.
    case AssistantItem::Kind::workflow: return l10n_.text("SHARED.WORKFLOW.DELETE_MESSAGE", {{"naam", name}});
    }
    return {};
}

// The lambda holds a copy of the item, so the delete concerns the one named in the question even
// if the lists change while the box is open.
void AssistantsContent::confirmDelete(const AssistantItem& item)
{
    confirm(QString::fromStdString(deleteTitle(item.kind)), QString::fromStdString(deleteMessage(item.kind, item.recordID, item.data)),
            localized(l10n_, "COMMON.DELETE"), "assistantConfirmDelete", [this, item] { performDelete(item); });
}

void AssistantsContent::performDelete(const AssistantItem& item)
{
    if (!model_) return;
    const QPointer<AssistantsContent> guard(this);
    // Only this item's pane closes, and only once it is gone.
    model_->remove(item, [guard, tag = item.id()](bool done) {
        // The selection is compared when the answer arrives, not when the delete starts: a user
        // who has moved on to another item keeps that one, and a failed delete leaves the pane
        // open.
        if (guard && done && guard->selection_ == tag) guard->select(std::nullopt);
    });
}

void AssistantsContent::confirmHide(const AssistantItem& item)
{
    confirm(localized(l10n_, "SHARED.ASSISTANTS.DIALOGS.UNSHARE_CONFIRMATION.TITLE"),
            localized(l10n_, "SHARED.ASSISTANTS.DIALOGS.UNSHARE_CONFIRMATION.MESSAGE",
                      {{"name", item.name()}, {"restore", l10n_.text("ASSISTANTS.OWNERSHIP.RESTORE")}}),
            localized(l10n_, "SHARED.ASSISTANTS.REMOVE_FROM_MY_LIST_TOOLTIP"), "assistantConfirmHide", [this, item] { performHide(item); });
}

// Unlike remove(), hide() is given no callback, so the pane closes straight away without waiting
// for a result.
void AssistantsContent::performHide(const AssistantItem& item)
{
    if (!model_) return;
    model_->hide(item.recordID);
    if (selection_ == item.id()) select(std::nullopt);
}

void AssistantsContent::confirmDeleteCollection(const AssistantCollection& collection)
{
    confirm(localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE_TITLE"), localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE_MESSAGE", {{"name", collection.name}}),
            localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE"), "assistantConfirmDeleteCollection",
            [this, collection] { performDeleteCollection(collection); });
}

void AssistantsContent::performDeleteCollection(const AssistantCollection& collection)
{
    // The tab is read when the user confirms and tells the model whether this is a lesson
    // collection. The question is window-modal, which keeps the user from switching tabs in
    // between.
    if (model_) model_->deleteCollection(collection, tab() == AssistantTab::lessons);
}

// Brings the alert in line with the model's error: it opens one, changes the text of the open one,
// or closes it when the error is gone. Repeated calls therefore never stack alerts.
void AssistantsContent::showError()
{
    // Without a model this counts as no error. The conditional yields a temporary, and binding it
    // to the reference keeps it alive to the end of the function.
    const auto& error = model_ ? model_->error() : std::optional<std::string>();
    if (!error) {
        // Closing here also emits finished. The handler below then finds no error and leaves the
        // model alone, so the two do not keep calling each other.
        if (errorAlert_) errorAlert_->close();
        return;
    }
    if (errorAlert_) {
        errorAlert_->setText(QString::fromStdString(*error));
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, localized(l10n_, "DOCUMENTATIE.ERROR_OCCURRED"), QString::fromStdString(*error),
                                  QMessageBox::NoButton, this);
    alert->setObjectName("assistantErrorAlert");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setDefaultButton(alert->addButton(localized(l10n_, "COMMON.CLOSE"), QMessageBox::RejectRole));
    alert->setEscapeButton(alert->defaultButton());
    // However it closes, the error is over; the same text set again later raises it again.
    connect(alert, &QMessageBox::finished, this, [this] {
        if (model_ && model_->error()) model_->setError(std::nullopt);
    });
    errorAlert_ = alert;
    alert->open();
}

// The item's kind decides whether the new collection is one for lessons, and the item goes along
// to the naming sheet.
void AssistantsContent::askCollection(const AssistantItem& item) { nameCollection(std::nullopt, item.kind == AssistantItem::Kind::lesson, item); }

void AssistantsContent::nameCollection(const std::optional<AssistantCollection>& rename, bool lessons, const std::optional<AssistantItem>& moving)
{
    // Renaming and moving exclude each other: with a collection to rename the item is dropped, and
    // so it stays out of the sheet's id too.
    const auto moved = rename ? std::nullopt : moving;
    if (model_) present({AssistantSheet::Case::collection, moved, rename, lessons, {}});
}

// Runs in stages: the conversion, a reload of the lists, then the editor. Each callback tests
// again what still exists, since the model is enough to finish the work and the page is needed
// only to show the result.
void AssistantsContent::convert(const AssistantItem& item)
{
    if (!model_) return;
    const QPointer<AssistantsContent> guard(this);
    const QPointer<AssistantsModel> model(model_);
    // The new workflow opens in the editor with the AI asked to make a fuller workflow of it. The
    // flow runs to its end when the screen has gone meanwhile: the shared model still reloads and the
    // stored tab still turns to the workflows, so the library opens there next time.
    // The new workflow lands in the section the edition gives workflows.
    const auto section = assistantTabFromRaw(BrandPolicy(model_->edition()).librarySection("workflows"))
                             .value_or(AssistantTab::workflows);
    // Busy stays on through both the conversion and the reload, so each way out with a living
    // model has to turn it off: the failure branch and the reload's callback.
    model_->setBusy(true);
    model_->convertToWorkflow(item.recordID, [guard, model, defaults = services_.defaults,
                                              section](AssistantsModel::Converted converted) {
        if (!model) return;
        if (!converted) {
            model->setError(model->failureText(converted.error()));
            model->setBusy(false);
            return;
        }
        // The new id is copied into the lambda, because `converted` ends with the outer callback
        // while the reload may still be running.
        model->reload([guard, model, defaults, section, created = *converted] {
            if (!model) return;
            model->setBusy(false);
            // A conversion can succeed without giving an id. The lists are then fresh, but there
            // is no notice, the tab stays as it was and no editor opens.
            if (!created) return;
            model->setNotice(model->text("ASSISTANTS.TO_WORKFLOW.HINT"));
            // The result is deliberately dropped: a tab that could not be stored does not keep the
            // workflow from opening.
            if (defaults) (void)defaults->set(tabKey, DesktopCore::JSONValue(std::string(rawValue(section))));
            // The steps from here on change the screen, so the page and its model must both still
            // be there.
            if (!guard || !guard->model_) return;
            guard->setTab(section);
            guard->select(AssistantItem::tag(AssistantItem::Kind::workflow, *created));
            // The editor reads the stored workflow by its id; the listed copy may be the reload's older one.
            guard->editWorkflow(AssistantItem{AssistantItem::Kind::workflow, *created, {}}, WorkflowEditorStart::ai());
        });
    });
}

} // namespace Korvane
