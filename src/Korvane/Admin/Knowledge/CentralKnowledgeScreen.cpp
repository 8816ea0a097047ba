// How the console's central knowledge list and its document editor sheet are built, and where exports go.

#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"

#include "Korvane/Admin/Shell/ConsoleText.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/DestinationProvider.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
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

std::string textOf(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.stringValue() ? *it->second.stringValue() : std::string();
}

std::vector<std::string> listOf(const Map& map, std::string_view key)
{
    std::vector<std::string> found;
    const auto it = map.find(key);
    if (it == map.end() || !it->second.arrayValue()) return found;
    for (const auto& value : *it->second.arrayValue())
        if (const auto* item = value.stringValue()) found.push_back(*item);
    return found;
}

QString joined(const std::vector<std::string>& values)
{
    QStringList parts;
    for (const auto& value : values) parts << qt(value);
    return parts.join(QStringLiteral(", "));
}

AnyValue::Array array(const std::vector<std::string>& values)
{
    AnyValue::Array out;
    for (const auto& value : values) out.emplace_back(value);
    return out;
}

void showInRed(QLabel* label)
{
    auto colours = label->palette();
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, label->palette()));
    label->setPalette(colours);
}

// Shows the file selected in the desktop's file manager, else opens its folder.
void showInFolder(const std::filesystem::path& file)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

} // namespace

// ---- Editor ----

CentralKnowledgeEditor::CentralKnowledgeEditor(CentralKnowledgeAdmin& model, ManagedKnowledgeDocument initial,
                                               std::vector<CentralKnowledgeSchool> schools, bool schoolEdition, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), item_(std::move(initial)), schools_(std::move(schools)), schoolEdition_(schoolEdition), l10n_(l10n)
{
    setObjectName(QStringLiteral("centralKnowledgeEditor"));
    setWindowTitle(text("ADMIN.CENTRAL_KNOWLEDGE.EDIT_TITLE"));
    resize(620, 760);
    build();
    connect(&model_, &CentralKnowledgeAdmin::changed, this, &CentralKnowledgeEditor::sync);
    if (!item_.id.empty() && item_.markdownEditable) loadMarkdown();
    sync();
}

QString CentralKnowledgeEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

void CentralKnowledgeEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(form_);
    busy_ = new QProgressBar(form_);
    busy_->setObjectName(QStringLiteral("markdownLoading"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setAccessibleName(text("KENNISBANK.LOADING"));
    column->addWidget(busy_);
    loadErrorLabel_ = new QLabel(form_);
    loadErrorLabel_->setWordWrap(true);
    showInRed(loadErrorLabel_);
    column->addWidget(loadErrorLabel_);
    retry_ = new QPushButton(text("DOCUMENTATIE.PERSONAL.RETRY"), form_);
    connect(retry_, &QPushButton::clicked, this, &CentralKnowledgeEditor::loadMarkdown);
    column->addWidget(retry_, 0, Qt::AlignLeft);
    error_ = new QLabel(form_);
    error_->setObjectName(QStringLiteral("editorError"));
    error_->setWordWrap(true);
    showInRed(error_);
    column->addWidget(error_);

    auto* fields = new QFormLayout;
    const auto field = [&](std::string_view key, const QString& value, auto apply) {
        auto* edit = new QLineEdit(value, form_);
        edit->setObjectName(QStringLiteral("field-") + qt(key.substr(key.rfind('.') + 1)));
        const auto label = text(key);
        edit->setAccessibleName(label);
        fields->addRow(label, edit);
        connect(edit, &QLineEdit::textEdited, this, [this, apply](const QString& typed) {
            apply(typed.toStdString());
            sync();
        });
        return edit;
    };
    const auto textKey = [this](const char* key) { return [this, key](const std::string& typed) { item_.knowledge.insert_or_assign(key, AnyValue(typed)); }; };
    const auto listKey = [this](const char* key) {
        return [this, key](const std::string& typed) { item_.knowledge.insert_or_assign(key, AnyValue(array(uniqueCommaSeparatedValues(typed)))); };
    };
    title_ = field("ADMIN.CENTRAL_KNOWLEDGE.TITLE_FIELD", qt(textOf(item_.knowledge, "title")), textKey("title"));
    if (item_.id.empty()) field("ADMIN.CENTRAL_KNOWLEDGE.FILE_NAME", qt(item_.fileName), [this](const std::string& typed) { item_.fileName = typed; });
    field("ADMIN.CENTRAL_KNOWLEDGE.TYPE", qt(textOf(item_.knowledge, "type")), textKey("type"));
    field("ADMIN.CENTRAL_KNOWLEDGE.DESCRIPTION", qt(textOf(item_.knowledge, "description")), textKey("description"));
    field("ADMIN.CENTRAL_KNOWLEDGE.TAGS", joined(listOf(item_.knowledge, "tags")), listKey("tags"));
    field("ADMIN.CENTRAL_KNOWLEDGE.RESOURCE", qt(textOf(item_.knowledge, "resource")), textKey("resource"));
    field("ADMIN.CENTRAL_KNOWLEDGE.SOURCE_URL", qt(textOf(item_.knowledge, "sourceUrl")), textKey("sourceUrl"));

    auto* status = new QComboBox(form_);
    status->setObjectName(QStringLiteral("statusPicker"));
    for (const auto& [value, key] : std::vector<std::pair<const char*, const char*>>{
             {"draft", "ADMIN.CENTRAL_KNOWLEDGE.DRAFT"}, {"published", "ADMIN.CENTRAL_KNOWLEDGE.PUBLISHED"}, {"archived", "ADMIN.CENTRAL_KNOWLEDGE.ARCHIVED"}})
        status->addItem(text(key), QString::fromLatin1(value));
    status->setCurrentIndex(status->findData(qt(textOf(item_.knowledge, "status"))));
    connect(status, &QComboBox::currentIndexChanged, this, [this, status] {
        item_.knowledge.insert_or_assign("status", AnyValue(status->currentData().toString().toStdString()));
        sync();
    });
    fields->addRow(text("ADMIN.CENTRAL_KNOWLEDGE.STATUS"), status);

    scope_ = new QComboBox(form_);
    scope_->setObjectName(QStringLiteral("scopePicker"));
    if (model_.canManageTenantScope()) scope_->addItem(text("ADMIN.CENTRAL_KNOWLEDGE.WHOLE_TENANT"), QStringLiteral("tenant"));
    scope_->addItem(text("ADMIN.CENTRAL_KNOWLEDGE.SELECTED_SCHOOLS"), QStringLiteral("schools"));
    scope_->setCurrentIndex(scope_->findData(qt(textOf(item_.knowledge, "scope"))));
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] {
        const bool wasTenant = centralKnowledgeTenantScope(item_.knowledge);
        item_.knowledge.insert_or_assign("scope", AnyValue(scope_->currentData().toString().toStdString()));
        // Turning to the whole tenant drops the schools and departments it no longer needs.
        if (!wasTenant && centralKnowledgeTenantScope(item_.knowledge)) {
            item_.knowledge.insert_or_assign("schoolIds", AnyValue(AnyValue::Array{}));
            item_.knowledge.insert_or_assign("departments", AnyValue(AnyValue::Array{}));
            for (auto* box : schoolsBox_->findChildren<QCheckBox*>()) box->setChecked(false);
            if (auto* departments = schoolsBox_->findChild<QLineEdit*>()) departments->clear();
        }
        sync();
    });
    fields->addRow(text("ADMIN.CENTRAL_KNOWLEDGE.SCOPE"), scope_);
    column->addLayout(fields);

    schoolsBox_ = new QWidget(form_);
    auto* schoolsLayout = new QFormLayout(schoolsBox_);
    schoolsLayout->setContentsMargins(0, 0, 0, 0);
    const auto manageable = model_.manageableSchoolIDs();
    for (const auto& school : schools_) {
        if (!model_.canManageTenantScope() && std::ranges::find(manageable, school.id) == manageable.end()) continue;
        auto* box = new QCheckBox(qt(school.name), schoolsBox_);
        box->setObjectName(QStringLiteral("school-") + qt(school.id));
        const auto ids = listOf(item_.knowledge, "schoolIds");
        box->setChecked(std::ranges::find(ids, school.id) != ids.end());
        connect(box, &QCheckBox::toggled, this, [this, id = school.id](bool on) {
            auto ids = listOf(item_.knowledge, "schoolIds");
            std::erase(ids, id);
            if (on) ids.push_back(id);
            item_.knowledge.insert_or_assign("schoolIds", AnyValue(array(ids)));
            sync();
        });
        schoolsLayout->addRow(box);
    }
    auto* departments = new QLineEdit(joined(listOf(item_.knowledge, "departments")), schoolsBox_);
    departments->setAccessibleName(text("ADMIN.CENTRAL_KNOWLEDGE.DEPARTMENTS"));
    connect(departments, &QLineEdit::textEdited, this, [this](const QString& typed) {
        item_.knowledge.insert_or_assign("departments", AnyValue(array(uniqueCommaSeparatedValues(typed.toStdString()))));
        sync();
    });
    schoolsLayout->addRow(text("ADMIN.CENTRAL_KNOWLEDGE.DEPARTMENTS"), departments);
    column->addWidget(schoolsBox_);

    // "audience" counts only as a map of Booleans; any other form reads as everyone and is replaced
    // whole by the first toggle.
    const auto audienceOf = [](const Map& knowledge) -> const Map* {
        const auto it = knowledge.find("audience");
        const auto* map = it == knowledge.end() ? nullptr : it->second.mapValue();
        if (!map || !std::ranges::all_of(*map, [](const auto& entry) { return entry.second.boolValue().has_value(); })) return nullptr;
        return map;
    };
    const auto audienceToggle = [&](const char* entry, std::string_view key) {
        auto* box = new QCheckBox(text(key), form_);
        box->setObjectName(QStringLiteral("audience-") + QString::fromLatin1(entry));
        const auto* map = audienceOf(item_.knowledge);
        const auto value = map && map->contains(entry) ? map->at(entry).boolValue() : std::nullopt;
        box->setChecked(value.value_or(true));
        connect(box, &QCheckBox::toggled, this, [this, entry, audienceOf](bool on) {
            const auto* found = audienceOf(item_.knowledge);
            Map audience = found ? *found : Map{{"medewerkers", AnyValue(true)}, {"leerlingen", AnyValue(true)}};
            audience.insert_or_assign(entry, AnyValue(on));
            item_.knowledge.insert_or_assign("audience", AnyValue(std::move(audience)));
            sync();
        });
        column->addWidget(box);
    };
    audienceToggle("medewerkers", "ADMIN.CENTRAL_KNOWLEDGE.SHARE_MEDEWERKERS");
    if (schoolEdition_) audienceToggle("leerlingen", "ADMIN.CENTRAL_KNOWLEDGE.SHARE_LEERLINGEN");

    markdownSection_ = new QWidget(form_);
    auto* markdownLayout = new QVBoxLayout(markdownSection_);
    markdownLayout->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(text("ADMIN.CENTRAL_KNOWLEDGE.MARKDOWN"), markdownSection_);
    auto headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    markdownLayout->addWidget(heading);
    markdown_ = new QPlainTextEdit(markdownSection_);
    markdown_->setObjectName(QStringLiteral("markdownEditor"));
    markdown_->setAccessibleName(heading->text());
    markdown_->setMinimumHeight(260);
    connect(markdown_, &QPlainTextEdit::textChanged, this, &CentralKnowledgeEditor::sync);
    markdownLayout->addWidget(markdown_);
    column->addWidget(markdownSection_);

    if (item_.id.empty()) {
        import_ = new QPushButton(symbolIcon("square.and.arrow.down", style()), text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF"), form_);
        import_->setObjectName(QStringLiteral("importBundle"));
        connect(import_, &QPushButton::clicked, this, [this] {
            const auto chosen = QFileDialog::getOpenFileName(this, text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF"), {}, QStringLiteral("ZIP (*.zip)"));
            if (!chosen.isEmpty()) chooseBundle(chosen.toStdString());
        });
        column->addWidget(import_, 0, Qt::AlignLeft);
        // The chosen bundle: the import's text beside a check mark.
        imported_ = new QWidget(form_);
        imported_->setObjectName(QStringLiteral("bundleChosen"));
        auto* chosenRow = new QHBoxLayout(imported_);
        chosenRow->setContentsMargins(0, 0, 0, 0);
        auto* check = new QLabel(imported_);
        showSymbol(check, "checkmark", 16);
        chosenRow->addWidget(check);
        chosenRow->addWidget(new QLabel(text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF"), imported_));
        chosenRow->addStretch(1);
        column->addWidget(imported_);
    }
    column->addStretch(1);
    scroll->setWidget(form_);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(text("COMMON.CANCEL"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(text("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("saveKnowledge"));
    save_->setDefault(true);
    // While a save runs the button shows a progress in place of its text, at the width it had.
    save_->setMinimumWidth(save_->sizeHint().width());
    saving_ = new QProgressBar(save_);
    saving_->setObjectName(QStringLiteral("saveProgress"));
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->setAttribute(Qt::WA_TransparentForMouseEvents);
    saving_->hide();
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!model_.busy()) QDialog::reject();
    });
    connect(save_, &QPushButton::clicked, this, &CentralKnowledgeEditor::save);
    outer->addWidget(buttons);
}

void CentralKnowledgeEditor::reject()
{
    // Only the buttons close the sheet: Escape and the window's close button would drop what was
    // typed without asking.
}

void CentralKnowledgeEditor::loadMarkdown()
{
    loading_ = true;
    loadError_.reset();
    sync();
    QPointer<CentralKnowledgeEditor> guard(this);
    model_.markdown(item_, [guard](std::expected<std::string, std::string> result) {
        if (!guard) return;
        guard->loading_ = false;
        if (result) guard->markdown_->setPlainText(qt(*result));
        else guard->loadError_ = result.error();
        guard->sync();
    });
}

void CentralKnowledgeEditor::chooseBundle(const std::filesystem::path& file)
{
    auto bytes = readKnowledgeBundle(file);
    if (!bytes) {
        // A file that is too large, no regular file or unreadable: one message for all, as the system's
        // own wording here is untranslated and names the path.
        model_.setAdminError(chatText("FILE.UNAVAILABLE"));
        return;
    }
    importing_ = std::move(*bytes);
    // A good choice answers the refusal of an earlier one.
    if (model_.adminError()) model_.setAdminError(std::nullopt);
    sync();
}

void CentralKnowledgeEditor::save()
{
    if (!save_->isEnabled()) return;
    auto copy = item_;
    if (textOf(copy.knowledge, "sourceUrl").empty()) copy.knowledge.erase("sourceUrl");
    QPointer<CentralKnowledgeEditor> guard(this);
    const auto done = [guard](bool saved) {
        if (guard && saved) guard->accept();
    };
    if (importing_) model_.importBundle(*importing_, copy.knowledge, done);
    else model_.save(copy, copy.markdownEditable ? std::optional(markdown_->toPlainText().toStdString()) : std::nullopt, done);
}

void CentralKnowledgeEditor::sync()
{
    const bool busy = model_.busy();
    busy_->setVisible(loading_);
    loadErrorLabel_->setVisible(loadError_.has_value());
    loadErrorLabel_->setText(qt(loadError_.value_or("")));
    retry_->setVisible(loadError_.has_value());
    error_->setVisible(model_.adminError().has_value());
    error_->setText(qt(model_.adminError().value_or("")));
    form_->setEnabled(!loading_ && !busy);
    schoolsBox_->setVisible(!centralKnowledgeTenantScope(item_.knowledge));
    markdownSection_->setVisible(item_.markdownEditable && !importing_);
    if (imported_) imported_->setVisible(importing_.has_value());
    cancel_->setEnabled(!busy);
    const bool can = centralKnowledgeCanSave(item_, markdown_->toPlainText().toStdString(), importing_.has_value(), schoolEdition_,
                                             loadError_.has_value());
    save_->setEnabled(can && !loading_ && !busy);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    save_->setAccessibleName(text("COMMON.SAVE"));
    const auto inside = save_->rect().adjusted(10, 0, -10, 0);
    saving_->setGeometry(inside.left(), inside.center().y() - 3, inside.width(), 6);
    saving_->setVisible(busy);
}

// ---- List ----

CentralKnowledgeList::CentralKnowledgeList(CentralKnowledgeAdmin& model, std::vector<CentralKnowledgeSchool> schools, bool schoolEdition,
                                           L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), schools_(std::move(schools)), schoolEdition_(schoolEdition), l10n_(l10n),
      exportRoot_(model.temporaryRoot())
{
    setObjectName(QStringLiteral("centralKnowledgeList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(text("ADMIN.CENTRAL_KNOWLEDGE.TITLE"), this);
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
    connect(search_, &QLineEdit::textChanged, this, &CentralKnowledgeList::rebuild);
    bar->addWidget(search_);
    add_ = new QPushButton(symbolIcon("plus", style()), text("ADMIN.CENTRAL_KNOWLEDGE.ADD_MARKDOWN"), this);
    add_->setObjectName(QStringLiteral("addKnowledge"));
    connect(add_, &QPushButton::clicked, this, [this] { edit(ManagedKnowledgeDocument::blank(model_.canManageTenantScope(), model_.manageableSchoolIDs())); });
    bar->addWidget(add_);
    export_ = new QPushButton(symbolIcon("square.and.arrow.up", style()), text("ADMIN.CENTRAL_KNOWLEDGE.EXPORT_OKF"), this);
    export_->setObjectName(QStringLiteral("exportKnowledge"));
    connect(export_, &QPushButton::clicked, this, &CentralKnowledgeList::exportBundle);
    bar->addWidget(export_);
    layout->addLayout(bar);

    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("centralKnowledgeLoading"));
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
    connect(retry_, &QPushButton::clicked, this, [this] { model_.load(); });
    layout->addWidget(retry_, 0, Qt::AlignLeft);
    empty_ = new QLabel(text("ADMIN.CENTRAL_KNOWLEDGE.EMPTY"), this);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("centralKnowledgeRows"));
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
        if (!exported_) return;
        const auto target = QFileDialog::getSaveFileName(this, text("ADMIN.CENTRAL_KNOWLEDGE.SAVE_AS"),
                                                         QString::fromStdString(exported_->filename().string()));
        if (target.isEmpty()) return;
        QFile::remove(target);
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

    connect(&model_, &CentralKnowledgeAdmin::changed, this, &CentralKnowledgeList::rebuild);
    rebuild();
    model_.load();
}

CentralKnowledgeList::~CentralKnowledgeList()
{
    // Leaving the screen takes the last export's folder with it.
    if (exported_) removeKnowledgeExport(exportRoot_, *exported_);
}

QString CentralKnowledgeList::text(std::string_view key) const { return qt(l10n_.text(key)); }

void CentralKnowledgeList::edit(const ManagedKnowledgeDocument& document)
{
    if (editor_) editor_->done(QDialog::Rejected);
    editor_ = new CentralKnowledgeEditor(model_, document, schools_, schoolEdition_, l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void CentralKnowledgeList::exportBundle()
{
    if (exporting_ || model_.busy() || model_.adminLoading()) return;
    exporting_ = true;
    rebuild();
    QPointer<CentralKnowledgeList> guard(this);
    model_.exportBundle([guard](std::expected<std::filesystem::path, std::string> result) {
        if (!guard) {
            if (result) std::filesystem::remove_all(result->parent_path());
            return;
        }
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

void CentralKnowledgeList::rebuild()
{
    const bool busy = model_.busy();
    busy_->setVisible(model_.adminLoading());
    error_->setVisible(model_.adminError().has_value());
    error_->setText(qt(model_.adminError().value_or("")));
    retry_->setVisible(model_.adminError().has_value());
    const auto& documents = model_.documents();
    empty_->setVisible(documents.empty() && !model_.adminLoading() && !model_.adminError());
    add_->setEnabled(!busy && !model_.adminLoading() && !model_.adminError());
    export_->setEnabled(!exporting_ && !busy && !model_.adminLoading());
    exportRow_->setVisible(exported_.has_value());
    if (exported_) exportLabel_->setText(QString::fromStdString(exported_->filename().string()));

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
        open->setAccessibleName(qt(document.title()));
        // The button's label: the title, then the file name and any processing line in the caption's size and colour.
        auto* label = new QVBoxLayout(open);
        label->setContentsMargins(6, 4, 6, 4);
        label->setSpacing(2);
        const auto line = [&](const QString& shown, const char* name, qreal scale) {
            auto* part = scale == 1.0 ? new QLabel(shown, open) : captionLabel(shown, open, scale);
            part->setObjectName(QLatin1String(name));
            part->setTextFormat(Qt::PlainText);
            // One line each: a wrapped label's height is not known when the row's height is taken.
            part->setWordWrap(false);
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->addWidget(part);
        };
        line(qt(document.title()), "knowledgeTitle", 1.0);
        line(qt(document.fileName), "knowledgeFileName", 0.85);
        if (document.processingStatus != "afgerond")
            line(qt(document.processingMessage.empty() ? document.processingStatus : document.processingMessage), "knowledgeProcessing", 0.85);
        open->setMinimumHeight(std::max(44, label->sizeHint().height()));
        connect(open, &QPushButton::clicked, this, [this, document] { edit(document); });
        column->addWidget(open);
        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(0, 0, 0, 0);
        column->addLayout(controls);
        const auto arrow = [&](std::string_view symbol, std::string_view key, int offset, bool atEnd) {
            auto* button = new QToolButton(row);
            button->setObjectName(offset < 0 ? QStringLiteral("moveUp") : QStringLiteral("moveDown"));
            button->setIcon(symbolIcon(symbol, style()));
            button->setToolTip(text(key));
            button->setAccessibleName(text(key));
            button->setAutoRaise(true);
            button->setMinimumSize(44, 44);
            button->setEnabled(!busy && !atEnd);
            connect(button, &QToolButton::clicked, this, [this, document, offset] { model_.move(document, offset); });
            controls->addWidget(button);
        };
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
            ask.setTextFormat(Qt::PlainText);
            auto* confirm = ask.addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
            ask.addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
            ask.exec();
            if (ask.clickedButton() == confirm) model_.remove(document);
        });
        controls->addWidget(remove);
        controls->addStretch(1);
        auto* item = new QListWidgetItem(rows_);
        item->setSizeHint(row->sizeHint());
        rows_->setItemWidget(item, row);
    }
}

// ---- Entry ----

std::filesystem::path centralKnowledgeExportRoot()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return std::filesystem::path(runtime) / "korvane";
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
}

QWidget* createCentralKnowledgeScreen(const DestinationScreenInputs& inputs, std::vector<CentralKnowledgeSchool> schools, QWidget* parent)
{
    const auto root = centralKnowledgeExportRoot();
    static bool swept = false;
    if (!std::exchange(swept, true)) sweepKnowledgeExports(root);
    CentralKnowledgeServices services;
    services.call = [functions = inputs.services.functions, tenant = inputs.context.tenant.tenant](const std::string& name, const Map& payload) {
        auto sent = payload;
        sent.insert_or_assign("tenant", AnyValue(tenant));
        return BackendCallable(functions, name, 600.0).call(AnyValue(std::move(sent)));
    };
    // Bound to the user and tenant signed in when the screen opened; nobody then means every call fails.
    const auto signedIn = inputs.services.auth ? inputs.services.auth->currentUser() : std::nullopt;
    services.sameAccount = [auth = inputs.services.auth, owner = signedIn ? signedIn->uid : std::string(),
                            tenant = signedIn ? signedIn->tenantID.value_or("default") : std::string()] {
        const auto user = auth ? auth->currentUser() : std::nullopt;
        return !owner.empty() && user && user->uid == owner && user->tenantID.value_or("default") == tenant;
    };
    services.temporaryRoot = root;
    services.message = [](const CloudBackend::BackendError& error) { return userMessage(error); };
    services.text = [](std::string_view key) { return chatText(key); };
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* model = new CentralKnowledgeAdmin(std::move(services), holder);
    auto* list = new CentralKnowledgeList(*model, std::move(schools), inputs.services.edition == DesktopBrand::school, inputs.l10n, holder);
    // The list goes first: its editor and pending work still speak to the model.
    model->setParent(list);
    layout->addWidget(list);
    return holder;
}

void registerCentralKnowledge(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::documentatie, [](const AdminScreenInputs& in, QWidget* parent) {
        const auto& admin = in.workspace.admin();
        std::vector<CentralKnowledgeSchool> schools;
        for (const auto& school : admin.schools()) schools.push_back({school.id, school.name});
        return createCentralKnowledgeScreen({admin.context(), in.services, in.l10n}, std::move(schools), parent);
    });
}

} // namespace Korvane::Admin
