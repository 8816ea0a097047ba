// How the school or subject editor sheet is built from its form, checked and saved.

#include "Korvane/Admin/Organisation/AdminOrganizationEditor.h"

#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/OrganisationWrites.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds an editing sheet from a form schema, keeping the current texts in values_ and the keys of
// written fields in dirty_. Edits arrive in setFieldText, which updates both and has updateState
// set the buttons again. save() turns them into a payload and hands the write to the model, whose
// completion closes the sheet on success. An empty initial_.id means a new record, which affects
// the title, the validity check and the payload. The other ways out, reject() and cancel(), both
// end in discard().
AdminOrganizationEditor::AdminOrganizationEditor(NativeAdminModel& model, TenantFormSchema form, AdminManagedRecord initial,
                                                 L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), form_(std::move(form)), initial_(std::move(initial)), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminOrganizationEditor"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 360);
    const bool newRecord = initial_.id.empty();
    const auto title = newRecord ? l10n_.text(*newRecordTitleKey(form_)) : recordName(initial_.data, initial_.id);
    setWindowTitle(qt(title));

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(qt(title), this);
    heading->setObjectName(QStringLiteral("editorTitle"));
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* fields = new QWidget(scroll);
    auto* formLayout = new QFormLayout(fields);
    scroll->setWidget(fields);
    layout->addWidget(scroll, 1);

    // The values start from the stored record; writing to an input marks its field.
    values_ = editorStartValues(form_, initial_);
    for (const auto& field : form_.fields) {
        const auto key = field.key;
        const auto start = qt(values_[key]);
        QWidget* input = nullptr;
        if (field.kind == "choice") {
            auto* picker = new QComboBox(fields);
            if (field.options)
                for (const auto& option : *field.options)
                    picker->addItem(qt(option.label), qt(option.value));
            // findData returns -1 when the start value matches no option, which leaves the picker
            // blank. Without this call the first option would appear selected although it is not
            // the record's value.
            picker->setCurrentIndex(picker->findData(start));
            // `activated` fires only for a choice by the user, so selecting an index from code
            // does not mark the field as written.
            connect(picker, &QComboBox::activated, this,
                    [this, key, picker](int index) { setFieldText(key, picker->itemData(index).toString()); });
            input = picker;
        } else if (field.kind == "multiline") {
            auto* edit = new QPlainTextEdit(start, fields);
            // The height runs from four to twelve text lines plus 12 pixels: a line spacing of 16
            // gives 76 to 204.
            const int line = edit->fontMetrics().lineSpacing();
            edit->setMinimumHeight(line * 4 + 12);
            edit->setMaximumHeight(line * 12 + 12);
            // textChanged also fires for changes made by code. The start text goes in through the
            // constructor, before this connection, so it does not count as written.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, key, edit] { setFieldText(key, edit->toPlainText()); });
            input = edit;
        } else {
            auto* edit = new QLineEdit(start, fields);
            // Unlike textChanged, textEdited stays silent on setText, so the setText call in
            // setFieldText does not come back here.
            connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) { setFieldText(key, text); });
            input = edit;
        }
        input->setObjectName(qt("field." + key));
        inputs_[key] = input;
        // A picker keeps its label beside it; every text input is an admin field with its label above.
        if (field.kind == "choice") formLayout->addRow(qt(localizedText(field.label, "Admin", l10n_)), input);
        else formLayout->addRow(new AdminField(qt(l10n_.text(field.label)), input, fields));
    }

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(qt(localizedText("COMMON.CANCEL", "Chat", l10n_)), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(localizedText("COMMON.SAVE", "Settings", l10n_)), QDialogButtonBox::AcceptRole);
    cancel_->setObjectName(QStringLiteral("editorCancel"));
    save_->setObjectName(QStringLiteral("editorSave"));
    // Fixes the minimum width while the label is still there; updateState empties the text during
    // work, and the button could otherwise shrink around the spinner.
    save_->setMinimumWidth(save_->sizeHint().width());
    saveSpinner_ = new QProgressBar(save_);
    saveSpinner_->setObjectName(QStringLiteral("editorSaveSpinner"));
    saveSpinner_->setRange(0, 0);
    saveSpinner_->setTextVisible(false);
    saveSpinner_->hide();
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &AdminOrganizationEditor::cancel);
    connect(save_, &QPushButton::clicked, this, &AdminOrganizationEditor::save);
    layout->addWidget(buttons);

    // updateState uses both buttons and the spinner unchecked, so it is connected and first run
    // only after they exist.
    connect(&model, &NativeAdminModel::busyChanged, this, &AdminOrganizationEditor::updateState);
    model.setError(std::nullopt);
    model.setNotice(std::nullopt);
    updateState();
}

bool AdminOrganizationEditor::canSave() const
{
    // The model is tested first, so a sheet whose model is gone or busy cannot save, whatever its
    // fields hold.
    return model_ && !model_->busy() && editorCanSave(form_, values_, dirty_, initial_.id.empty());
}

void AdminOrganizationEditor::setFieldText(const std::string& key, const QString& text)
{
    values_[key] = text.toStdString();
    // Keys are never taken out again: typing a letter and deleting it still leaves the field
    // written, so reject() refuses and cancel() asks.
    dirty_.insert(key);
    // While the user types, the edit already holds this text. Skipping setText then keeps the
    // cursor in place, since setText moves it to the end.
    if (auto* edit = qobject_cast<QLineEdit*>(inputs_[key]); edit && edit->text() != text) edit->setText(text);
    updateState();
}

void AdminOrganizationEditor::updateState()
{
    // A destroyed model counts as busy, so nothing more can be typed or saved.
    const bool busy = !model_ || model_->busy();
    for (const auto& [key, input] : inputs_) input->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    save_->setEnabled(canSave());
    // While the console works the button holds a spinner in place of its label.
    save_->setText(busy ? QString() : qt(localizedText("COMMON.SAVE", "Settings", l10n_)));
    // No layout manages the spinner, so its place is worked out from the button's current size: a
    // 100 by 32 button gives it 80 by 16 at (10, 8).
    saveSpinner_->setGeometry(save_->rect().adjusted(10, 8, -10, -8));
    saveSpinner_->setVisible(busy);
}

void AdminOrganizationEditor::save()
{
    // Return reaches here through the default button only while it is enabled; a direct call checks too.
    if (!canSave()) return;
    const bool newRecord = initial_.id.empty();
    auto payload = editorPayload(form_, values_, dirty_, newRecord);
    auto selection = organisationSelection(*model_, l10n_);
    std::optional<AdminManagedRecord> stored;
    if (!newRecord) stored = initial_;
    auto scope = model_->scope();
    // The write captures its own copies and nothing of the sheet, so it does not depend on the
    // sheet still existing when it runs.
    auto write = [scope, form = form_, payload = std::move(payload), stored = std::move(stored),
                  selection = std::move(selection)] { return saveOrganizationRecord(*scope, form, payload, stored, selection); };
    model_->performWithScope(organisationWrite(scope, form_.isSchools(), std::move(write), l10n_.text("ADMIN.CHANGES_SAVED")),
                             [guard = QPointer<AdminOrganizationEditor>(this)](bool saved) {
                                 // The guard covers a sheet destroyed before the write ends.
                                 // accept() does not pass through reject(), which would refuse to
                                 // close because dirty_ still holds the saved keys.
                                 if (guard && saved) guard->accept();
                             });
    updateState();
}

void AdminOrganizationEditor::reject()
{
    // QDialog sends Escape and the window's close here, so returning without discard() keeps the
    // sheet open.
    if (!model_ || model_->busy() || !dirty_.empty()) return;
    discard();
}

void AdminOrganizationEditor::cancel()
{
    if (!model_ || model_->busy()) return;
    if (dirty_.empty()) return discard();
    // The question is its title alone, but a window manager may not draw a message box's title, so
    // the title's text also stands as the box's main text, with no second line under it.
    QMessageBox question(QMessageBox::Question, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), QString(),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("editorLeaveQuestion"));
    question.setText(qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")));
    auto* close = question.addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::DestructiveRole);
    question.addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    question.exec();
    // Escape in the question counts as its reject button, so the typed texts are dropped only
    // after a press on the closing button.
    if (question.clickedButton() == close) discard();
}

// Calls the base class directly, because this class's own reject() would refuse while dirty_ holds
// keys, even after the user agreed to leave.
void AdminOrganizationEditor::discard() { QDialog::reject(); }

} // namespace Korvane::Admin
