/*
 * Lets a quiz be edited in a dialog with an outline of pages and questions on the left and the
 * selected page title and question on the right. The document lives in edits_, and its change hook
 * passes edits on as documentChanged. Structural edits change edits_ first and then call sync(),
 * which refills the fields and the outline, after which showQuestion() updates the right side and
 * openQuestionEditor() keeps or replaces the question's editor. The syncing_ flag marks widget
 * changes made by the code, so that they are not taken for user edits. Translation runs
 * asynchronously and replaces edits_ as a whole when it succeeds.
 */
#include "Korvane/Admin/Content/Quiz/QuizAuthorView.h"

#include "Korvane/Admin/Content/Quiz/QuizQuestionEditor.h"
#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Admin/DocumentTemplates/ConfigurationFields.h"
#include "Korvane/Admin/Shell/ConsoleText.h"
#include "Korvane/Knowledge/NativeVideoExerciseView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Question types and their label keys, in the order the type box offers them. The size has to
// follow the list: with a larger number the array would be padded with empty entries, which would
// appear as blank types.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> typeKeys = {{
    {"text", "NATIVE.SURVEY_AUTHOR.TYPE_TEXT"},
    {"radiogroup", "NATIVE.SURVEY_AUTHOR.TYPE_RADIOGROUP"},
    {"checkbox", "NATIVE.SURVEY_AUTHOR.TYPE_CHECKBOX"},
    {"dropdown", "NATIVE.SURVEY_AUTHOR.TYPE_DROPDOWN"},
    {"boolean", "NATIVE.SURVEY_AUTHOR.TYPE_BOOLEAN"},
    {"rating", "NATIVE.SURVEY_AUTHOR.TYPE_RATING"},
    {"comment", "NATIVE.SURVEY_AUTHOR.TYPE_COMMENT"},
}};

// Rows of the outline: a page (question -1) or one of its questions.
constexpr int pageRole = Qt::UserRole;
constexpr int questionRole = Qt::UserRole + 1;

} // namespace

// The change hook is in place before any control exists, so no edit can go unreported. sync()
// comes after build() because it uses the controls without testing for null.
QuizAuthorView::QuizAuthorView(QuizDocument document, L10n& l10n, QWidget* parent)
    : QDialog(parent), edits_(std::move(document), "nl"), l10n_(l10n)
{
    setObjectName(QStringLiteral("quizAuthor"));
    setWindowTitle(text("NATIVE.SURVEY_AUTHOR.WINDOW_TITLE"));
    resize(980, 760);
    // Editing starts in Dutch, the base language of content.
    edits_.onChange([this](const QuizDocument& changed) { Q_EMIT documentChanged(changed); });
    build();
    sync();
}

QString QuizAuthorView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void QuizAuthorView::build()
{
    auto* column = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    language_ = new QComboBox(this);
    language_->setObjectName(QStringLiteral("quizLanguage"));
    for (const auto code : quizLanguages) {
        // The code itself is the fallback name, shown when the language is not among the supported
        // translation languages.
        QString name = qt(code);
        for (const auto& known : TranslationLanguage::supported)
            if (known.code == code) name = qt(known.nativeName);
        language_->addItem(name, qt(code));
    }
    // activated fires for the user's choice only, so the setCurrentIndex inside setLanguage() does
    // not call back into it.
    connect(language_, &QComboBox::activated, this, [this](int index) { setLanguage(language_->itemData(index).toString().toStdString()); });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.LANGUAGE"), language_);
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("quizTitle"));
    // textEdited does not fire for the setText in sync(), so no syncing_ test is needed.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        edits_.setFieldText("titel", typed.toStdString());
        preview_->setEnabled(isValidSurveySchema(edits_.document()));
    });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.QUIZ_TITLE"), title_);
    description_ = new QPlainTextEdit(this);
    description_->setObjectName(QStringLiteral("quizDescription"));
    // A plain text edit otherwise takes Tab as a character and holds the keyboard focus.
    description_->setTabChangesFocus(true);
    // Room for two lines, the frame at top and bottom, and 8 pixels more. With a line spacing of
    // 16 and a frame of 1 that is 32 + 2 + 8 = 42 pixels.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 2 + 2 * description_->frameWidth() + 8);
    // textChanged also fires for the setPlainText in sync(), which must not be written back.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!syncing_) edits_.setFieldText("beschrijving", description_->toPlainText().toStdString());
    });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.DESCRIPTION"), description_);
    settingsToggle_ = new QToolButton(this);
    settingsToggle_->setObjectName(QStringLiteral("quizSettingsToggle"));
    settingsToggle_->setText(text("SHARED.WORKFLOW.SETTINGS"));
    settingsToggle_->setCheckable(true);
    settingsToggle_->setAutoRaise(true);
    settingsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settingsToggle_->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
    head->addRow(QString(), settingsToggle_);
    settings_ = new ConfigurationFields(l10n_, 1, this);
    settings_->setObjectName(QStringLiteral("quizSettings"));
    settings_->hide();
    head->addRow(QString(), settings_);
    connect(settingsToggle_, &QToolButton::toggled, this, [this](bool open) {
        settings_->setVisible(open);
        settingsToggle_->setArrowType(open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    });
    connect(settings_, &ConfigurationFields::edited, this, [this] { edits_.setSettings(settings_->value()); });
    column->addLayout(head);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    outline_ = new QListWidget(this);
    outline_->setObjectName(QStringLiteral("outline"));
    // Clearing and refilling the outline in sync() changes the current row too; without the
    // syncing_ test a rebuild would overwrite the selection it is about to restore. The slot calls
    // showQuestion() and not sync(), which would delete the rows while the list is still reporting
    // the change.
    connect(outline_, &QListWidget::currentRowChanged, this, [this] {
        if (syncing_) return;
        auto* item = outline_->currentItem();
        if (!item) return;
        const int question = item->data(questionRole).toInt();
        // A page row clears the selection, a question row sets it: the row with page 1 and
        // question -1 gives no selection, the one with page 1 and question 2 gives {1, 2}.
        edits_.select(question < 0 ? std::nullopt : std::optional(QuizSelection{item->data(pageRole).toInt(), question}));
        showQuestion();
    });
    left->addWidget(outline_, 1);
    auto* tools = new QHBoxLayout;
    addPage_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.ADD_PAGE"), this);
    addPage_->setObjectName(QStringLiteral("addPage"));
    connect(addPage_, &QPushButton::clicked, this, &QuizAuthorView::addPage);
    questionType_ = new QComboBox(this);
    questionType_->setObjectName(QStringLiteral("questionType"));
    for (const auto& [type, key] : typeKeys) questionType_->addItem(text(key), qt(type));
    addQuestion_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.ADD_QUESTION"), this);
    addQuestion_->setObjectName(QStringLiteral("addQuestion"));
    connect(addQuestion_, &QPushButton::clicked, this, [this] { addQuestion(questionType_->currentData().toString().toStdString()); });
    // The list type is spelled out because buttons and a combo box have no common type to deduce.
    // The loop over the three order buttons below can do without it.
    for (auto* widget : std::initializer_list<QWidget*>{addPage_, questionType_, addQuestion_}) tools->addWidget(widget);
    left->addLayout(tools);
    auto* order = new QHBoxLayout;
    up_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.PREVIOUS"), this);
    up_->setObjectName(QStringLiteral("moveUp"));
    down_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.NEXT"), this);
    down_->setObjectName(QStringLiteral("moveDown"));
    remove_ = new QPushButton(text("SHARED.WORKFLOW.DELETE"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    // Shared by both order buttons. The row's question number decides what moves: a negative one
    // moves the whole page, any other moves the question. The indexes are read before the edit, as
    // sync() deletes the row they come from.
    const auto move = [this](int delta) {
        auto* item = outline_->currentItem();
        if (!item) return;
        const int page = item->data(pageRole).toInt();
        const int question = item->data(questionRole).toInt();
        if (question < 0) edits_.movePage(page, delta);
        else edits_.moveQuestion(page, question, delta);
        sync();
    };
    connect(up_, &QPushButton::clicked, this, [move] { move(-1); });
    connect(down_, &QPushButton::clicked, this, [move] { move(+1); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        auto* item = outline_->currentItem();
        if (!item) return;
        const int page = item->data(pageRole).toInt();
        const int question = item->data(questionRole).toInt();
        if (question < 0) edits_.removePage(page);
        else edits_.removeQuestion(page, question);
        sync();
    });
    for (auto* widget : {up_, down_, remove_}) order->addWidget(widget);
    left->addLayout(order);
    body->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    auto* pageForm = new QFormLayout;
    pageTitle_ = new QLineEdit(this);
    pageTitle_->setObjectName(QStringLiteral("pageTitle"));
    connect(pageTitle_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (auto* item = outline_->currentItem()) {
            edits_.setPageTitle(item->data(pageRole).toInt(), typed.toStdString());
            sync();
        }
    });
    pageForm->addRow(text("NATIVE.SURVEY_AUTHOR.PAGE_TITLE"), pageTitle_);
    right->addLayout(pageForm);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("questionArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* area = new QWidget(scroll);
    // openQuestionEditor() puts the editor into this layout and makes this layout's widget its
    // parent.
    questionArea_ = new QVBoxLayout(area);
    questionArea_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(area);
    right->addWidget(scroll, 1);
    body->addLayout(right, 3);
    column->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    preview_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.PREVIEW"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
    buttons->addWidget(preview_);
    translate_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.TRANSLATE"), this);
    translate_->setObjectName(QStringLiteral("translateQuiz"));
    translate_->hide();
    connect(translate_, &QPushButton::clicked, this, &QuizAuthorView::translate);
    buttons->addWidget(translate_);
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* done = new QPushButton(text("NATIVE.SURVEY_AUTHOR.DONE"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("quizError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b3261e"));
    error_->hide();
    column->addWidget(error_);
    column->addLayout(buttons);
}

// Makes translation available; translate() does nothing while model_ is null. The model is kept by
// address and used again when the answer arrives, so it has to outlive this dialog's use of it.
// Its scope is dereferenced without a test and has to be set before this call. Permission decides
// whether the button is visible, the survey check and a running translation whether it is enabled.
void QuizAuthorView::offerTranslation(NativeAdminModel& model)
{
    model_ = &model;
    translate_->setVisible(mayTranslateContent(*model.scope()));
    translate_->setEnabled(!translating_ && isValidSurveySchema(edits_.document()));
}

// isVisible() is true only when the dialog itself is on screen too, so a hidden dialog gives an
// empty text even after a failure.
QString QuizAuthorView::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

// Starts a translation of the whole quiz and returns before the result is in. Nothing happens
// without a model, while another translation runs, or when the document fails the survey check.
// The lock taken here, translating_ and the disabled dialog, is released in the callback, or below
// when the start is refused.
void QuizAuthorView::translate()
{
    if (!model_ || translating_ || !isValidSurveySchema(edits_.document())) return;
    error_->hide();
    translating_ = true;
    // The quiz cannot change under the call: the author waits for the answer.
    setEnabled(false);
    // The dialog may be destroyed before the answer comes. The guarded pointer is then null and
    // the callback leaves without touching any member.
    QPointer<QuizAuthorView> self(this);
    const bool started = startQuizTranslation(*model_, edits_.document(), [self](std::optional<QuizDocument> merged) {
        if (!self) return;
        self->translating_ = false;
        // Has to come before sync(): a child of a disabled dialog reports itself as disabled, and
        // sync() derives the translate button's state from preview_->isEnabled().
        self->setEnabled(true);
        if (merged) {
            // The new object takes over the editing language but not the change hook, which is why
            // the hook is registered again on the next line.
            self->edits_ = QuizEdits(std::move(*merged), self->edits_.language());
            self->edits_.onChange([raw = self.data()](const QuizDocument& changed) { Q_EMIT raw->documentChanged(changed); });
            // Replacing edits_ is not an edit that its hook could report, so the host is told
            // here.
            Q_EMIT self->documentChanged(self->edits_.document());
            // Forgetting the place and dropping the editor makes sync() start from the translated
            // document, with a new editor if a question is selected.
            self->editing_.reset();
            if (self->questionEditor_) {
                self->questionEditor_->hide();
                self->questionEditor_->deleteLater();
                self->questionEditor_ = nullptr;
            }
            self->sync();
            return;
        }
        // The reason is optional: without one the general message stands alone, with one it
        // follows after a space.
        const auto& reason = self->model_->error();
        self->error_->setText(self->text("NATIVE.SURVEY_AUTHOR.TRANSLATE_FAILED") +
                              (reason ? QStringLiteral(" ") + qt(*reason) : QString()));
        self->error_->show();
    });
    // A translation that did not start must not leave the dialog disabled, so the lock is undone
    // here.
    if (!started) {
        translating_ = false;
        setEnabled(true);
    }
}

// Does nothing when no further page is allowed. Clearing the selection first makes sync() put the
// current row on the last page instead of on the question that was selected before.
void QuizAuthorView::addPage()
{
    if (!edits_.canAddPage()) return;
    edits_.addPage();
    edits_.select(std::nullopt);
    sync();
    outline_->setCurrentRow(outline_->count() - 1);
}

void QuizAuthorView::addQuestion(std::string_view type)
{
    auto* item = outline_->currentItem();
    // Page rows and question rows both carry their page, so either one tells where the question
    // goes. Without a current row it is the last page: with two pages, 2 - 1 gives index 1. With
    // no pages the result would be -1, and sync() keeps the button disabled in that case.
    const int page = item ? item->data(pageRole).toInt() : static_cast<int>(edits_.pages().size()) - 1;
    if (!edits_.canAddQuestion()) return;
    edits_.addQuestion(type, page, l10n_.text("NATIVE.SURVEY_AUTHOR.TITLE"), l10n_.text("NATIVE.SURVEY_AUTHOR.ADD_CHOICE"));
    sync();
}

// Redraws everything from edits_. The outline is rebuilt from nothing, so no pointer to a row may
// be kept across this call. Title and description are left alone while they have the focus, which
// protects the cursor and the text being typed.
void QuizAuthorView::sync()
{
    syncing_ = true;
    if (!title_->hasFocus()) title_->setText(qt(edits_.fieldText("titel")));
    if (!description_->hasFocus()) description_->setPlainText(qt(edits_.fieldText("beschrijving")));
    settings_->setValue(edits_.settings());
    outline_->clear();
    const auto pages = edits_.pages();
    // Stays -1 when there are no pages or when the selected question is not found.
    // setCurrentRow(-1) then leaves no current row, and showQuestion() disables the page title and
    // the order buttons.
    int current = -1;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
        auto title = edits_.pageTitle(page);
        // The number shown is one above the index: page 0 with the title Intro ends in " 1:
        // Intro", and without a title in " 1".
        auto* row = new QListWidgetItem(text("NATIVE.SURVEY_AUTHOR.PAGE") + QStringLiteral(" %1").arg(page + 1) +
                                            (title.empty() ? QString() : QStringLiteral(": ") + qt(title)),
                                        outline_);
        auto font = row->font();
        font.setBold(true);
        row->setFont(font);
        row->setData(pageRole, page);
        row->setData(questionRole, -1);
        // Points into pages, which therefore has to stay alive during the loop. It is null for a
        // page without an elements entry, and the loop over the questions is then skipped.
        const auto* elements = pages[static_cast<std::size_t>(page)].find("elements") != pages[static_cast<std::size_t>(page)].end()
                                   ? pages[static_cast<std::size_t>(page)].at("elements").arrayValue()
                                   : nullptr;
        // Without a selected question the last page's row becomes current: with three pages, the
        // row of page index 2.
        if (!edits_.selection() && page == static_cast<int>(pages.size()) - 1) current = outline_->count() - 1;
        for (int question = 0; elements && question < static_cast<int>(elements->size()); ++question) {
            const auto map = edits_.question(page, question);
            const auto found = map.find("title");
            auto* entry = new QListWidgetItem(QStringLiteral("    ") + qt(localizedFieldText(found == map.end() ? nullptr : &found->second, edits_.language())),
                                              outline_);
            entry->setData(pageRole, page);
            entry->setData(questionRole, question);
            // An empty selection equals no question, so this and the rule for the last page cannot
            // both apply.
            if (edits_.selection() == QuizSelection{page, question}) current = outline_->count() - 1;
        }
    }
    outline_->setCurrentRow(current);
    addPage_->setEnabled(edits_.canAddPage());
    addQuestion_->setEnabled(edits_.canAddQuestion() && !pages.empty());
    preview_->setEnabled(isValidSurveySchema(edits_.document()));
    translate_->setEnabled(!translating_ && preview_->isEnabled());
    // Cleared only after the current row is set, since that still fires currentRowChanged.
    // showQuestion() sets its own guard.
    syncing_ = false;
    showQuestion();
}

// Updates the right side and the order buttons for the current row without rebuilding the outline,
// which is why the outline's own slot can call it. The earlier syncing_ value is restored, so it
// also works inside a guarded section.
void QuizAuthorView::showQuestion()
{
    const bool wasSyncing = std::exchange(syncing_, true);
    auto* item = outline_->currentItem();
    const int page = item ? item->data(pageRole).toInt() : -1;
    pageTitle_->setEnabled(item != nullptr);
    if (!pageTitle_->hasFocus()) pageTitle_->setText(page >= 0 ? qt(edits_.pageTitle(page)) : QString());
    // A page or question at an end has no place to move to on that side.
    const int question = item ? item->data(questionRole).toInt() : -1;
    const auto pages = edits_.pages();
    // Position and siblings count pages for a page row and the page's questions for a question
    // row. The third of three questions has position 2 and 3 siblings: up is enabled, as 2 > 0,
    // and down is not, as 2 + 1 < 3 is false.
    int siblings = static_cast<int>(pages.size());
    int position = page;
    if (item && question >= 0 && page < static_cast<int>(pages.size())) {
        const auto& elements = pages[static_cast<std::size_t>(page)];
        const auto found = elements.find("elements");
        siblings = found != elements.end() && found->second.arrayValue() ? static_cast<int>(found->second.arrayValue()->size()) : 0;
        position = question;
    }
    up_->setEnabled(item != nullptr && position > 0);
    down_->setEnabled(item != nullptr && position + 1 < siblings);
    remove_->setEnabled(item != nullptr);
    syncing_ = wasSyncing;
    openQuestionEditor();
}

// Brings the editor in line with the selection, by refreshing, replacing or removing it. editing_
// remembers the place the present editor was made for; callers that need a new editor for the same
// place reset it and drop the editor first.
void QuizAuthorView::openQuestionEditor()
{
    // The editor belongs to one place: a move or another selection replaces it.
    const auto selection = edits_.selection();
    // The second test compares having an editor with having a selection. Without it, a place whose
    // editor could not be made earlier would count as done and never be tried again.
    if (selection == editing_ && (questionEditor_ != nullptr) == selection.has_value()) {
        if (questionEditor_) questionEditor_->refresh();
        return;
    }
    editing_ = selection;
    if (questionEditor_) {
        // Deletion waits for the event loop, so the old editor is hidden at once, and the pointer
        // is cleared so that nothing refreshes it any more.
        questionEditor_->hide();
        questionEditor_->deleteLater();
        questionEditor_ = nullptr;
    }
    // No selection, or one whose question has no content, leaves the area empty. A question that
    // is found also means that the page index used below is within range.
    if (!selection || edits_.question(selection->page, selection->question).empty()) return;
    const int page = selection->page;
    const int question = selection->question;
    const auto pages = edits_.pages();
    const auto& held = pages[static_cast<std::size_t>(page)];
    const auto elements = held.find("elements");
    const auto count = elements != held.end() && elements->second.arrayValue() ? static_cast<int>(elements->second.arrayValue()->size()) : 0;
    QuizQuestionEditor::Binding binding;
    // The binding holds the page and question numbers, not a reference, so each read and write
    // goes to the document as it is then. The numbers are fixed, and an editor left open after a
    // move would address whichever question took the old place.
    binding.read = [this, page, question] { return edits_.question(page, question); };
    binding.write = [this, page, question](QuizQuestion map) { edits_.setQuestion(page, question, std::move(map)); };
    binding.remove = [this, page, question] {
        edits_.removeQuestion(page, question);
        // Queued because the call comes from inside the editor, which sync() may replace: the
        // editor's own handler finishes first. With this as context, the call is dropped if the
        // dialog is destroyed before it runs.
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
    };
    binding.move = [this, page, question](int delta) {
        edits_.moveQuestion(page, question, delta);
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
    };
    // The ends of the page limit the moves: a single question has index 0 and count 1, so neither
    // direction is offered.
    binding.canPrevious = question > 0;
    binding.canNext = question + 1 < count;
    questionEditor_ = new QuizQuestionEditor(std::move(binding), edits_.language(), l10n_, questionArea_->parentWidget());
    // Relabels the current row in place, where sync() would rebuild the outline for each change.
    // The editor may also have made the document pass or fail the survey check, so both buttons
    // that depend on it are set again.
    connect(questionEditor_, &QuizQuestionEditor::changed, this, [this] {
        const auto current = edits_.selection();
        if (!current) return;
        const auto map = edits_.question(current->page, current->question);
        const auto found = map.find("title");
        if (auto* item = outline_->currentItem(); item && item->data(questionRole).toInt() == current->question)
            item->setText(QStringLiteral("    ") + qt(localizedFieldText(found == map.end() ? nullptr : &found->second, edits_.language())));
        preview_->setEnabled(isValidSurveySchema(edits_.document()));
        translate_->setEnabled(!translating_ && preview_->isEnabled());
    });
    // Clearing the selection is enough to close the editor: the queued sync() reaches
    // openQuestionEditor(), which finds no selection and removes it.
    connect(questionEditor_, &QuizQuestionEditor::closeRequested, this, [this] {
        edits_.select(std::nullopt);
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
    });
    questionArea_->addWidget(questionEditor_);
}

// A place without a question is ignored and the present selection stays. Otherwise sync() moves
// the current row there and opens the editor.
void QuizAuthorView::selectQuestion(int page, int question)
{
    if (edits_.question(page, question).empty()) return;
    edits_.select(QuizSelection{page, question});
    sync();
}

// The language goes into edits_ first, because sync() reads the texts through it. A language that
// the box does not list leaves the box as it was.
void QuizAuthorView::setLanguage(const std::string& language)
{
    edits_.setLanguage(language);
    if (const int index = language_->findData(qt(language)); index >= 0) language_->setCurrentIndex(index);
    // Every text shows in the new language; the editor is made anew for it.
    editing_.reset();
    if (questionEditor_) {
        questionEditor_->hide();
        questionEditor_->deleteLater();
        questionEditor_ = nullptr;
    }
    // sync() skips these two fields while they have the focus. The old language's text would then
    // stay visible, and further typing would store it under the new language.
    title_->clearFocus();
    description_->clearFocus();
    sync();
}

// Opens the quiz as it stands now, including edits made a moment ago. The result is null when the
// document fails the survey check.
NativeVideoExerciseView* QuizAuthorView::preview()
{
    if (!isValidSurveySchema(edits_.document())) return nullptr;
    NativeContentItem item;
    // Under its own identifier in the platform's database, never the video's: the preview keeps nothing.
    item.sourceID = "preview";
    item.database = "default";
    item.kind = NativeContentItem::Kind::video;
    // The preview runs in the language being written.
    item.language = edits_.language();
    item.data = Map{{"titel", AnyValue(edits_.fieldText("titel"))}, {"verwerking", AnyValue(edits_.document())}};
    // Without a feedback service the sheet is the author's preview: answers are checked, not sent.
    auto* sheet = new NativeVideoExerciseView(std::move(item), nullptr, l10n_, this);
    // The sheet deletes itself when closed, so callers may use the returned pointer only until
    // then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace Korvane::Admin
