/*
 * Shows the administrator a list of assistants and a modal sheet that edits, copies or deletes one
 * of them. The list loads pages through the admin model, merges them into its records and rebuilds
 * its rows from those and the search text. Activating a row, or asking for a new assistant, opens
 * the sheet, which loads its own state, tracks the changed keys and sends a request only after a
 * confirmed question. Both widgets derive what is visible and enabled in one sync step that reads
 * the model's busy flag, so state must change before that step runs.
 */
#include "Korvane/Admin/Assistants/AssistantsAdminScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Groups/GroupRecords.h"
#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// The text fields of the form, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& textFields()
{
    // Each key is used as the record's field name, as the input's object name and as the index
    // into fields_, so renaming one here changes what is read and saved. The list is built on the
    // first call and then shared, which is why a reference can be returned.
    static const std::vector<std::pair<std::string, std::string>> fields{{"naam", "ADMIN.NAME"},
                                                                         {"beschrijving", "ADMIN.ASSISTENTEN.DESCRIPTION"},
                                                                         {"systeemPrompt", "ADMIN.ASSISTENTEN.SYSTEM_PROMPT"},
                                                                         {"eerstePrompt", "ADMIN.ASSISTENTEN.FIRST_PROMPT"},
                                                                         {"model", "ADMIN.ASSISTENTEN.MODEL"}};
    return fields;
}

} // namespace

// Builds every widget before the first sync(), because sync() touches them all without null
// checks. The model and the translations are kept as references and must outlive the dialog.
AssistantAdminEditor::AssistantAdminEditor(NativeAdminModel& model, L10n& l10n, AdminManagedRecord record, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), record_(std::move(record))
{
    setObjectName(QStringLiteral("assistantAdminEditor"));
    setWindowTitle(isNew() ? text("ADMIN.ASSISTENTEN.NEW_ASSISTANT") : QString::fromStdString(assistantName(record_)));
    setModal(true);
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    form_ = new QWidget(this);
    auto* form = new QFormLayout(form_);
    // The handlers capture the key by value, since they run long after this loop has ended.
    for (const auto& [key, label] : textFields()) {
        QWidget* input = nullptr;
        if (key == "naam" || key == "model") {
            auto* line = new QLineEdit(form_);
            // textEdited fires only for typing, not for the setText() in fill(), so a loaded name
            // does not count as an edit.
            connect(line, &QLineEdit::textEdited, this, [this, key](const QString& typed) { edit(key, DesktopCore::AnyValue(typed.toStdString())); });
            input = line;
        } else {
            auto* area = new QPlainTextEdit(form_);
            area->setMinimumHeight(key == "systeemPrompt" ? 140 : 64);
            // textChanged also fires for setPlainText(), so fill() has to raise filling_ to keep
            // loaded text from being recorded as an edit. The signal carries no text, hence the
            // read from the area itself.
            connect(area, &QPlainTextEdit::textChanged, this, [this, key, area] { edit(key, DesktopCore::AnyValue(area->toPlainText().toStdString())); });
            input = area;
        }
        input->setObjectName(QString::fromStdString(key));
        input->setAccessibleName(text(label));
        form->addRow(text(label), input);
        fields_[key] = input;
    }
    voice_ = new QCheckBox(text("ADMIN.ASSISTENTEN.VOICE"), form_);
    voice_->setObjectName(QStringLiteral("isSpraakChatBot"));
    form->addRow(QString(), voice_);
    // clicked is not emitted by setChecked(), so filling the form leaves the key out of the dirty
    // set.
    connect(voice_, &QCheckBox::clicked, this, [this](bool on) { edit("isSpraakChatBot", DesktopCore::AnyValue(on)); });
    status_ = new QComboBox(form_);
    status_->addItem(text("ADMIN.DRAFT"), QStringLiteral("draft"));
    status_->addItem(text("ADMIN.VISIBLE"), QStringLiteral("publish"));
    form->addRow(text("ADMIN.STATUS"), status_);
    connect(status_, &QComboBox::activated, this, [this](int index) {
        state_.status = status_->itemData(index).toString().toStdString();
        // The status lives beside the values, not among them, and is handed to saveAssistant() as
        // an argument of its own. This marker only makes the sheet count as changed, so that Save
        // becomes available and closing asks first.
        state_.dirty.insert("_status");
        sync();
    });
    layout->addWidget(form_, 1);
    auto* buttons = new QHBoxLayout;
    delete_ = new QPushButton(text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), this);
    delete_->setStyleSheet(QStringLiteral("color: #c62828;"));
    buttons->addWidget(delete_);
    copy_ = new QPushButton(text("ADMIN.ASSISTENTEN.COPY"), this);
    buttons->addWidget(copy_);
    buttons->addStretch();
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    buttons->addWidget(close_);
    save_ = new QPushButton(text("COMMON.SAVE"), this);
    save_->setDefault(true);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    // One message box serves the save, delete, copy and close questions. Each of them replaces its
    // buttons, its text and its answer handler before opening it.
    question_ = new QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("assistantAdminQuestion"));

    connect(retry_, &QPushButton::clicked, this, &AssistantAdminEditor::load);
    connect(close_, &QPushButton::clicked, this, &AssistantAdminEditor::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!save_->isEnabled()) return;
        ask(windowTitle(), text("COMMON.SAVE"), [this] {
            // The changed keys decide which values are sent, and the revision goes along with
            // them. The reply may come after the dialog is gone, so it goes through a guarded
            // pointer that is then null.
            saveAssistant(model_, record_.id, assistantFieldsToSave(state_.values, state_.dirty, isNew()), state_.status, state_.revision,
                          false, [guard = QPointer<AssistantAdminEditor>(this)](bool saved) {
                              // A refused save (a stale revision too) keeps the sheet and its edits.
                              if (guard && saved) guard->accept();
                              else if (guard) guard->sync();
                          });
            sync();
        });
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        ask(text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), text("ADMIN.ASSISTENTEN.DELETE_ASSISTANT"), [this] {
            // Deleting uses the same call as saving, with no fields and the flag set to true. Only
            // a successful reply closes the sheet.
            saveAssistant(model_, record_.id, {}, state_.status, state_.revision, true, [guard = QPointer<AssistantAdminEditor>(this)](bool deleted) {
                if (guard && deleted) guard->accept();
                else if (guard) guard->sync();
            });
            sync();
        });
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        // One button per visibility, then Cancel.
        for (auto* button : question_->buttons()) question_->removeButton(button);
        question_->setText(text("ADMIN.ASSISTENTEN.COPY_TITLE"));
        auto* everyone = question_->addButton(text("ADMIN.ASSISTENTEN.COPY_PUBLIC"), QMessageBox::AcceptRole);
        auto* personal = question_->addButton(text("ADMIN.ASSISTENTEN.COPY_PERSONAL"), QMessageBox::AcceptRole);
        question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        // Drops the handler of the question asked before, so that one handler at most answers each
        // question.
        question_->disconnect(this);
        connect(question_, &QMessageBox::buttonClicked, this, [this, everyone, personal](QAbstractButton* button) {
            if (button != everyone && button != personal) return;
            // The clicked button picks the visibility of the copy: the first gives "openbaar", the
            // second "persoonlijk". Cancel has already returned above.
            copyAssistant(model_, record_.id, state_.revision, button == everyone ? "openbaar" : "persoonlijk",
                          [guard = QPointer<AssistantAdminEditor>(this)](bool copied) {
                              if (guard && copied) guard->accept();
                              else if (guard) guard->sync();
                          });
            sync();
        });
        question_->open();
    });
    // Any work on the shared model, also work started elsewhere, locks and unlocks this sheet
    // through its busy flag.
    connect(&model_, &NativeAdminModel::busyChanged, this, &AssistantAdminEditor::sync);
    sync();
    load();
}

QString AssistantAdminEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

QWidget* AssistantAdminEditor::field(const std::string& key) const
{
    // The checkbox is not in fields_, which holds only the text inputs that fill() loops over.
    if (key == "isSpraakChatBot") return voice_;
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

void AssistantAdminEditor::load()
{
    // A second call while a reply is pending does nothing, so two replies can't overwrite each
    // other's state.
    if (loading_) return;
    loading_ = true;
    // The label's text is itself the failure flag that sync() reads. Clearing it first hides the
    // old error and the retry button and brings the form back.
    error_->clear();
    sync();
    loadAssistantEditor(model_, record_.id, isNew(), [guard = QPointer<AssistantAdminEditor>(this)](AdminResult<DesktopCore::AnyValue> reply) {
        if (!guard) return;
        guard->loading_ = false;
        if (!reply) {
            guard->error_->setText(QString::fromStdString(adminErrorMessage(reply.error())));
            return guard->sync();
        }
        // Replaces the values, the dirty keys, the status and the revision in one go, so whatever
        // the sheet held before a reload is dropped.
        guard->state_ = assistantEditorState(*reply, guard->isNew());
        guard->model_.setError(std::nullopt);
        guard->model_.setNotice(std::nullopt);
        guard->fill();
    });
}

void AssistantAdminEditor::fill()
{
    // Stays raised until every widget is written, because the text areas report these writes
    // through edit().
    filling_ = true;
    for (const auto& [key, input] : fields_) {
        const auto* value = recordTextAt(state_.values, key);
        const auto words = value ? QString::fromStdString(*value) : QString();
        if (auto* line = qobject_cast<QLineEdit*>(input)) line->setText(words);
        else if (auto* area = qobject_cast<QPlainTextEdit*>(input)) area->setPlainText(words);
    }
    const auto voice = state_.values.find("isSpraakChatBot");
    // A record without this key shows the box unchecked.
    voice_->setChecked(voice != state_.values.end() && voice->second.boolValue() == true);
    const int index = status_->findData(QString::fromStdString(state_.status));
    // A status other than the two offered gets an entry of its own, so the picker can show it.
    // With "archived", for instance, findData() gives -1, a third entry is added, and the next
    // line selects index 2.
    if (index < 0) status_->addItem(QString::fromStdString(state_.status), QString::fromStdString(state_.status));
    status_->setCurrentIndex(status_->findData(QString::fromStdString(state_.status)));
    filling_ = false;
    sync();
}

void AssistantAdminEditor::edit(const std::string& key, DesktopCore::AnyValue value)
{
    if (filling_) return;
    state_.values.insert_or_assign(key, std::move(value));
    // A key stays dirty once touched: typing a letter and removing it again still leaves Save
    // available and still makes closing ask.
    state_.dirty.insert(key);
    sync();
}

// Run after every change of loading_, state_ or the error text. It derives all the buttons from
// those and the model, so a change without it leaves stale buttons behind.
void AssistantAdminEditor::sync()
{
    const bool busy = model_.busy();
    const bool failed = !error_->text().isEmpty();
    error_->setVisible(failed);
    retry_->setVisible(failed);
    retry_->setEnabled(!loading_ && !busy);
    form_->setVisible(!failed);
    form_->setEnabled(state_.writable && !busy && !loading_);
    delete_->setVisible(state_.deletable);
    delete_->setEnabled(!busy);
    copy_->setVisible(state_.copyable);
    // The copy request carries only the id and the revision, not the values on screen. It
    // therefore waits until there is a revision and no unsaved edit.
    copy_->setEnabled(!busy && state_.revision && state_.dirty.empty());
    close_->setEnabled(!busy);
    // Save needs a loaded, writable and valid record with at least one dirty key. Ticking the
    // voice box alone is enough to make it dirty, but an invalid record still keeps the button
    // off.
    save_->setEnabled(!loading_ && !busy && state_.writable && !state_.dirty.empty() && assistantRecordValid(state_.values));
}

void AssistantAdminEditor::ask(const QString& title, const QString& confirm, std::function<void()> yes)
{
    for (auto* button : question_->buttons()) question_->removeButton(button);
    question_->setText(title);
    auto* accept = question_->addButton(confirm, QMessageBox::AcceptRole);
    question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question_->disconnect(this);
    // Only the accept button runs the action; Cancel leaves everything as it was. The action is
    // moved into the handler, which lives until the next question disconnects it.
    connect(question_, &QMessageBox::buttonClicked, this, [accept, yes = std::move(yes)](QAbstractButton* button) {
        if (button == accept) yes();
    });
    question_->open();
}

// Escape and the window's close button end here as well as Close, so the question about unsaved
// edits can't be bypassed that way.
void AssistantAdminEditor::reject()
{
    if (model_.busy()) return;
    if (state_.dirty.empty()) return QDialog::reject();
    // Names the base class on purpose: calling this override again would find the dirty keys still
    // there and ask the same question once more.
    ask(text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("COMMON.CLOSE"), [this] { QDialog::reject(); });
}

// ---------------------------------------------------------------------------------------------------

AssistantsAdminScreen::AssistantsAdminScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("assistantsAdminScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(text("ADMIN.ASSISTENTEN.TITLE"), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    layout->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(760);
    layout->addWidget(search_);
    progress_ = new QLabel(text("COMMON.LOADING"), this);
    progress_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(progress_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    new_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), text("ADMIN.ASSISTENTEN.NEW_ASSISTANT"), this);
    new_->setObjectName(QStringLiteral("assistantsAdminNew"));
    layout->addWidget(new_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("assistantsAdminRows"));
    list_->setMaximumWidth(760);
    layout->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.ASSISTENTEN.EMPTY"), this);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    more_ = new QPushButton(text("ADMIN.ASSISTENTEN.LOAD_MORE"), this);
    more_->setObjectName(QStringLiteral("assistantsAdminMore"));
    layout->addWidget(more_, 0, Qt::AlignLeading);

    // Searching only filters the records already loaded; it sends no request.
    connect(search_, &QLineEdit::textChanged, this, &AssistantsAdminScreen::refill);
    connect(retry_, &QPushButton::clicked, this, [this] { load(true); });
    connect(more_, &QPushButton::clicked, this, [this] { load(false); });
    connect(new_, &QPushButton::clicked, this, [this] {
        // A new assistant gets its id here, before anything is stored: a random UUID without
        // braces and in capitals, so "{ab12...}" becomes "AB12...". Its data starts empty.
        openEditor(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), {});
    });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        // Rows are matched by id because the filter shifts them. With records A, B and C and only
        // C shown, row 0 must open C, not A.
        const auto found = std::ranges::find(records_, id, &AdminManagedRecord::id);
        if (found != records_.end()) openEditor(found->id, found->data);
    });
    connect(&model_, &NativeAdminModel::busyChanged, this, &AssistantsAdminScreen::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] { load(true); });
    // Puts the widgets in a consistent state first, as load() returns at once without a sync()
    // when the model is busy.
    refill();
    load(true);
}

QString AssistantsAdminScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

void AssistantsAdminScreen::load(bool reset)
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    // A reset sends no cursor at all, otherwise the one the last page returned is sent. Only a
    // successful reply replaces cursor_, so a failed request can be repeated from the same point.
    loadAssistantPage(model_, reset ? std::nullopt : std::optional<std::string>(cursor_.value_or("")),
                      [guard = QPointer<AssistantsAdminScreen>(this), reset](AdminResult<AssistantPage> page) {
                          if (!guard) return;
                          guard->loading_ = false;
                          // A failed page keeps the rows and the cursor, so the next page can be asked again.
                          if (!page) {
                              guard->loadError_ = adminErrorMessage(page.error());
                              return guard->sync();
                          }
                          guard->records_ = mergeAssistantPage(std::move(guard->records_), std::move(page->records), reset);
                          guard->cursor_ = std::move(page->cursor);
                          guard->refill();
                      });
}

void AssistantsAdminScreen::openEditor(const std::string& id, const DesktopCore::AnyValue::Map& data)
{
    // One sheet at a time, and none while a page or another request is under way.
    if (editor_ || loading_ || model_.busy()) return;
    if (auto access = model_.requireAccess(); !access) {
        loadError_ = adminErrorMessage(access.error());
        return sync();
    }
    // The editor takes its record by value, because a change of school can reload records_ while
    // the sheet is open.
    editor_ = new AssistantAdminEditor(model_, l10n_, {id, data}, this);
    // However the sheet closes, the list shows what it saved, copied or deleted.
    connect(editor_, &QDialog::finished, this, [this] {
        // The editor is still emitting finished at this point, so it may not be deleted directly.
        // Clearing the pointer lets the next openEditor() through.
        editor_->deleteLater();
        editor_ = nullptr;
        load(true);
    });
    editor_->open();
}

void AssistantsAdminScreen::refill()
{
    // Holds back the list's own signals while its rows are torn down and rebuilt.
    const QSignalBlocker quiet(list_);
    list_->clear();
    // The filter yields positions in records_, not copies, so they hold only as long as records_
    // is left unchanged in this loop.
    for (const auto index : visibleAssistants(records_, search_->text())) {
        const auto& record = records_[index];
        const auto* status = recordTextAt(record.data, "status");
        // Only "publish" reads as visible; a missing status or any other one is labelled as a
        // draft.
        const auto state = text(status && *status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT");
        auto* item = new QListWidgetItem(QString::fromStdString(assistantName(record)) + QLatin1Char('\n') + state, list_);
        item->setData(Qt::UserRole, QString::fromStdString(record.id));
        item->setSizeHint(QSize(0, 48));
    }
    sync();
}

void AssistantsAdminScreen::sync()
{
    const bool idle = !loading_ && !model_.busy();
    progress_->setVisible(loading_);
    error_->setText(QString::fromStdString(loadError_.value_or("")));
    error_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(idle);
    // Looks at the loaded records and not at the rows, so a search without matches leaves the list
    // blank without claiming that there are no assistants.
    empty_->setVisible(!loading_ && !loadError_ && records_.empty());
    more_->setVisible(cursor_.has_value());
    more_->setEnabled(idle);
    new_->setEnabled(idle);
    list_->setEnabled(idle);
}

void registerAssistantsAdmin(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::assistenten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        // The parent owns the screen. The screen stores references to the model and the
        // translations, so both have to live longer than it does.
        return new AssistantsAdminScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
