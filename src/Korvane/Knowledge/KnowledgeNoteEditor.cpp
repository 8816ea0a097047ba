// How the note editor lays out its fields, offers and commits tags, and saves the note.

#include "Korvane/Knowledge/KnowledgeNoteEditor.h"

#include "DesktopCore/TextMeasures.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QAction>
#include <QColor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "KnowledgeContentParts.h"

namespace Korvane {

// Builds the form, then keeps three things in step: what the fields hold, the committed list in
// tags_, and saving_. Edits to the title, text or tag field end in refresh, which works out the
// warning, the suggestion menu and the state of Save again. A comma, Return, a picked suggestion
// and Save itself all pass through commitTagInput, which rewrites tags_ and rebuilds the chips
// through showTags. That step leaves the refresh to its caller. Saving sends draftNote to the
// model, and the dialog closes only when the model reports success.
NoteEditorSheet::NoteEditorSheet(KnowledgeModel& model, std::optional<PersonalKnowledgeNote> note, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), original_(note.value_or(PersonalKnowledgeNote{})), tags_(original_.tags)
{
    setObjectName(QStringLiteral("noteEditor"));
    // Set before anything calls draftNote, which copies original_, so a note without a source is
    // saved as a manual one.
    if (original_.source.empty()) original_.source = "manual";
    setWindowTitle(qt(l10n_.text(original_.id.empty() ? "DOCUMENTATIE.PERSONAL.NEW_TITLE" : "DOCUMENTATIE.PERSONAL.EDIT_TITLE")));
    setMinimumSize(600, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")), this));
    title_ = new QLineEdit(qt(original_.title), this);
    title_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")));
    layout->addWidget(title_);

    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), this));
    auto* tagLine = new QHBoxLayout;
    tagInput_ = new QLineEdit(this);
    tagInput_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")));
    tagInput_->setPlaceholderText(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS_HINT")));
    tagLine->addWidget(tagInput_, 1);
    suggest_ = new QToolButton(this);
    suggest_->setObjectName(QStringLiteral("tagSuggestions"));
    suggest_->setText(QStringLiteral("\u2026"));
    suggest_->setPopupMode(QToolButton::InstantPopup);
    // The button owns this one menu for its whole life; refresh empties and refills it instead of
    // setting a new one.
    suggest_->setMenu(new QMenu(suggest_));
    tagLine->addWidget(suggest_);
    layout->addLayout(tagLine);
    tagRow_ = new QWidget(this);
    // A layout built with a widget as its parent installs itself there, so tagRow_->layout() finds
    // it from here on. showTags relies on it being a QHBoxLayout.
    new QHBoxLayout(tagRow_);
    tagRow_->layout()->setContentsMargins(0, 0, 0, 0);
    tagRow_->layout()->setSpacing(6);
    layout->addWidget(tagRow_);

    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")), this));
    content_ = new QPlainTextEdit(this);
    content_->setPlainText(qt(original_.content));
    content_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")));
    content_->setFont(monospacedFont());
    content_->setMinimumHeight(240);
    content_->setPlaceholderText(qt(l10n_.text(NativeBrand::current().isSchool() ? "DOCUMENTATIE.PERSONAL.CONTENT_HINT"
                                                                              : "DOCUMENTATIE.PERSONAL.CONTENT_HINT_ORGANIZATION")));
    layout->addWidget(content_, 1);
    invalid_ = new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT_INVALID",
                                        {{"max", std::to_string(PersonalKnowledgeNote::maxContentLength)}})), this);
    invalid_->setObjectName(QStringLiteral("contentInvalid"));
    invalid_->setWordWrap(true);
    {
        auto palette = invalid_->palette();
        palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
        invalid_->setPalette(palette);
        auto font = invalid_->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        invalid_->setFont(font);
    }
    layout->addWidget(invalid_);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("noteDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    // As the default button it also answers Return pressed in the title field.
    save_->setDefault(true);
    layout->addWidget(buttons);
    // Clicking Save does not close the dialog by itself: the box's accepted signal is not
    // connected, and save calls accept once the note is stored.
    connect(save_, &QPushButton::clicked, this, &NoteEditorSheet::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Never longer than the title may be stored.
        const auto cut = qt(stringFirstCharacters(PersonalKnowledgeNote::maxTitleLength, typed.toStdString()));
        if (cut != typed) {
            // Without the blocker, setText would enter this handler a second time; this way
            // refresh below runs once, on the shortened title.
            const QSignalBlocker blocker(title_);
            title_->setText(cut);
        }
        refresh();
    });
    connect(content_, &QPlainTextEdit::textChanged, this, &NoteEditorSheet::refresh);
    connect(tagInput_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // A comma anywhere counts, also in pasted text, and the whole field is then committed, not
        // just the part before it.
        if (typed.contains(u',')) commitTagInput();
        refresh();
    });
    // Return in the tag field only commits: the line edit would hand it on to the default Save button.
    tagInput_->installEventFilter(this);
    // The fields were filled before their signals were connected, so nothing has drawn the chips
    // or set the warning, the menu and Save yet.
    showTags();
    refresh();
}

// Gathers the tags of all notes in the model, sorts them, then keeps the first of each exact
// spelling. The list is built anew on each call, so it follows the model's present state.
std::vector<std::string> NoteEditorSheet::knownTags() const
{
    std::vector<std::string> known;
    for (const auto& other : model_.state().notes) known.insert(known.end(), other.tags.begin(), other.tags.end());
    const TitleOrder before;
    // Stable, so different tags that rank as equal stay in the order their notes gave them.
    std::ranges::stable_sort(known, [&](const auto& a, const auto& b) { return before(a, b); });
    std::vector<std::string> unique;
    // Searches all the kept tags, not just the last one: if a and b rank as equal, the run a, b, a
    // still ends as a, b.
    for (auto& tag : known)
        if (std::ranges::find(unique, tag) == unique.end()) unique.push_back(std::move(tag));
    return unique;
}

// Matches the typed text anywhere in a tag, whatever its case, but leaves out a tag only when
// tags_ holds exactly the same spelling. Typing "ex" finds "Annex" and "Exam"; once "Exam" is on
// the note, just "Annex" is left.
std::vector<std::string> NoteEditorSheet::tagSuggestions() const
{
    const auto typed = tagInput_->text();
    std::vector<std::string> found;
    if (typed.isEmpty()) return found;
    for (const auto& tag : knownTags())
        if (qt(tag).contains(typed, Qt::CaseInsensitive) && std::ranges::find(tags_, tag) == tags_.end()) found.push_back(tag);
    return found;
}

// Starts from original_, so the id, the source and whatever else the form does not show pass
// through unchanged. Text still waiting in the tag field is not part of the draft until
// commitTagInput has run.
PersonalKnowledgeNote NoteEditorSheet::draftNote() const
{
    auto note = original_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    note.tags = tags_;
    return note;
}

// Replaces tags_ with the result of merging in the typed text, then empties the field and redraws
// the chips.
void NoteEditorSheet::commitTagInput()
{
    tags_ = committedNoteTags(tags_, tagInput_->text().toStdString(), knownTags());
    {
        // Clearing the field must not set off its textChanged handler, which could call back into
        // this method. As no signal goes out, each caller has to call refresh afterwards.
        const QSignalBlocker blocker(tagInput_);
        tagInput_->clear();
    }
    showTags();
}

void NoteEditorSheet::showTags()
{
    // Also takes out the stretch left by the last run, whose widget() is null. A layout item does
    // not own its widget, so the two are deleted separately.
    while (auto* item = tagRow_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& tag : tags_) {
        auto* chip = new QToolButton(tagRow_);
        chip->setText(plainMenuTitle(qt(tag)));
        chip->setIcon(symbolIcon("xmark.circle.fill"));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setAccessibleName(qt(l10n_.text("COMMON.DELETE")) + QStringLiteral(" ") + qt(tag));
        chip->setToolTip(chip->accessibleName());
        connect(chip, &QToolButton::clicked, this, [this, tag] {
            std::erase(tags_, tag);
            showTags();
            refresh();
        });
        tagRow_->layout()->addWidget(chip);
    }
    tagRow_->setVisible(!tags_.empty());
    // Goes in after the chips to push them to the leading side, and again on each rebuild because
    // the loop above removed it.
    static_cast<QHBoxLayout*>(tagRow_->layout())->addStretch(1);
}

// Derives everything from the fields, tags_ and saving_ and changes none of them, so it can be
// called again at no cost but time.
void NoteEditorSheet::refresh()
{
    // The warning counts characters as a person does; Save's own limit stays on UTF-16 units.
    invalid_->setVisible(DesktopCore::graphemeCount(content_->toPlainText().toStdString()) > PersonalKnowledgeNote::maxContentLength);
    auto* menu = suggest_->menu();
    menu->clear();
    const auto suggestions = tagSuggestions();
    // Caps the menu only: with 15 matches it lists the first 12, and typing more narrows them
    // down.
    for (std::size_t index = 0; index < suggestions.size() && index < suggestionsShown; ++index) {
        const auto tag = suggestions[index];
        connect(menu->addAction(plainMenuTitle(qt(tag))), &QAction::triggered, this, [this, tag] {
            {
                // Swaps the partly typed text for the full tag without running the text handler,
                // so the commit and the refresh below each happen once.
                const QSignalBlocker blocker(tagInput_);
                tagInput_->setText(qt(tag));
            }
            commitTagInput();
            refresh();
        });
    }
    suggest_->setVisible(!suggestions.empty());
    save_->setEnabled(!saving_ && draftNote().isValid());
}

// Handles both the main Return key and the keypad's Enter, and leaves other events to the dialog.
bool NoteEditorSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tagInput_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitTagInput();
            refresh();
            // True ends the event here, so neither the line edit nor the dialog sees the key.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Commits first, so a tag typed but not yet confirmed is saved too. The checks come after that,
// because the added tag can itself make the draft invalid.
void NoteEditorSheet::save()
{
    commitTagInput();
    // Even when nothing is saved a refresh is due, since the commit emptied the tag field
    // silently.
    if (saving_ || !draftNote().isValid()) return refresh();
    // Set before the model is called, so the refresh turns Save off and a second call stops at the
    // check above.
    saving_ = true;
    refresh();
    // The sheet may be destroyed before the answer arrives; the QPointer is null by then and the
    // result is dropped.
    model_.savePersonalNote(draftNote(), [editor = QPointer<NoteEditorSheet>(this)](bool saved) {
        if (!editor) return;
        editor->saving_ = false;
        // A failed save keeps the editor and its text; the hub shows why.
        if (saved)
            editor->accept();
        else
            editor->refresh();
    });
}

} // namespace Korvane
