// How the transcription screen's sheets are built and act on their buttons.

#include "Korvane/Transcription/TranscriptSheets.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptWork.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/TextMeasures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include "TranscriptSheetParts.h"

namespace Korvane {

namespace {

// The icon stands without a caption, so the tip also serves as the name for screen readers.
QToolButton* iconButton(const char* symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

// Spaces and tabs only, at both ends.
QString trimmedBlanks(QString value)
{
    while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t')) value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == u' ' || value.back() == u'\t')) value.chop(1);
    // Both loops test for an empty string before looking at an end, so a value of blanks alone
    // ends up empty. A line break stops the trimming: a space, "a", a line break and a space give
    // "a" and the line break.
    return value;
}

} // namespace

// Lays out the heading and prepares the row of buttons but does not place it: each sheet adds
// buttonRow() after its own content, so that the buttons stand at the bottom. Only the width is
// fixed; the height follows the content.
TranscriptSheet::TranscriptSheet(const QString& heading, int width, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(heading);
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("sheetHeading"));
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    // Added first, so the buttons that follow are pushed to the trailing edge in the order in
    // which they are added.
    row->addStretch(1);
}

QLayout* TranscriptSheet::body() const { return layout(); }

// A cancelling button is wired to reject here; a confirming one does nothing until the caller
// connects it. The caller may also give the confirming button its own object name.
QPushButton* TranscriptSheet::addButton(const QString& caption, bool confirm)
{
    auto* button = new QPushButton(caption, buttons_);
    buttons_->layout()->addWidget(button);
    // In a dialog, push buttons are auto-default and take Return when they have the focus.
    // Switched off, Return stays with the one confirming button.
    button->setAutoDefault(false);
    if (confirm) button->setDefault(true);
    else {
        button->setObjectName(QStringLiteral("sheetCancel"));
        connect(button, &QPushButton::clicked, this, &QDialog::reject);
    }
    return button;
}

// One sheet for two uses: `minutes` changes only the wording. `submit` is called without a test
// and so must hold a function; it gets the trimmed instruction after the sheet has closed.
ImproveSheet::ImproveSheet(bool minutes, L10n& l10n, std::function<void(std::string)> submit, QWidget* parent)
    : TranscriptSheet(said(l10n, minutes ? "FEATURES.TRANSCRIPTIE.IMPROVE_WITH_AI" : "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_TITLE"),
                      540, parent),
      submit_(std::move(submit))
{
    setObjectName(QStringLiteral("improveSheet"));
    body()->addWidget(secondaryLabel(
        said(l10n, minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_DESCRIPTION"), this));
    auto* label = new QLabel(said(l10n, "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION"), this);
    QFont headline = label->font();
    headline.setBold(true);
    label->setFont(headline);
    body()->addWidget(label);
    instruction_ = new QPlainTextEdit(this);
    instruction_->setObjectName(QStringLiteral("improveInstruction"));
    instruction_->setPlaceholderText(
        said(l10n, minutes ? "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION" : "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_PLACEHOLDER"));
    instruction_->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION"));
    const int line = instruction_->fontMetrics().lineSpacing();
    // Between five and eight lines high, so at a line spacing of 18 from 102 to 156.
    instruction_->setMinimumHeight(line * 5 + 12);
    instruction_->setMaximumHeight(line * 8 + 12);
    body()->addWidget(instruction_);
    body()->addWidget(buttonRow());
    addButton(said(l10n, "FEATURES.TRANSCRIPTIE.CANCEL"), false);
    confirm_ = addButton(said(l10n, "FEATURES.TRANSCRIPTIE.IMPROVE_WITH_AI"), true);
    confirm_->setObjectName(QStringLiteral("improveConfirm"));
    // The field starts out empty, and textChanged comes only with the first edit, so the button
    // has to be disabled by hand here.
    confirm_->setEnabled(false);
    connect(instruction_, &QPlainTextEdit::textChanged, this, [this] {
        // Blanks around the text do not count: "ab" followed by spaces stays disabled, "abc"
        // enables the button. Counting graphemes rather than bytes keeps one accented letter from
        // passing for several.
        confirm_->setEnabled(DesktopCore::graphemeCount(instruction_->toPlainText().trimmed().toStdString()) >= 3);
    });
    connect(confirm_, &QPushButton::clicked, this, &ImproveSheet::confirm);
    // Return is the sheet's confirmation in the instruction too, never a new line.
    instruction_->installEventFilter(this);
}

// A multi-line field uses Return for itself, so the key would not reach the sheet's default
// button. The key is caught before the field sees it, on the main block and on the number pad
// alike.
bool ImproveSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == instruction_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            confirm();
            // Swallowed even when confirm refuses, so Return on a text that is too short does
            // nothing at all, and no line break enters the field.
            return true;
        }
    }
    return TranscriptSheet::eventFilter(watched, event);
}

void ImproveSheet::confirm()
{
    // Return gets here without going through the button, so the minimum length is enforced by the
    // button's state.
    if (!confirm_->isEnabled()) return;
    // Read before the sheet closes, and handed on only afterwards, so that whatever the receiver
    // opens does not stand behind a modal sheet.
    const auto instruction = instruction_->toPlainText().trimmed().toStdString();
    accept();
    submit_(instruction);
}

RenameSheet::RenameSheet(const QString& title, L10n& l10n, std::function<void(std::string)> save, QWidget* parent)
    : TranscriptSheet(said(l10n, "FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE"), 420, parent), l10n_(l10n),
      saveAction_(std::move(save))
{
    setObjectName(QStringLiteral("renameSheet"));
    field_ = new QLineEdit(title, this);
    field_->setObjectName(QStringLiteral("renameField"));
    field_->setPlaceholderText(said(l10n, "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_LABEL"));
    field_->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_LABEL"));
    body()->addWidget(field_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("renameProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #c01c28;"));
    QFont caption = problem_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    problem_->setFont(caption);
    body()->addWidget(problem_);
    body()->addWidget(buttonRow());
    addButton(said(l10n, "SHARED.CONFIRM_DIALOG.CANCEL"), false);
    save_ = addButton(said(l10n, "FEATURES.TRANSCRIPTIE.SAVE"), true);
    save_->setObjectName(QStringLiteral("renameSave"));
    connect(field_, &QLineEdit::textChanged, this, &RenameSheet::validate);
    connect(field_, &QLineEdit::returnPressed, this, &RenameSheet::submit);
    connect(save_, &QPushButton::clicked, this, &RenameSheet::submit);
    // The title passed in is judged at once, so an empty or overlong one shows its problem before
    // the first edit.
    validate();
}

// Sets message and Save button from the trimmed title on each edit. An empty title is reported
// first; a title of exactly maximumTitleCharacters still passes, as only a longer one is refused.
void RenameSheet::validate()
{
    const std::string trimmed = trimmedText(field_->text().toStdString());
    const bool tooLong = DesktopCore::graphemeCount(trimmed) > maximumTitleCharacters;
    problem_->setText(trimmed.empty() ? said(l10n_, "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_REQUIRED")
                      : tooLong       ? said(l10n_, "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_MAX")
                                      : QString());
    problem_->setVisible(!problem_->text().isEmpty());
    // The message itself is the state: Save is enabled exactly while there is no message to show.
    save_->setEnabled(problem_->text().isEmpty());
}

// Serves both Return in the field and the Save button. Return does not depend on the button being
// enabled, so the title is checked again; a refused one leaves the sheet open with its message.
void RenameSheet::submit()
{
    const auto accepted = acceptedTitle(field_->text().toStdString());
    if (!accepted) return;
    accept();
    // The receiver gets the title as acceptedTitle returns it, not the raw text of the field.
    saveAction_(*accepted);
}

// With a file name the sheet asks about an existing file and its button says to process it;
// without one it leads to a new recording. A `context` that matches none of the options leaves all
// choices unchecked and is handed back as it came unless the user picks one.
RecordingContextSheet::RecordingContextSheet(std::string context, const QString& keywords, std::optional<QString> fileName,
                                             L10n& l10n, std::function<void(std::string, std::string)> confirm, QWidget* parent)
    : TranscriptSheet(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.TITLE"), 480, parent), context_(std::move(context)),
      confirmAction_(std::move(confirm))
{
    setObjectName(QStringLiteral("recordingContextSheet"));
    body()->setSpacing(14);
    if (fileName) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(line);
        showSymbol(icon, "waveform", 16, QPalette::PlaceholderText);
        row->addWidget(icon);
        auto* file = new QLabel(line);
        file->setObjectName(QStringLiteral("contextFileName"));
        file->setTextFormat(Qt::PlainText);
        file->setFont(calloutFont(file->font()));
        file->setForegroundRole(QPalette::PlaceholderText);
        // The tip keeps the full name, as the label may hold a shortened one.
        file->setToolTip(*fileName);
        // One line: a long name is cut at its end.
        file->setText(file->fontMetrics().elidedText(*fileName, Qt::ElideRight, 410));
        // The 410 allowed for the name fits the sheet: a width of 480 less two margins of 20
        // leaves 440, and less the icon of 16 and the gap of 6 leaves 418. The caption font is set
        // before the name is measured, because elision depends on it.
        row->addWidget(file, 1);
        body()->addWidget(line);
    }
    body()->addWidget(secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.DESCRIPTION"), this));
    // Radio buttons exclude each other by themselves only among children of one parent. Here each
    // sits in its own entry, so the group is what keeps a single one chosen.
    auto* group = new QButtonGroup(this);
    // The choices stand together, each its title over its description.
    auto* choices = new QWidget(this);
    auto* choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->setSpacing(4);
    body()->addWidget(choices);
    for (const auto& [id, key] : recordingTypeOptions) {
        const std::string prefix = "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT." + std::string(key);
        auto* entry = new QWidget(choices);
        auto* entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 2, 0, 2);
        entryColumn->setSpacing(1);
        auto* choice = new QRadioButton(said(l10n, prefix), entry);
        choice->setObjectName(QStringLiteral("context_") + QString::fromLatin1(id.data(), qsizetype(id.size())));
        // Set before the handler is connected, so the preset choice does not count as one made by
        // the user.
        choice->setChecked(id == context_);
        group->addButton(choice);
        entryColumn->addWidget(choice);
        auto* description = secondaryLabel(said(l10n, prefix + "_DESC"), entry);
        description->setContentsMargins(24, 0, 0, 0);
        QFont caption = description->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        description->setFont(caption);
        entryColumn->addWidget(description);
        choiceColumn->addWidget(entry);
        connect(choice, &QRadioButton::toggled, this, [this, id = std::string(id)](bool on) {
            // A change of choice toggles two buttons, one off and one on; only the one switched on
            // sets the context.
            if (on) context_ = id;
        });
        choices_.emplace_back(std::string(id), choice);
    }
    // The keywords: heading, field and hint close together.
    auto* keywordsBox = new QWidget(this);
    auto* keywordsColumn = new QVBoxLayout(keywordsBox);
    keywordsColumn->setContentsMargins(0, 0, 0, 0);
    keywordsColumn->setSpacing(6);
    body()->addWidget(keywordsBox);
    auto* heading = new QLabel(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.KEYWORDS_LABEL"), keywordsBox);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    keywordsColumn->addWidget(heading);
    keywords_ = new QPlainTextEdit(keywords, keywordsBox);
    keywords_->setObjectName(QStringLiteral("contextKeywords"));
    keywords_->setPlaceholderText(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.KEYWORDS_PLACEHOLDER"));
    keywords_->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.KEYWORDS_FIELD_LABEL"));
    // Tab moves on to the buttons instead of entering a tab character among the keywords.
    keywords_->setTabChangesFocus(true);
    // Three lines, up to six, then it scrolls.
    const int line = keywords_->fontMetrics().lineSpacing();
    keywords_->setMinimumHeight(line * 3 + 12);
    keywords_->setMaximumHeight(line * 6 + 12);
    keywordsColumn->addWidget(keywords_);
    auto* hint = secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.KEYWORDS_HINT"), keywordsBox);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    keywordsColumn->addWidget(hint);
    body()->addWidget(buttonRow());
    addButton(said(l10n, "SHARED.CONFIRM_DIALOG.CANCEL"), false);
    confirm_ = addButton(said(l10n, fileName ? "DESKTOP_LOCAL_RECORDING.PROCESS" : "FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.START_RECORDING"), true);
    confirm_->setObjectName(QStringLiteral("contextConfirm"));
    confirm_->setDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &RecordingContextSheet::confirm);
    // Return confirms from the keywords field too; Shift+Return keeps a line break for a list of words.
    keywords_->installEventFilter(this);
}

bool RecordingContextSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == keywords_ && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        // With Shift held the event goes on to the field, which breaks the line. Without it the
        // sheet confirms, and the key is swallowed so that no line break is added.
        if ((press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) && !(press->modifiers() & Qt::ShiftModifier)) {
            confirm();
            return true;
        }
    }
    return TranscriptSheet::eventFilter(watched, event);
}

void RecordingContextSheet::confirm()
{
    // Keywords are optional, so nothing is checked and an empty string may be passed on. Only the
    // ends are trimmed; line breaks between the words stay.
    const std::string keywords = keywords_->toPlainText().trimmed().toStdString();
    accept();
    // Here the receiver may be empty; the sheet then simply closes.
    if (confirmAction_) confirmAction_(context_, keywords);
}

// The translated name of the format goes into the title and the message. `confirm` must hold a
// function and is called with whether headers are wanted; cancelling does not call it.
ExportSheet::ExportSheet(const std::string& format, L10n& l10n, std::function<void(bool)> confirm, QWidget* parent)
    : TranscriptSheet(said(l10n, "MESSAGE.EXPORT_CONFIRM_TITLE_FORMAT", {{"format", formatName(format).toStdString()}}), 460, parent)
{
    setObjectName(QStringLiteral("exportSheet"));
    body()->addWidget(secondaryLabel(said(l10n, "MESSAGE.EXPORT_CONFIRM_MESSAGE", {{"program", formatName(format).toStdString()}}), this));
    auto* options = new QLabel(said(l10n, "DOCUMENT_EXPORT.OPTIONS"), this);
    QFont headline = options->font();
    headline.setBold(true);
    options->setFont(headline);
    body()->addWidget(options);
    headers_ = new QCheckBox(said(l10n, "DOCUMENT_EXPORT.INCLUDE_HEADERS"), this);
    headers_->setObjectName(QStringLiteral("exportHeaders"));
    headers_->setChecked(true);
    body()->addWidget(headers_);
    auto* hint = secondaryLabel(said(l10n, "DOCUMENT_EXPORT.WITHOUT_HEADERS"), this);
    hint->setObjectName(QStringLiteral("exportHint"));
    QFont caption = hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hint->setFont(caption);
    // Matches the box, which starts out checked; from then on the toggle handler shows the hint
    // only while the box is unchecked.
    hint->setVisible(false);
    body()->addWidget(hint);
    connect(headers_, &QCheckBox::toggled, hint, [hint](bool on) { hint->setVisible(!on); });
    body()->addWidget(buttonRow());
    addButton(said(l10n, "COMMON.CANCEL"), false);
    auto* go = addButton(said(l10n, "MESSAGE.EXPORT"), true);
    go->setObjectName(QStringLiteral("exportConfirm"));
    // `confirm` is moved into the handler, which keeps it for as long as the connection lasts. The
    // state of the box is read before the sheet closes.
    connect(go, &QPushButton::clicked, this, [this, confirm = std::move(confirm)] {
        const bool headers = headers_->isChecked();
        accept();
        confirm(headers);
    });
}

// Works on its own copies of the prompts and the chosen id. Choosing, editing, adding and deleting
// change only these copies, and `save` gets them from saveAll; closing the sheet in another way
// drops the changes.
PromptsSheet::PromptsSheet(std::vector<TranscriptionPrompt> prompts, std::string selected, L10n& l10n,
                           std::function<void(std::vector<TranscriptionPrompt>, std::string)> save, QWidget* parent)
    : TranscriptSheet(said(l10n, "FEATURES.TRANSCRIPTIE.SYSTEM_PROMPTS"), 620, parent), l10n_(l10n),
      prompts_(std::move(prompts)), selected_(std::move(selected)), save_(std::move(save))
{
    setObjectName(QStringLiteral("promptsSheet"));
    body()->addWidget(secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.PROMPTS_DESCRIPTION"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("promptList"));
    list_->setFixedHeight(180);
    list_->setAlternatingRowColors(true);
    body()->addWidget(list_);
    // A new current row becomes the chosen prompt. The rebuilding_ test keeps the list's own
    // signals out: rebuild clears the list and sets the current row again, and without the test
    // each rebuild would queue the next one.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Choosing no row keeps the choice.
        if (rebuilding_ || row < 0 || std::size_t(row) >= prompts_.size()) return;
        selected_ = prompts_[std::size_t(row)].id;
        // The rows are rebuilt after the list has finished telling of the change.
        QMetaObject::invokeMethod(this, &PromptsSheet::rebuild, Qt::QueuedConnection);
    });
    auto* add = new QPushButton(symbolIcon("plus"), said(l10n, "FEATURES.TRANSCRIPTIE.ADD_CUSTOM_PROMPT"), this);
    add->setObjectName(QStringLiteral("addPrompt"));
    body()->addWidget(add);
    // Without an alignment the button would stretch across the whole width of the sheet.
    body()->setAlignment(add, Qt::AlignLeading);
    connect(add, &QPushButton::clicked, this, &PromptsSheet::addPrompt);

    // One editor under the list serves viewing, editing and adding. It stays hidden until open
    // fills it, and open also decides which of its parts show.
    editor_ = new QWidget(this);
    auto* editor = new QVBoxLayout(editor_);
    editor->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(editor_);
    line->setFrameShape(QFrame::HLine);
    editor->addWidget(line);
    editorHeading_ = new QLabel(editor_);
    QFont headline = editorHeading_->font();
    headline.setBold(true);
    editorHeading_->setFont(headline);
    editor->addWidget(editorHeading_);
    name_ = new QLineEdit(editor_);
    name_->setObjectName(QStringLiteral("promptName"));
    name_->setPlaceholderText(said(l10n, "FEATURES.TRANSCRIPTIE.PROMPT_NAME"));
    name_->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.PROMPT_NAME"));
    editor->addWidget(name_);
    text_ = new QPlainTextEdit(editor_);
    text_->setObjectName(QStringLiteral("promptText"));
    text_->setFixedHeight(170);
    text_->setFont(calloutFont(text_->font()));
    boxedTextField(text_, 4);
    text_->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.PROMPT_TEXT"));
    editor->addWidget(text_);
    auto* editorButtons = new QHBoxLayout;
    editorButtons->addStretch(1);
    editorCancel_ = new QPushButton(editor_);
    editorSave_ = new QPushButton(said(l10n, "FEATURES.TRANSCRIPTIE.SAVE"), editor_);
    // The name is set before the styling, because `filled` builds its style selector from the
    // object name. The same order holds for text_ and boxedTextField above.
    editorSave_->setObjectName(QStringLiteral("promptEditorSave"));
    filled(editorSave_);
    editorCancel_->setAutoDefault(false);
    editorSave_->setAutoDefault(false);
    editorButtons->addWidget(editorCancel_);
    editorButtons->addWidget(editorSave_);
    editor->addLayout(editorButtons);
    body()->addWidget(editor_);
    editor_->setVisible(false);
    connect(name_, &QLineEdit::textChanged, this, &PromptsSheet::updateEditorSave);
    connect(text_, &QPlainTextEdit::textChanged, this, &PromptsSheet::updateEditorSave);
    connect(editorCancel_, &QPushButton::clicked, this, &PromptsSheet::closeEditor);
    connect(editorSave_, &QPushButton::clicked, this, &PromptsSheet::storeEdit);

    body()->addWidget(buttonRow());
    addButton(said(l10n, "FEATURES.TRANSCRIPTIE.CLOSE"), false);
    auto* saveAll = addButton(said(l10n, "FEATURES.TRANSCRIPTIE.SAVE"), true);
    saveAll->setObjectName(QStringLiteral("promptsSave"));
    connect(saveAll, &QPushButton::clicked, this, &PromptsSheet::saveAll);
    rebuild();
}

void PromptsSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape would otherwise reject the dialog and lose the changes to the prompts along with the
    // open edit. While the editor is open the key is accepted and does nothing.
    if (event->key() == Qt::Key_Escape && editing_) return event->accept();
    TranscriptSheet::keyPressEvent(event);
}

// Makes all rows anew from prompts_ and selected_, the only state they show. It must not run
// straight from a signal of the list or of a button in a row, since clearing the list destroys the
// sender; those callers queue it.
void PromptsSheet::rebuild()
{
    rebuilding_ = true;
    list_->clear();
    for (const auto& prompt : prompts_) {
        // Made with the list as its parent, the item adds itself at the end, so the rows keep the
        // order of prompts_.
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 2, 6, 2);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setText(QString::fromStdString(prompt.name));
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        names->addWidget(name);
        // Built-in prompts carry a tag, can only be viewed and have no delete button; a user's own
        // get the pencil and the trash.
        if (prompt.isDefault) {
            auto* tag = new QLabel(said(l10n_, "FEATURES.TRANSCRIPTIE.DEFAULT_PROMPT"), row);
            QFont caption = tag->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            tag->setFont(caption);
            tag->setForegroundRole(QPalette::Link);
            names->addWidget(tag);
        }
        layout->addLayout(names, 1);
        if (prompt.id == selected_) {
            auto* check = new QLabel(row);
            check->setObjectName(QStringLiteral("promptChosen"));
            // In the row's text colour: the chosen row is also the selected one, and an accent check
            // would vanish on the accent selection behind it.
            showSymbol(check, "checkmark", 16);
            check->setAccessibleName(said(l10n_, "FEATURES.TRANSCRIPTIE.DEFAULT_PROMPT"));
            layout->addWidget(check);
        }
        auto* openButton = iconButton(prompt.isDefault ? "eye" : "pencil",
                                      said(l10n_, prompt.isDefault ? "FEATURES.TRANSCRIPTIE.VIEW_PROMPT" : "FEATURES.TRANSCRIPTIE.EDIT_PROMPT"), row);
        layout->addWidget(openButton);
        // The handler holds a copy of the prompt, because prompts_ may grow or shrink while the
        // row stands.
        connect(openButton, &QToolButton::clicked, this, [this, prompt] { open(prompt); });
        if (!prompt.isDefault) {
            auto* trash = iconButton("trash", said(l10n_, "FEATURES.TRANSCRIPTIE.DELETE_PROMPT"), row);
            trash->setObjectName(QStringLiteral("deletePrompt"));
            layout->addWidget(trash);
            // The question runs its own event loop inside the click handler. Only the destructive
            // button removes; Cancel, like closing the box, leaves the prompt alone.
            connect(trash, &QToolButton::clicked, this, [this, prompt] {
                QMessageBox question(QMessageBox::Warning, said(l10n_, "FEATURES.TRANSCRIPTIE.DELETE_PROMPT_CONFIRM_TITLE"),
                                     said(l10n_, "FEATURES.TRANSCRIPTIE.DELETE_PROMPT_CONFIRM_MESSAGE", {{"name", prompt.name}}),
                                     QMessageBox::Cancel, this);
                auto* remove = question.addButton(said(l10n_, "FEATURES.TRANSCRIPTIE.DELETE"), QMessageBox::DestructiveRole);
                question.exec();
                // The row that holds this button is rebuilt: the removal waits until its click is over.
                if (question.clickedButton() == remove)
                    QMetaObject::invokeMethod(this, [this, id = prompt.id] { this->remove(id); }, Qt::QueuedConnection);
            });
        }
        // A list item does not measure the widget put on it, so it takes the row's height from
        // here, once the row is filled.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        // Clearing the list lost the current row; the chosen prompt gets it back, still under
        // rebuilding_.
        if (prompt.id == selected_) list_->setCurrentItem(item);
    }
    rebuilding_ = false;
}

// Puts a copy of the prompt into the editor; prompts_ stays unchanged until storeEdit. For a
// built-in prompt the name and Save are hidden, the text is read-only and the other button says
// close rather than cancel.
void PromptsSheet::open(const TranscriptionPrompt& prompt)
{
    editing_ = prompt;
    editorHeading_->setText(said(l10n_, prompt.isDefault ? "FEATURES.TRANSCRIPTIE.VIEW_PROMPT" : "FEATURES.TRANSCRIPTIE.EDIT_PROMPT"));
    name_->setVisible(!prompt.isDefault);
    name_->setText(QString::fromStdString(prompt.name));
    text_->setPlainText(QString::fromStdString(prompt.prompt));
    text_->setReadOnly(prompt.isDefault);
    editorSave_->setVisible(!prompt.isDefault);
    editorCancel_->setText(said(l10n_, prompt.isDefault ? "FEATURES.TRANSCRIPTIE.CLOSE" : "FEATURES.TRANSCRIPTIE.CANCEL"));
    editor_->setVisible(true);
    // The sheet's own buttons are away while the editor is open, so the whole sheet cannot be
    // saved past an edit that is not yet stored.
    buttonRow()->setVisible(false);
    // Called directly as well, because the fields signal no change when the new text equals the
    // old one.
    updateEditorSave();
    adjustSize();
}

// The new prompt has a fresh id and is not in the list yet: storeEdit finds no match and appends
// it, while Cancel leaves no trace. Its text is empty, so it cannot be stored before something is
// typed.
void PromptsSheet::addPrompt()
{
    open({QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(),
          l10n_.text("FEATURES.TRANSCRIPTIE.NEW_PROMPT_NAME"), {}, false,
          DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())});
}

void PromptsSheet::updateEditorSave()
{
    // Only spaces and tabs are trimmed, so a text of "  " keeps Save disabled while a single line
    // break counts as content.
    editorSave_->setEnabled(!trimmedBlanks(name_->text()).isEmpty() && !trimmedBlanks(text_->toPlainText()).isEmpty());
}

void PromptsSheet::storeEdit()
{
    // Nothing is stored without an open edit, for a built-in prompt or while Save is disabled.
    if (!editing_ || editing_->isDefault || !editorSave_->isEnabled()) return;
    // A copy of the edited prompt, so id and other fields carry over and closeEditor can reset
    // editing_ without affecting it. The name is trimmed; the text is kept exactly as typed.
    TranscriptionPrompt prompt = *editing_;
    prompt.name = name_->text().trimmed().toStdString();
    prompt.prompt = text_->toPlainText().toStdString();
    const auto found = std::find_if(prompts_.begin(), prompts_.end(), [&](const auto& other) { return other.id == prompt.id; });
    // A known id is replaced in place and keeps its position in the list; an unknown one goes to
    // the end.
    if (found != prompts_.end()) *found = prompt;
    else prompts_.push_back(prompt);
    // A stored prompt also becomes the chosen one, even if another was chosen before.
    selected_ = prompt.id;
    closeEditor();
    rebuild();
}

void PromptsSheet::closeEditor()
{
    // The fields keep their old content, which open overwrites the next time. An unset editing_
    // also gives Escape back its usual effect.
    editing_.reset();
    editor_->setVisible(false);
    buttonRow()->setVisible(true);
    adjustSize();
}

void PromptsSheet::remove(const std::string& id)
{
    std::erase_if(prompts_, [&](const TranscriptionPrompt& prompt) { return prompt.id == id; });
    // The choice must not point at a prompt that is gone, so it falls back to the standard meeting
    // prompt.
    if (selected_ == id) selected_ = std::string(TranscriptionPrompt::standardMeeting);
    // The list stays usable while the editor is open, so the prompt being edited can be deleted.
    // Left open, its Save would find no match and append the deleted prompt again.
    if (editing_ && editing_->id == id) closeEditor();
    rebuild();
}

// Hands over only the user's own prompts. The chosen id goes along separately and may be that of a
// built-in prompt, which is not in the list handed over.
void PromptsSheet::saveAll()
{
    std::vector<TranscriptionPrompt> own;
    for (const auto& prompt : prompts_)
        if (!prompt.isDefault) own.push_back(prompt);
    accept();
    save_(std::move(own), selected_);
}

// Shows a search field over three pages: waiting, no files, and the table. The sheet can open
// before the files are known and waits until setFiles brings them. `loaded` gets the chosen file
// after the sheet has closed.
CloudAudioPicker::CloudAudioPicker(L10n& l10n, std::function<void(CloudAudioFile)> loaded, QWidget* parent)
    : TranscriptSheet(said(l10n, "FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE"), 620, parent), l10n_(l10n),
      loadAction_(std::move(loaded))
{
    setObjectName(QStringLiteral("cloudAudioPicker"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("cloudSearch"));
    search_->setPlaceholderText(said(l10n, "COMMON.SEARCH"));
    search_->setAccessibleName(said(l10n, "COMMON.SEARCH"));
    body()->addWidget(search_);
    area_ = new QStackedWidget(this);
    area_->setFixedHeight(300);
    auto* busy = new QWidget(area_);
    auto* busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(spinner(busy), 0, Qt::AlignCenter);
    // refilter picks the first two pages by number, so the order of adding matters: 0 is waiting,
    // 1 is no files. A stacked widget starts on its first page, which suits a sheet that has no
    // files yet.
    area_->addWidget(busy);
    auto* empty = new QWidget(area_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    showSymbol(emptyIcon, "waveform.slash", 40);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto* emptyText = new QLabel(said(l10n, "NATIVE.TRANSCRIPTION.NO_AUDIO_FILES"), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    area_->addWidget(empty);
    table_ = new QTableWidget(0, 2, area_);
    table_->setObjectName(QStringLiteral("cloudFiles"));
    table_->setHorizontalHeaderLabels(
        {said(l10n, "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_LABEL"), said(l10n, "FEATURES.TRANSCRIPTIE.CREATED_AT")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->setColumnWidth(1, 150);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    area_->addWidget(table_);
    body()->addWidget(area_);
    body()->addWidget(buttonRow());
    addButton(said(l10n, "SHARED.CONFIRM_DIALOG.CANCEL"), false);
    load_ = addButton(said(l10n, "FEATURES.TRANSCRIPTIE.LOAD"), true);
    load_->setObjectName(QStringLiteral("cloudLoad"));
    load_->setEnabled(false);
    connect(load_, &QPushButton::clicked, this, [this] {
        if (selection_) load(*selection_);
    });
    connect(search_, &QLineEdit::textChanged, this, &CloudAudioPicker::refilter);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        // A row the search hides stays chosen; a row the person deselects is no choice.
        if (refilling_) return;
        // The id is read from column 0 of the selected row, where refilter stores it. Going by id
        // instead of row number lets the choice survive a search that moves the rows.
        const auto rows = table_->selectionModel()->selectedRows();
        if (rows.isEmpty()) selection_.reset();
        else selection_ = table_->item(rows.first().row(), 0)->data(Qt::UserRole).toString().toStdString();
        load_->setEnabled(selection_.has_value());
    });
    // A double click loads the row at once, without the Load button.
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { load(table_->item(row, 0)->data(Qt::UserRole).toString().toStdString()); });
}

void CloudAudioPicker::setFiles(std::vector<CloudAudioFile> files)
{
    // From here on files_ is set, even to an empty list; that is what separates "none found" from
    // "still waiting". A choice made earlier is kept.
    files_ = std::move(files);
    refilter();
}

void CloudAudioPicker::refilter()
{
    if (!files_) return area_->setCurrentIndex(0);
    // Looks at the whole list, not at the search result: a query without a match shows an empty
    // table rather than this page.
    if (files_->empty()) return area_->setCurrentIndex(1);
    area_->setCurrentWidget(table_);
    // Clearing and selecting below both signal a changed selection. Under this flag the handler
    // ignores them; otherwise each keystroke in the search would drop the chosen file.
    refilling_ = true;
    // The refilled rows keep their old indexes selected; only the chosen file's row is highlighted.
    table_->clearSelection();
    const auto shown = filtered();
    table_->setRowCount(int(shown.size()));
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const auto& file = shown[row];
        auto* name = new QTableWidgetItem(symbolIcon(file.hasTranscript ? "text.bubble" : "waveform"), QString::fromStdString(file.name));
        name->setData(Qt::UserRole, QString::fromStdString(file.id));
        // The table owns its items and deletes the old one in a cell when a new one is set.
        table_->setItem(int(row), 0, name);
        // The abbreviated date with the short time, in the locale's order and words.
        const QString date = file.date ? QString::fromStdString(localDateText(file.date->millisecondsSince1970(), "yMMMdjmm",
                                                                              QLocale().bcp47Name().toStdString()))
                                       : QString();
        table_->setItem(int(row), 1, new QTableWidgetItem(date));
        // A chosen file that the search hid is highlighted again once it is back among the rows.
        if (selection_ && file.id == *selection_) table_->selectRow(int(row));
    }
    refilling_ = false;
}

std::vector<CloudAudioFile> CloudAudioPicker::filtered() const
{
    // Spaces and tabs only are trimmed; a line break stays part of the query.
    const QString query = trimmedBlanks(search_->text()).toLower();
    std::vector<CloudAudioFile> kept;
    if (!files_) return kept;
    // The order of files_ is kept and an empty query keeps them all. Both sides are lowered, so "
    // Mee " finds "Team Meeting".
    for (const auto& file : *files_)
        if (query.isEmpty() || QString::fromStdString(file.name).toLower().contains(query)) kept.push_back(file);
    return kept;
}

void CloudAudioPicker::load(const std::string& id)
{
    if (!files_) return;
    const auto found = std::find_if(files_->begin(), files_->end(), [&](const auto& file) { return file.id == id; });
    // The choice may be older than the present list; an id that is no longer in it loads nothing
    // and leaves the sheet open.
    if (found == files_->end()) return;
    // Copied because `found` points into files_, which a later setFiles would replace.
    const CloudAudioFile chosen = *found;
    accept();
    loadAction_(chosen);
}

} // namespace Korvane
