// How the project note sheet checks its fields, counts the content and saves the note.

#include "Korvane/Projects/CloudProjectNoteEditor.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SectionHeader.h"

#include "DesktopCore/TextMeasures.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include "CloudProjectsParts.h"

namespace Korvane {

// Builds the sheet from `initial` and wires it up: each edit runs refresh, which counts the
// content and enables Save only for a valid note. A click on Save hands noteToSave to `save`; its
// answer either closes the dialog as accepted or shows the error and unlocks the form for another
// try.
CloudProjectNoteEditor::CloudProjectNoteEditor(PersonalKnowledgeNote initial, Save save, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , initial_(std::move(initial))
    , save_(std::move(save))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjectNoteEditor"));
    resize(560, 600);
    setMinimumSize(520, 520);
    // A note without an id is a new one.
    setWindowTitle(local(initial_.id.empty() ? "PROJECTS.NOTES.ADD" : "PROJECTS.NOTES.EDIT"));
    auto* layout = new QVBoxLayout(this);
    // The whole form is locked while the note is saved.
    form_ = new QWidget(this);
    auto* fields = new QVBoxLayout(form_);
    fields->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_, 1);
    fields->addWidget(sectionHeader(windowTitle(), form_));
    error_ = errorLabel(form_);
    fields->addWidget(error_);
    auto* form = new QFormLayout;
    title_ = new QLineEdit(qt(initial_.title), form_);
    form->addRow(local("PROJECTS.NOTES.TITLE_FIELD"), title_);
    QStringList tags;
    for (const auto& tag : initial_.tags) tags << qt(tag);
    // Shown as one line separated by commas, the form noteToSave splits again.
    tags_ = new QLineEdit(tags.join(QStringLiteral(", ")), form_);
    form->addRow(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), tags_);
    fields->addLayout(form);
    fields->addWidget(sectionHeader(local("PROJECTS.NOTES.CONTENT_FIELD"), form_));
    content_ = new QPlainTextEdit(qt(initial_.content), form_);
    content_->setAccessibleName(local("PROJECTS.NOTES.CONTENT_FIELD"));
    content_->setMinimumHeight(240);
    fields->addWidget(content_, 1);
    counter_ = secondary(QString(), form_);
    counter_->setWordWrap(false);
    counter_->setFont(captionFont(counter_->font()));
    counter_->setAlignment(Qt::AlignTrailing);
    fields->addWidget(counter_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Both buttons belong to the dialog and not to form_, so locking the form leaves them alone
    // and refresh sets each by its own rule.
    cancel_ = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    // The cancel button closes without asking whenever it is enabled.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    saveButton_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    saveButton_->setDefault(true);
    // While saving, the button's label is a progress indicator.
    saving_ = new QProgressBar(saveButton_);
    // An empty range makes Qt show a moving busy indicator instead of a percentage.
    saving_->setRange(0, 0);
    saving_->setTextVisible(false);
    saving_->hide();
    auto* savingRow = new QHBoxLayout(saveButton_);
    savingRow->setContentsMargins(10, 8, 10, 8);
    savingRow->addWidget(saving_);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (busy_ || !noteToSave().isValid()) return;
        // Set before refresh, which reads it to lock the form, and before save_, so that an answer
        // given at once also finds the state complete.
        busy_ = true;
        error_->hide();
        refresh();
        // The answer may come after the dialog is gone; the guarded pointer is null by then and
        // nothing is touched. It has to arrive on the GUI thread, as it works on widgets. No error
        // text means the note was saved.
        save_(noteToSave(), [guard = QPointer<CloudProjectNoteEditor>(this)](std::optional<std::string> error) {
            if (!guard) return;
            guard->busy_ = false;
            if (!error) return guard->accept();
            guard->error_->setText(qt(*error));
            guard->error_->show();
            guard->refresh();
        });
    });
    buttons->addWidget(cancel_);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    // Connected last, because refresh uses the counter, the buttons and the indicator, which must
    // all exist. The call below sets the first state, as filling the fields sent no signal here.
    for (auto* field : {title_, tags_}) connect(field, &QLineEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    connect(content_, &QPlainTextEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    refresh();
}

PersonalKnowledgeNote CloudProjectNoteEditor::noteToSave() const
{
    // Copying the initial note keeps its id and whatever else the form does not show.
    auto note = initial_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    note.tags = uniqueCommaSeparatedValues(tags_->text().toStdString());
    return note;
}

void CloudProjectNoteEditor::refresh()
{
    // Counted in UTF-16 units, so an emoji outside the basic plane counts as two.
    const auto units = DesktopCore::utf16Length(content_->toPlainText().toStdString());
    counter_->setText(QStringLiteral("%1/20000").arg(units));
    // The limit comes from the note type, while the 20000 above is only text; a change of the
    // limit has to reach both.
    showOverLimit(counter_, units > PersonalKnowledgeNote::maxContentLength);
    saveButton_->setEnabled(!busy_ && noteToSave().isValid());
    saveButton_->setText(busy_ ? QString() : qt(l10n_.text("COMMON.SAVE")));
    saving_->setVisible(busy_);
    cancel_->setEnabled(!busy_);
    form_->setEnabled(!busy_);
}

// Qt sends both Escape and the window's close button here; returning without closing keeps the
// dialog open. The comparison covers the whole note, so undoing an edit by hand lets it close
// again.
void CloudProjectNoteEditor::reject()
{
    // Nothing typed is lost by a stray Escape, and a save under way is not left behind.
    if (busy_ || noteToSave() != initial_) return;
    QDialog::reject();
}

} // namespace Korvane
