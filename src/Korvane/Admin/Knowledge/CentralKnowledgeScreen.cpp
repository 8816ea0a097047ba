// How the console's central knowledge list is built, opens its editor and exports, and where exports go.

#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Knowledge/CentralKnowledgeErrors.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/DestinationProvider.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Shows the file selected in the desktop's file manager, else opens its folder.
void showInFolder(const std::filesystem::path& file)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id, which is left empty.
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    // Holds up the calling thread for at most 3000 ms. Any outcome other than a proper reply, such
    // as a timeout or a desktop without this service, falls through to opening the folder without
    // a selection.
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

} // namespace

// Builds the fixed widgets once; from then on rebuild() decides what shows and refills the rows.
// Since rebuild() touches nearly all of these widgets, they must exist before it first runs at the
// end.
NativeKnowledgeAdminView::NativeKnowledgeAdminView(CentralKnowledgeAdmin& model, std::vector<CentralKnowledgeSchool> schools, bool schoolEdition,
                                           L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), schools_(std::move(schools)), schoolEdition_(schoolEdition), l10n_(l10n),
      exportRoot_(model.temporaryRoot())
{
    setObjectName(QStringLiteral("centralKnowledgeList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(this);
    NativeNavigationTitle{"ADMIN.CENTRAL_KNOWLEDGE.TITLE", "Knowledge"}.apply(*this, title, l10n_);
    title->setObjectName(QStringLiteral("centralKnowledgeTitle"));
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    bar->addWidget(title);
    bar->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setAccessibleName(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    // Typing only filters the documents the model already holds; it starts no load.
    connect(search_, &QLineEdit::textChanged, this, &NativeKnowledgeAdminView::rebuild);
    bar->addWidget(search_);
    add_ = new QPushButton(symbolIcon("plus", style()), text("ADMIN.CENTRAL_KNOWLEDGE.ADD_MARKDOWN"), this);
    add_->setObjectName(QStringLiteral("addKnowledge"));
    // The blank document is made at the click, so it follows the rights and schools the model
    // reports at that moment.
    connect(add_, &QPushButton::clicked, this, [this] { edit(ManagedKnowledgeDocument::blank(model_.canManageTenantScope(), model_.manageableSchoolIDs())); });
    bar->addWidget(add_);
    export_ = new QPushButton(symbolIcon("square.and.arrow.up", style()), text("ADMIN.CENTRAL_KNOWLEDGE.EXPORT_OKF"), this);
    export_->setObjectName(QStringLiteral("exportKnowledge"));
    connect(export_, &QPushButton::clicked, this, &NativeKnowledgeAdminView::exportBundle);
    bar->addWidget(export_);
    layout->addLayout(bar);

    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("centralKnowledgeLoading"));
    // An empty range makes Qt show a moving bar without a known end.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setAccessibleName(text("KENNISBANK.LOADING"));
    layout->addWidget(busy_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("centralKnowledgeError"));
    error_->setWordWrap(true);
    showInRed(error_);
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENTATIE.PERSONAL.RETRY"), this);
    connect(retry_, &QPushButton::clicked, this, [this] { model_.knowledge().loadCentralKnowledge(); });
    layout->addWidget(retry_, 0, Qt::AlignLeft);
    empty_ = new QLabel(text("ADMIN.CENTRAL_KNOWLEDGE.EMPTY"), this);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("centralKnowledgeRows"));
    // Rows are not selectable because everything they offer goes through their own buttons.
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->setAccessibleName(title->text());
    layout->addWidget(rows_, 1);

    // The Linux desktop has no share sheet: the exported bundle is offered to be saved elsewhere or
    // shown in its folder.
    exportRow_ = new QWidget(this);
    auto* exportLayout = new QHBoxLayout(exportRow_);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    exportLabel_ = new QLabel(exportRow_);
    exportLabel_->setObjectName(QStringLiteral("exportedBundle"));
    exportLayout->addWidget(exportLabel_, 1);
    auto* saveAs = new QPushButton(text("ADMIN.CENTRAL_KNOWLEDGE.SAVE_AS"), exportRow_);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        // hideEvent() drops the export without touching this row, so the button can't rely on its
        // own visibility and checks again.
        if (!exported_) return;
        const auto target = QFileDialog::getSaveFileName(this, text("ADMIN.CENTRAL_KNOWLEDGE.SAVE_AS"),
                                                         QString::fromStdString(exported_->filename().string()));
        if (target.isEmpty()) return;
        // QFile::copy() refuses to overwrite, so a file already at the chosen path has to go
        // before the copy.
        QFile::remove(target);
        // The failure goes to the model, so it appears in the same error line as a failed load.
        if (!QFile::copy(QString::fromStdString(exported_->string()), target)) model_.setAdminError(chatText("FILE.UNAVAILABLE"));
    });
    exportLayout->addWidget(saveAs);
    auto* reveal = new QPushButton(text("ADMIN.CENTRAL_KNOWLEDGE.SHOW_IN_FOLDER"), exportRow_);
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (exported_) showInFolder(*exported_);
    });
    exportLayout->addWidget(reveal);
    exportRow_->hide();
    layout->addWidget(exportRow_);

    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, [this] { model_.knowledge().loadCentralKnowledge(); });

    // Connected after the widgets are built, because each change of the model runs rebuild() over
    // them.
    connect(&model_, &CentralKnowledgeAdmin::changed, this, &NativeKnowledgeAdminView::rebuild);
    rebuild();
}

void NativeKnowledgeAdminView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the row in line again after hideEvent(), which drops the export but leaves the
    // widgets as they were.
    exportRow_->setVisible(exported_.has_value());
    // Each time the list comes on screen; a window restored from its icon is no new showing.
    if (!event->spontaneous()) model_.knowledge().loadCentralKnowledge();
}

// Covers an export that finished while the list was already hidden: hideEvent() had run by then,
// so the view still holds it.
NativeKnowledgeAdminView::~NativeKnowledgeAdminView()
{
    // Leaving the screen takes the last export's folder with it.
    if (exported_) removeKnowledgeExport(exportRoot_, *exported_);
}

void NativeKnowledgeAdminView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, as when the window is minimised; the
    // export then stays available for when the window returns.
    if (event->spontaneous() || !exported_) return;
    // No widget is touched here: this also runs while the window closes around the list.
    removeKnowledgeExport(exportRoot_, *exported_);
    // Without this the destructor would remove the same export again and the save button would
    // offer a file that is gone.
    exported_.reset();
}

QString NativeKnowledgeAdminView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void NativeKnowledgeAdminView::edit(const ManagedKnowledgeDocument& document)
{
    // One editor at a time: the open one closes as rejected before editor_ is pointed at its
    // successor.
    if (editor_) editor_->done(QDialog::Rejected);
    editor_ = new ManagedKnowledgeEditor(model_, document, schools_, schoolEdition_, l10n_, this);
    // open() returns at once, so the dialog outlives this call and has to delete itself when it
    // closes.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void NativeKnowledgeAdminView::exportBundle()
{
    // A request made during other work is dropped, not queued. The export button is disabled under
    // the same three conditions.
    if (exporting_ || model_.busy() || model_.adminLoading()) return;
    // Set before the rebuild, which reads it to disable the button while the export runs.
    exporting_ = true;
    rebuild();
    // The reply may arrive after the view is destroyed; the QPointer is null by then, where a
    // captured "this" would dangle.
    QPointer<NativeKnowledgeAdminView> guard(this);
    model_.knowledge().exportCentralKnowledgeBundle([guard](std::expected<std::filesystem::path, std::string> result) {
        if (!guard) {
            // With the view gone nobody else would clean up this export, so its folder is removed
            // here.
            if (result) std::filesystem::remove_all(result->parent_path());
            return;
        }
        // Cleared on success and failure alike, or the export button would stay disabled.
        guard->exporting_ = false;
        if (result) {
            // Only the newest export is kept: the one it replaces goes with its folder.
            if (guard->exported_) removeKnowledgeExport(guard->exportRoot_, *guard->exported_);
            guard->exported_ = *result;
        } else {
            guard->model_.setAdminError(result.error());
        }
        guard->rebuild();
    });
}

// Runs after each search edit, model change and export step, and derives the whole display from
// the current state instead of patching it. All row widgets are made anew, so no state may be kept
// in them.
void NativeKnowledgeAdminView::rebuild()
{
    const bool busy = model_.busy();
    busy_->setVisible(model_.adminLoading());
    error_->setVisible(model_.adminError().has_value());
    error_->setText(qt(model_.adminError().value_or("")));
    retry_->setVisible(model_.adminError().has_value());
    const auto& documents = model_.managedDocuments();
    // Looks at the whole list, not the search result: a search without matches leaves the rows
    // blank and does not show this text.
    empty_->setVisible(documents.empty() && !model_.adminLoading() && !model_.adminError());
    // Adding also waits until an error is gone, whereas exporting below does not look at the
    // error.
    add_->setEnabled(!busy && !model_.adminLoading() && !model_.adminError());
    export_->setEnabled(!exporting_ && !busy && !model_.adminLoading());
    exportRow_->setVisible(exported_.has_value());
    if (exported_) exportLabel_->setText(QString::fromStdString(exported_->filename().string()));

    // Clearing destroys the rows together with the widgets set on them, so pointers to a row's
    // buttons do not survive a rebuild.
    rows_->clear();
    const auto query = search_->text().toStdString();
    for (const auto& document : documents) {
        if (!matchesSearchQuery(query, {document.title(), document.fileName})) continue;
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("knowledge-") + qt(document.id));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(8);
        auto* open = new QPushButton(row);
        open->setObjectName(QStringLiteral("openKnowledge"));
        open->setFlat(true);
        // The visible text sits in child labels and the button itself has none, so assistive
        // technology needs the name set here.
        open->setAccessibleName(qt(document.title()));
        // The button's label: the title, then the file name and any processing line in the caption's size and colour.
        auto* label = new QVBoxLayout(open);
        label->setContentsMargins(6, 4, 6, 4);
        label->setSpacing(2);
        const auto line = [&](const QString& shown, const char* name, qreal scale) {
            auto* part = scale == 1.0 ? new QLabel(shown, open) : captionLabel(shown, open, scale);
            part->setObjectName(QLatin1String(name));
            // Otherwise QLabel would guess the format, and a title such as "<b>Plan</b>" would be
            // shown as markup instead of as written.
            part->setTextFormat(Qt::PlainText);
            // One line each: a wrapped label's height is not known when the row's height is taken.
            part->setWordWrap(false);
            // The labels cover the button; letting the mouse through makes a click on the text
            // open the document.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->addWidget(part);
        };
        line(qt(document.title()), "knowledgeTitle", 1.0);
        line(qt(document.fileName), "knowledgeFileName", 0.85);
        // A finished document gets two lines. Any other status adds a third: its message, or the
        // bare status when the message is empty.
        if (document.processingStatus != "afgerond")
            line(qt(document.processingMessage.empty() ? document.processingStatus : document.processingMessage), "knowledgeProcessing", 0.85);
        // A push button measures its own text and icon, not a layout placed inside it, so the
        // height is set by hand with 44 as the floor: a hint of 38 gives 44, a hint of 60 stays
        // 60.
        open->setMinimumHeight(std::max(44, label->sizeHint().height()));
        // The document is captured by value, because the model's list may have been replaced by
        // the time of the click.
        connect(open, &QPushButton::clicked, this, [this, document] { edit(document); });
        column->addWidget(open);
        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(0, 0, 0, 0);
        column->addLayout(controls);
        // The offset is -1 for up and +1 for down, and its sign also picks the object name. The
        // arrow is off while the model is busy or the document is already at that end.
        const auto arrow = [&](std::string_view symbol, std::string_view key, int offset, bool atEnd) {
            auto* button = new QToolButton(row);
            button->setObjectName(offset < 0 ? QStringLiteral("moveUp") : QStringLiteral("moveDown"));
            button->setIcon(symbolIcon(symbol, style()));
            button->setToolTip(text(key));
            button->setAccessibleName(text(key));
            button->setAutoRaise(true);
            button->setMinimumSize(44, 44);
            button->setEnabled(!busy && !atEnd);
            connect(button, &QToolButton::clicked, this, [this, document, offset] { model_.knowledge().moveCentralKnowledge(document, offset); });
            controls->addWidget(button);
        };
        // The ends are those of the full list, not of the search result. With A, B and C loaded
        // and only B matching, both of B's arrows stay enabled. The loop runs only for a list with
        // documents, so front() and back() exist.
        arrow("arrow.up", "COMMON.MOVE_UP", -1, document.id == documents.front().id);
        arrow("arrow.down", "COMMON.MOVE_DOWN", +1, document.id == documents.back().id);
        // A desktop list has no swipe: the row's trash button asks for the deletion instead.
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteKnowledge"));
        remove->setIcon(symbolIcon("trash", style()));
        remove->setToolTip(text("COMMON.DELETE"));
        remove->setAccessibleName(text("COMMON.DELETE"));
        remove->setAutoRaise(true);
        remove->setMinimumSize(44, 44);
        remove->setEnabled(!busy);
        connect(remove, &QToolButton::clicked, this, [this, document] {
            QMessageBox ask(QMessageBox::Warning, text("ADMIN.CENTRAL_KNOWLEDGE.DELETE_TITLE"), qt(document.title()), QMessageBox::NoButton, this);
            // The title is part of the message, so it is shown as written here too.
            ask.setTextFormat(Qt::PlainText);
            auto* confirm = ask.addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
            ask.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
            ask.exec();
            // Only the delete button itself deletes; cancelling, Escape or closing the box leaves
            // the document alone.
            if (ask.clickedButton() == confirm) model_.knowledge().deleteCentralKnowledge(document);
        });
        controls->addWidget(remove);
        controls->addStretch(1);
        auto* item = new QListWidgetItem(rows_);
        // A list item does not measure the widget set on it. The hint is taken once the row is
        // complete; taken earlier, it would leave out the controls.
        item->setSizeHint(row->sizeHint());
        rows_->setItemWidget(item, row);
    }
}

std::filesystem::path centralKnowledgeExportRoot()
{
    // An unset and an empty variable are treated alike, and both lead to the cache folder.
    // "/run/user/1000" gives "/run/user/1000/korvane".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return std::filesystem::path(runtime) / "korvane";
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
}

// Makes a knowledge model of its own for the given tenant and passes it to the overload below,
// which builds the widgets.
QWidget* createCentralKnowledgeScreen(const DestinationScreenInputs& inputs, std::vector<CentralKnowledgeSchool> schools, QWidget* parent,
                                      std::optional<std::string> explicitTenant)
{
    // Bound to the user and tenant signed in when the screen opened; nobody then means every call fails.
    NativeKnowledgeModel::CurrentUser currentUser;
    if (inputs.services.auth)
        currentUser = [auth = inputs.services.auth]() -> std::optional<std::pair<std::string, std::string>> {
            // Asked anew at each call, so a sign-out or a change of account after opening is
            // noticed. An account without a tenant counts as "default".
            const auto user = auth->currentUser();
            if (!user) return std::nullopt;
            return std::pair{user->uid, user->tenantID.value_or("default")};
        };
    auto knowledge = std::make_shared<NativeKnowledgeModel>(inputs.context.tenant, inputs.context.identity, explicitTenant,
                                                            NativeKnowledgeModel::Backend{inputs.services.functions, currentUser});
    return createCentralKnowledgeScreen(inputs, std::move(knowledge), std::move(schools), parent);
}

QWidget* createCentralKnowledgeScreen(const DestinationScreenInputs& inputs, std::shared_ptr<NativeKnowledgeModel> knowledge,
                                      std::vector<CentralKnowledgeSchool> schools, QWidget* parent)
{
    const auto root = centralKnowledgeExportRoot();
    static bool swept = false;
    // The exchange reads the flag and sets it in one step, so only the first screen of a run
    // sweeps. Later screens leave the folder alone, where another list may still hold an export.
    if (!std::exchange(swept, true)) sweepKnowledgeExports(root);
    CentralKnowledgeServices services;
    services.model = knowledge;
    // The lambdas hold the shared pointer by value, which keeps the knowledge model alive for as
    // long as the services are.
    services.call = [knowledge](const std::string& name, Map payload, std::function<void(CentralKnowledgeServices::Reply)> done) {
        knowledge->callCentralFunction(name, std::move(payload), std::move(done));
    };
    services.sameAccount = [knowledge] { return knowledge->verifySession().has_value(); };
    services.temporaryRoot = root;
    services.message = [](const CloudBackend::BackendError& error) { return userMessage(error); };
    services.text = [](std::string_view key) { return chatText(key); };
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list's constructor needs the model, so the model is made first, with the holder as its
    // owner until the list can take over.
    auto* model = new CentralKnowledgeAdmin(std::move(services), holder);
    auto* list = new NativeKnowledgeAdminView(*model, std::move(schools), inputs.services.edition == DesktopBrand::school, inputs.l10n, holder);
    // The list goes first: its editor and pending work still speak to the model.
    model->setParent(list);
    layout->addWidget(list);
    return holder;
}

void registerCentralKnowledge(AdminConsoleDestination& console)
{
    // The function runs at each build of the screen, so the schools are read afresh from the
    // workspace every time.
    console.registerScreen(AdminRoute::documentatie, [](const AdminScreenInputs& in, QWidget* parent) {
        const auto& admin = in.workspace.admin();
        std::vector<CentralKnowledgeSchool> schools;
        for (const auto& school : admin.schools()) schools.push_back({school.id, school.name});
        // The workspace's model of the current tenant, the same one at every build.
        return createCentralKnowledgeScreen({admin.context(), in.services, in.l10n}, in.workspace.knowledge(), std::move(schools), parent);
    });
}

} // namespace Korvane::Admin
