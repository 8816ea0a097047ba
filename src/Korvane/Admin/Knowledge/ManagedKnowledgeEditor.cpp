// How the central knowledge editor sheet is built, loads a document's Markdown, takes a bundle and saves.

#include "Korvane/Admin/Knowledge/ManagedKnowledgeEditor.h"

#include "Korvane/Admin/Knowledge/CentralKnowledgeErrors.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// A missing key and a value that is not a string both come back as an empty string, so callers
// cannot tell them from a stored empty text.
std::string textOf(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.stringValue() ? *it->second.stringValue() : std::string();
}

// Gives an empty list when the key is missing or holds no array, and skips entries that are not
// strings: an array of "a", 3 and "b" reads as "a" and "b". An edit that writes the list back
// therefore stores it without the skipped entries.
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

// The way back from listOf: it wraps the strings as values, so an edited list can go into the
// knowledge map again.
AnyValue::Array array(const std::vector<std::string>& values)
{
    AnyValue::Array out;
    for (const auto& value : values) out.emplace_back(value);
    return out;
}

} // namespace

// The sheet works on item_, its own copy of the document, and the caller's document stays as it
// was. The order in the body matters: sync reads the widgets that build makes, so build has to
// finish before the model's signal is connected and before the first sync.
ManagedKnowledgeEditor::ManagedKnowledgeEditor(CentralKnowledgeAdmin& model, ManagedKnowledgeDocument initial,
                                               std::vector<CentralKnowledgeSchool> schools, bool schoolEdition, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), item_(std::move(initial)), schools_(std::move(schools)), schoolEdition_(schoolEdition), l10n_(l10n)
{
    setObjectName(QStringLiteral("centralKnowledgeEditor"));
    setWindowTitle(text("ADMIN.CENTRAL_KNOWLEDGE.EDIT_TITLE"));
    resize(620, 760);
    build();
    connect(&model_, &CentralKnowledgeAdmin::changed, this, &ManagedKnowledgeEditor::sync);
    // A new document has no id and so no stored Markdown to fetch; its editor starts blank. The
    // sync below is what sets the first state of the buttons and sections in that case.
    if (!item_.id.empty() && item_.markdownEditable) loadMarkdown();
    sync();
}

QString ManagedKnowledgeEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Makes the widgets once and ties them to item_. The field handlers write their change into item_
// as it happens and then call sync, so save can take item_ as it stands; the Markdown is the
// exception and is read from its editor. Start values are set before the handlers are connected,
// so filling the form does not write to item_.
void ManagedKnowledgeEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(form_);
    busy_ = new QProgressBar(form_);
    busy_->setObjectName(QStringLiteral("markdownLoading"));
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, as the length of the
    // load is not known.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setAccessibleName(text("KENNISBANK.LOADING"));
    column->addWidget(busy_);
    loadErrorLabel_ = new QLabel(form_);
    loadErrorLabel_->setWordWrap(true);
    showInRed(loadErrorLabel_);
    column->addWidget(loadErrorLabel_);
    retry_ = new QPushButton(text("DOCUMENTATIE.PERSONAL.RETRY"), form_);
    connect(retry_, &QPushButton::clicked, this, &ManagedKnowledgeEditor::loadMarkdown);
    column->addWidget(retry_, 0, Qt::AlignLeft);
    error_ = new QLabel(form_);
    error_->setObjectName(QStringLiteral("editorError"));
    error_->setWordWrap(true);
    showInRed(error_);
    column->addWidget(error_);

    auto* fields = new QFormLayout;
    // Adds one labelled line whose typed text goes through apply into item_. The connection is to
    // textEdited, which Qt sends for the user's typing but not for setText, so code can rewrite a
    // field without storing its text again.
    const auto field = [&](std::string_view key, const QString& value, auto apply) {
        auto* edit = new QLineEdit(value, form_);
        // The object name takes the part of the key after its last dot:
        // "ADMIN.CENTRAL_KNOWLEDGE.TAGS" gives "field-TAGS". Renaming a key therefore renames the
        // widget too.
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
    // A list field shows the stored list once it is left: rewriting it at every key would eat the
    // comma before the next value could be typed.
    const auto showsList = [this](QLineEdit* edit, const char* key) {
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] { edit->setText(joined(listOf(item_.knowledge, key))); });
    };
    // The handler keeps the bare pointer to the key and runs long after build has returned, so
    // pass a string literal here, not the buffer of a temporary string.
    const auto textKey = [this](const char* key) { return [this, key](const std::string& typed) { item_.knowledge.insert_or_assign(key, AnyValue(typed)); }; };
    const auto listKey = [this](const char* key) {
        return [this, key](const std::string& typed) { item_.knowledge.insert_or_assign(key, AnyValue(array(uniqueCommaSeparatedValues(typed)))); };
    };
    title_ = field("ADMIN.CENTRAL_KNOWLEDGE.TITLE_FIELD", qt(textOf(item_.knowledge, "title")), textKey("title"));
    // The file name can be typed for a new document alone. It belongs to the document itself and
    // goes into item_.fileName, not into the knowledge map like the other fields.
    if (item_.id.empty()) field("ADMIN.CENTRAL_KNOWLEDGE.FILE_NAME", qt(item_.fileName), [this](const std::string& typed) { item_.fileName = typed; });
    field("ADMIN.CENTRAL_KNOWLEDGE.TYPE", qt(textOf(item_.knowledge, "type")), textKey("type"));
    field("ADMIN.CENTRAL_KNOWLEDGE.DESCRIPTION", qt(textOf(item_.knowledge, "description")), textKey("description"));
    showsList(field("ADMIN.CENTRAL_KNOWLEDGE.TAGS", joined(listOf(item_.knowledge, "tags")), listKey("tags")), "tags");
    field("ADMIN.CENTRAL_KNOWLEDGE.RESOURCE", qt(textOf(item_.knowledge, "resource")), textKey("resource"));
    field("ADMIN.CENTRAL_KNOWLEDGE.SOURCE_URL", qt(textOf(item_.knowledge, "sourceUrl")), textKey("sourceUrl"));

    auto* status = new QComboBox(form_);
    status->setObjectName(QStringLiteral("statusPicker"));
    for (const auto& [value, key] : std::vector<std::pair<const char*, const char*>>{
             {"draft", "ADMIN.CENTRAL_KNOWLEDGE.DRAFT"}, {"published", "ADMIN.CENTRAL_KNOWLEDGE.PUBLISHED"}, {"archived", "ADMIN.CENTRAL_KNOWLEDGE.ARCHIVED"}})
        status->addItem(text(key), QString::fromLatin1(value));
    // findData gives -1 for a status outside these three, which leaves the picker blank. The
    // stored value then stays in item_ until the user picks another.
    status->setCurrentIndex(status->findData(qt(textOf(item_.knowledge, "status"))));
    connect(status, &QComboBox::currentIndexChanged, this, [this, status] {
        item_.knowledge.insert_or_assign("status", AnyValue(status->currentData().toString().toStdString()));
        sync();
    });
    fields->addRow(text("ADMIN.CENTRAL_KNOWLEDGE.STATUS"), status);

    scope_ = new QComboBox(form_);
    scope_->setObjectName(QStringLiteral("scopePicker"));
    // Without the right to the whole tenant the picker has no such entry, so a document stored
    // with the scope "tenant" shows a blank picker rather than a wrong choice.
    if (model_.canManageTenantScope()) scope_->addItem(text("ADMIN.CENTRAL_KNOWLEDGE.WHOLE_TENANT"), QStringLiteral("tenant"));
    scope_->addItem(text("ADMIN.CENTRAL_KNOWLEDGE.SELECTED_SCHOOLS"), QStringLiteral("schools"));
    scope_->setCurrentIndex(scope_->findData(qt(textOf(item_.knowledge, "scope"))));
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] {
        // Has to be read before the next line overwrites the scope; afterwards a real change to
        // the whole tenant could not be told from a scope that already was one.
        const bool wasTenant = centralKnowledgeTenantScope(item_.knowledge);
        item_.knowledge.insert_or_assign("scope", AnyValue(scope_->currentData().toString().toStdString()));
        // Turning to the whole tenant drops the schools and departments it no longer needs.
        if (!wasTenant && centralKnowledgeTenantScope(item_.knowledge)) {
            // Emptying the stored list here also removes ids of schools that have no check box
            // below. Unticking the boxes would reach just the ids on show.
            item_.knowledge.insert_or_assign("schoolIds", AnyValue(AnyValue::Array{}));
            item_.knowledge.insert_or_assign("departments", AnyValue(AnyValue::Array{}));
            for (auto* box : schoolsBox_->findChildren<QCheckBox*>()) box->setChecked(false);
            // clear sends no textEdited, so the departments handler does not run; that is why the
            // stored departments are emptied separately above.
            if (auto* departments = schoolsBox_->findChild<QLineEdit*>()) departments->clear();
        }
        sync();
    });
    fields->addRow(text("ADMIN.CENTRAL_KNOWLEDGE.SCOPE"), scope_);
    column->addLayout(fields);

    // The schools and departments share one widget, so sync can hide them together when the
    // document is for the whole tenant.
    schoolsBox_ = new QWidget(form_);
    auto* schoolsLayout = new QFormLayout(schoolsBox_);
    schoolsLayout->setContentsMargins(0, 0, 0, 0);
    const auto manageable = model_.manageableSchoolIDs();
    for (const auto& school : schools_) {
        // An administrator without tenant rights sees the schools they manage. A stored id of
        // another school gets no box, and ticking the boxes that are shown leaves it in the list.
        if (!model_.canManageTenantScope() && std::ranges::find(manageable, school.id) == manageable.end()) continue;
        auto* box = new QCheckBox(plainMenuTitle(qt(school.name)), schoolsBox_);
        box->setObjectName(QStringLiteral("school-") + qt(school.id));
        const auto ids = listOf(item_.knowledge, "schoolIds");
        box->setChecked(std::ranges::find(ids, school.id) != ids.end());
        connect(box, &QCheckBox::toggled, this, [this, id = school.id](bool on) {
            auto ids = listOf(item_.knowledge, "schoolIds");
            // The id is taken out before it may be added, so ticking cannot store it twice. With
            // "a" and "b" stored, turning "a" off and on again gives "b", "a".
            std::erase(ids, id);
            if (on) ids.push_back(id);
            item_.knowledge.insert_or_assign("schoolIds", AnyValue(array(ids)));
            sync();
        });
        schoolsLayout->addRow(box);
    }
    auto* departments = new QLineEdit(joined(listOf(item_.knowledge, "departments")), schoolsBox_);
    departments->setObjectName(QStringLiteral("field-DEPARTMENTS"));
    departments->setAccessibleName(text("ADMIN.CENTRAL_KNOWLEDGE.DEPARTMENTS"));
    showsList(departments, "departments");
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
        // An entry the map lacks counts as shared. With just "medewerkers" stored as false, that
        // box starts unticked and the "leerlingen" box ticked.
        box->setChecked(value.value_or(true));
        connect(box, &QCheckBox::toggled, this, [this, entry, audienceOf](bool on) {
            const auto* found = audienceOf(item_.knowledge);
            // Works on a copy, because found points into the very value that the insert below
            // replaces. Without a usable map both groups start as true, so turning "medewerkers"
            // off stores false for it and true for "leerlingen", also where the latter has no box.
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
    connect(markdown_, &QPlainTextEdit::textChanged, this, &ManagedKnowledgeEditor::sync);
    markdownLayout->addWidget(markdown_);
    column->addWidget(markdownSection_);

    // Import is offered for a new document alone. For an existing one imported_ is not made, which
    // is why sync tests it before use.
    if (item_.id.empty()) {
        import_ = new QPushButton(symbolIcon("square.and.arrow.down", style()), text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF"), form_);
        import_->setObjectName(QStringLiteral("importBundle"));
        connect(import_, &QPushButton::clicked, this, [this] {
            const auto chosen = QFileDialog::getOpenFileName(this, text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF"), {}, QStringLiteral("ZIP (*.zip)"));
            // A cancelled dialog returns an empty name; a bundle chosen earlier then stays chosen.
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
    // Enter in a line field presses the default button, so it saves as a click would, as long as
    // the button is enabled.
    save_->setDefault(true);
    // While a save runs the button shows a progress in place of its text, at the width it had.
    save_->setMinimumWidth(save_->sizeHint().width());
    // The bar is a child of the button without a layout, so sync has to place it by hand.
    saving_ = new QProgressBar(save_);
    saving_->setObjectName(QStringLiteral("saveProgress"));
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->setAttribute(Qt::WA_TransparentForMouseEvents);
    saving_->hide();
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Names QDialog's own reject, because the override in this class does nothing. While the
        // model is busy the sheet stays open, so the outcome of a save can still be shown in it.
        if (!model_.busy()) QDialog::reject();
    });
    connect(save_, &QPushButton::clicked, this, &ManagedKnowledgeEditor::save);
    outer->addWidget(buttons);
}

void ManagedKnowledgeEditor::reject()
{
    // Only the buttons close the sheet: Escape and the window's close button would drop what was
    // typed without asking.
}

// Runs for the first load and again from the retry button. The sync before the request disables
// the form, which holds that button, so a second load cannot be started from it while one is under
// way.
void ManagedKnowledgeEditor::loadMarkdown()
{
    loading_ = true;
    loadError_.reset();
    sync();
    // The answer may come after the sheet is gone. The guarded pointer is then null and the answer
    // is dropped, where a plain this would point at a deleted object.
    QPointer<ManagedKnowledgeEditor> guard(this);
    model_.knowledge().centralKnowledgeMarkdown(item_, [guard](std::expected<std::string, std::string> result) {
        if (!guard) return;
        // Cleared before the text is set, since setPlainText sends textChanged and so runs sync at
        // once, which must already see the load as ended.
        guard->loading_ = false;
        if (result) guard->markdown_->setPlainText(qt(*result));
        else guard->loadError_ = result.error();
        guard->sync();
    });
}

void ManagedKnowledgeEditor::chooseBundle(const std::filesystem::path& file)
{
    auto bytes = readKnowledgeBundle(file);
    // When the file cannot be read, importing_ is left alone, so a bundle chosen before it remains
    // the one to import.
    if (!bytes) {
        model_.setAdminError(userMessage(bytes.error()));
        return;
    }
    importing_ = std::move(*bytes);
    sync();
}

// Hands the work to the model and returns; the sheet closes later, from done, and just when the
// save succeeded. After a failure it stays open with the fields as they were.
void ManagedKnowledgeEditor::save()
{
    // Relies on the state the last sync gave the button, so whatever decides if saving is allowed
    // has to be followed by a sync.
    if (!save_->isEnabled()) return;
    // The empty source address is removed from a copy, so item_ keeps matching the form if the
    // save fails.
    auto copy = item_;
    if (textOf(copy.knowledge, "sourceUrl").empty()) copy.knowledge.erase("sourceUrl");
    QPointer<ManagedKnowledgeEditor> guard(this);
    const auto done = [guard](bool saved) {
        if (guard && saved) guard->accept();
    };
    // A chosen bundle goes before the typed Markdown: the import gets the bundle and the knowledge
    // map, but neither the file name nor the editor's text. Otherwise the document is saved, with
    // no Markdown passed when it is not editable.
    if (importing_) model_.knowledge().importCentralKnowledgeBundle(*importing_, copy.knowledge, done);
    else model_.knowledge().saveCentralKnowledge(copy, copy.markdownEditable ? std::optional(markdown_->toPlainText().toStdString()) : std::nullopt, done);
}

// Derives what the sheet shows from item_, the load state, the chosen bundle and the model. It
// changes none of these, so it can be called after any change and more than once in a row.
void ManagedKnowledgeEditor::sync()
{
    const bool busy = model_.busy();
    busy_->setVisible(loading_);
    loadErrorLabel_->setVisible(loadError_.has_value());
    loadErrorLabel_->setText(qt(loadError_.value_or("")));
    retry_->setVisible(loadError_.has_value());
    error_->setVisible(model_.adminError().has_value());
    error_->setText(qt(model_.adminError().value_or("")));
    // Locks the fields during a load or a save, so the document cannot change under the request.
    // Cancel lies outside form_ and stays usable during a load.
    form_->setEnabled(!loading_ && !busy);
    schoolsBox_->setVisible(!centralKnowledgeTenantScope(item_.knowledge));
    // Choosing a bundle hides the Markdown section but does not clear what was typed there.
    markdownSection_->setVisible(item_.markdownEditable && !importing_);
    if (imported_) imported_->setVisible(importing_.has_value());
    cancel_->setEnabled(!busy);
    const bool can = centralKnowledgeCanSave(item_, markdown_->toPlainText().toStdString(), importing_.has_value(), schoolEdition_,
                                             loadError_.has_value());
    save_->setEnabled(can && !loading_ && !busy);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    save_->setAccessibleName(text("COMMON.SAVE"));
    // Leaves 10 pixels free at both sides and centres a bar 6 high: in a button of 100 by 30 it
    // starts at x 10 and y 11 and is 80 wide.
    const auto inside = save_->rect().adjusted(10, 0, -10, 0);
    saving_->setGeometry(inside.left(), inside.center().y() - 3, inside.width(), 6);
    saving_->setVisible(busy);
}

} // namespace Korvane::Admin
