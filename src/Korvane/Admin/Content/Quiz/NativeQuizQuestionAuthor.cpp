// How the quiz question editor is laid out and writes each change back to its host.

#include "Korvane/Admin/Content/Quiz/NativeQuizQuestionAuthor.h"

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Empties a layout so that buildChoices() and buildAnswer() can fill it again. takeAt(0) returns
// null once nothing is left, which ends the loop. An empty layout passes through untouched, as on
// the first build.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        // A row may be deleted from inside its own signal: it goes later, but is gone from sight
        // and from searches at once.
        if (auto* widget = item->widget()) {
            widget->hide();
            // New rows reuse names such as choice:0 while the old rows are still children of the
            // same parent, so findChild could otherwise return a row that is about to go.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // A nested layout is its own layout item: its children go first here, and the delete below
        // then frees the layout itself. For a widget, that delete frees only the wrapper item, not
        // the widget.
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

// Creates every control once; later redraws only refill them. The language and the two move flags
// are taken here and refresh() does not revisit them, so a host that changes the language or the
// question's place needs a new editor. The slots follow one pattern: read the current question,
// change that copy, hand it to store(). They keep nothing between edits, so a change the host made
// in the meantime is not overwritten with old data.
NativeQuizQuestionAuthor::NativeQuizQuestionAuthor(Value value, std::string language, std::function<void()> remove,
                                                   std::function<void(int)> move, bool canPrevious, bool canNext,
                                                   L10n& l10n, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), language_(std::move(language)), remove_(std::move(remove)),
      move_(std::move(move)), l10n_(l10n)
{
    setObjectName(QStringLiteral("questionEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"), this);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1);
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close->setObjectName(QStringLiteral("questionClose"));
    connect(close, &QPushButton::clicked, this, &NativeQuizQuestionAuthor::closeRequested);
    top->addWidget(close);
    column->addLayout(top);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("questionName"));
    // A name is an identifier, not prose: nothing corrects what is typed.
    name_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // textEdited fires for typing but not for the setText in refresh(), so this slot needs no
    // drawing_ test. It stores without a redraw, as the field already shows what was typed.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        auto question = value_.read();
        question["name"] = typed.toStdString();
        store(std::move(question), false);
    });
    form->addRow(new AdminField(text("NATIVE.SURVEY_AUTHOR.NAME"), name_, this));
    // The title grows with its text, as long titles are common.
    title_ = growingPlainTextField(this, 1, 8);
    title_->setObjectName(QStringLiteral("questionTitle"));
    // QPlainTextEdit has no signal for typing alone: textChanged also fires when refresh() calls
    // setPlainText, and drawing_ tells the two apart.
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        if (drawing_) return;
        auto question = value_.read();
        setQuestionTitle(question, language_, title_->toPlainText().toStdString());
        store(std::move(question), false);
    });
    form->addRow(new AdminField(text("NATIVE.SURVEY_AUTHOR.TITLE"), title_, this));
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("questionKind"));
    // The item shows the translated label and carries the type identifier as data, which is what
    // is stored and what refresh() searches for. Each listed type needs a label key, because at()
    // has no fallback.
    for (const auto type : quizQuestionTypes)
        type_->addItem(text(surveyTypeLabelKeys().at(type)), qt(type));
    // activated fires only when the user picks an entry, not on the setCurrentIndex in refresh().
    // The type decides whether there are choices and which form the answer takes, so this edit
    // asks for a redraw.
    connect(type_, &QComboBox::activated, this, [this](int index) {
        // Only the type changes: choices and the answer stay for a later change back.
        auto question = value_.read();
        question["type"] = type_->itemData(index).toString().toStdString();
        store(std::move(question), true);
    });
    form->addRow(text("SHARED.WORKFLOW.NATIVE.FIELD_TYPE"), type_);
    required_ = new QCheckBox(text("NATIVE.SURVEY_AUTHOR.REQUIRED"), this);
    required_->setObjectName(QStringLiteral("questionRequired"));
    // toggled also fires for the setChecked in refresh(), hence the test.
    connect(required_, &QCheckBox::toggled, this, [this](bool on) {
        if (drawing_) return;
        auto question = value_.read();
        question["isRequired"] = on;
        store(std::move(question), false);
    });
    form->addRow(QString(), required_);
    column->addLayout(form);

    auto* choices = new QGroupBox(this);
    choices->setObjectName(QStringLiteral("choices"));
    choices_ = choices;
    auto* choiceColumn = new QVBoxLayout(choices);
    choiceRows_ = new QVBoxLayout;
    choiceColumn->addLayout(choiceRows_);
    addChoice_ = new QPushButton(symbolIcon("plus", style()), text("NATIVE.SURVEY_AUTHOR.ADD_CHOICE"), choices);
    addChoice_->setObjectName(QStringLiteral("addChoice"));
    // The redraw is what creates the row for the new choice and decides again whether another may
    // be added.
    connect(addChoice_, &QPushButton::clicked, this, [this] {
        auto question = value_.read();
        addChoice(question);
        store(std::move(question), true);
    });
    choiceColumn->addWidget(addChoice_, 0, Qt::AlignLeading);
    column->addWidget(choices);

    createAnswer_ = new QPushButton(symbolIcon("plus", style()), text("NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"), this);
    createAnswer_->setObjectName(QStringLiteral("createAnswer"));
    // After the redraw hasCorrectAnswer() decides which is visible, this button or the answer
    // group.
    connect(createAnswer_, &QPushButton::clicked, this, [this] {
        auto question = value_.read();
        createCorrectAnswer(question);
        store(std::move(question), true);
    });
    column->addWidget(createAnswer_, 0, Qt::AlignLeading);
    auto* answer = new QGroupBox(text("NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"), this);
    answer->setObjectName(QStringLiteral("correctAnswer"));
    answer_ = answer;
    auto* answerColumn = new QVBoxLayout(answer);
    answerRows_ = new QVBoxLayout;
    answerColumn->addLayout(answerRows_);
    auto* removeAnswer = new QPushButton(text("SHARED.WORKFLOW.DELETE"), answer);
    removeAnswer->setStyleSheet(QStringLiteral("color: #b3261e"));
    removeAnswer->setObjectName(QStringLiteral("removeAnswer"));
    connect(removeAnswer, &QPushButton::clicked, this, [this] {
        auto question = value_.read();
        removeCorrectAnswer(question);
        store(std::move(question), true);
    });
    answerColumn->addWidget(removeAnswer, 0, Qt::AlignLeading);
    column->addWidget(answer);

    settingsToggle_ = new QToolButton(this);
    settingsToggle_->setObjectName(QStringLiteral("questionSettingsToggle"));
    settingsToggle_->setText(text("SHARED.WORKFLOW.SETTINGS"));
    settingsToggle_->setCheckable(true);
    settingsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settingsToggle_->setAutoRaise(true);
    // The closed arrow points in the reading direction: right in a left-to-right layout, left in a
    // right-to-left one. The toggled slot below repeats the choice when the section closes.
    settingsToggle_->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
    column->addWidget(settingsToggle_, 0, Qt::AlignLeading);
    settings_ = new NativeConfigurationFields(l10n_, 1, this);
    settings_->setObjectName(QStringLiteral("questionSettings"));
    settings_->hide();
    column->addWidget(settings_);
    connect(settingsToggle_, &QToolButton::toggled, this, [this](bool open) {
        settings_->setVisible(open);
        settingsToggle_->setArrowType(open ? Qt::DownArrow
                                           : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    });
    // No redraw here: it would call setValue on the very fields being edited.
    connect(settings_, &NativeConfigurationFields::edited, this, [this] {
        auto question = value_.read();
        setQuestionSettings(question, settings_->value());
        store(std::move(question), false);
    });

    auto* moves = new QHBoxLayout;
    auto* previous = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.PREVIOUS"), this);
    previous->setObjectName(QStringLiteral("questionPrevious"));
    previous->setEnabled(canPrevious);
    connect(previous, &QPushButton::clicked, this, [this] { move_(-1); });
    auto* next = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.NEXT"), this);
    next->setObjectName(QStringLiteral("questionNext"));
    next->setEnabled(canNext);
    connect(next, &QPushButton::clicked, this, [this] { move_(+1); });
    auto* deleteQuestion = new QPushButton(text("SHARED.WORKFLOW.DELETE"), this);
    deleteQuestion->setObjectName(QStringLiteral("questionDelete"));
    // Deleting asks nothing: the colour warns instead.
    deleteQuestion->setStyleSheet(QStringLiteral("color: #b3261e"));
    connect(deleteQuestion, &QPushButton::clicked, this, [this] { remove_(); });
    moves->addWidget(previous);
    moves->addWidget(next);
    moves->addStretch();
    moves->addWidget(deleteQuestion);
    column->addLayout(moves);
    column->addStretch();
    // Comes last, because refresh() uses every control created above without testing for null.
    refresh();
}

QString NativeQuizQuestionAuthor::text(std::string_view key) const
{
    return qt(l10n_.text(key));
}

// The single way back to the host. The order matters: the question is written first, so that
// refresh() reads the new value, and changed() goes out last, when both the host's document and
// this editor are up to date. Pass redraw as true when an edit alters which controls or rows
// exist, and false when the edited control already shows the result.
void NativeQuizQuestionAuthor::store(QuizQuestion question, bool redraw)
{
    // Slots without a test of their own, such as those of settings_ and the answer rows, rely on
    // this one to keep a redraw from being written back as an edit.
    if (drawing_) return;
    value_.write(std::move(question));
    if (redraw) refresh();
    Q_EMIT changed();
}

void NativeQuizQuestionAuthor::refresh()
{
    // The previous value is put back at the end instead of false, so a refresh inside another
    // redraw does not lift the outer guard too early.
    const bool was = std::exchange(drawing_, true);
    const auto question = value_.read();
    // A field with the focus keeps its content, so a redraw cannot move the cursor or replace
    // half-typed text. The title is also compared first, since setPlainText resets the cursor and
    // the undo history even for equal text.
    if (!name_->hasFocus()) name_->setText(qt(questionString(question, "name")));
    const auto title = qt(questionTitle(question, language_));
    if (!title_->hasFocus() && title_->toPlainText() != title) title_->setPlainText(title);
    // A stored type outside the list selects nothing until one is chosen.
    type_->setCurrentIndex(type_->findData(qt(questionString(question, "type"))));
    required_->setChecked(isRequiredQuestion(question));
    choices_->setVisible(hasChoiceList(question));
    buildChoices(question);
    // Exactly one of the two is visible: the button while there is no correct answer, the group
    // once there is one.
    createAnswer_->setVisible(!hasCorrectAnswer(question));
    answer_->setVisible(hasCorrectAnswer(question));
    buildAnswer(question);
    settings_->setValue(questionSettings(question));
    drawing_ = was;
}

// Makes one row per choice. Clearing comes before the early return, so changing to a type without
// choices leaves no old rows behind.
void NativeQuizQuestionAuthor::buildChoices(const QuizQuestion& question)
{
    clear(choiceRows_);
    if (!hasChoiceList(question)) return;
    const auto choices = questionChoices(question);
    for (std::size_t at = 0; at < choices.size(); ++at) {
        auto* field = new QLineEdit(qt(choiceRowText(choices[at], language_)), choices_);
        field->setObjectName(QStringLiteral("choice:%1").arg(at));
        // Each row's slots hold its index, which is valid only until the list changes. With
        // choices A, B and C, removing index 1 leaves C at index 1 while its old row still holds
        // 2. That is why removal redraws all rows, whereas typing leaves the indexes alone and
        // needs no redraw of the field in use.
        connect(field, &QLineEdit::textEdited, this, [this, at](const QString& typed) {
            auto edited = value_.read();
            setChoiceText(edited, at, language_, typed.toStdString());
            store(std::move(edited), false);
            // The answer rows name the choices by their texts.
            const bool was = std::exchange(drawing_, true);
            // Read again, as the edited copy has been moved into store(). Only the answer part is
            // rebuilt, which leaves the cursor in the choice field.
            buildAnswer(value_.read());
            drawing_ = was;
        });
        auto* remove = new QPushButton(text("SHARED.WORKFLOW.DELETE"), choices_);
        remove->setObjectName(QStringLiteral("removeChoice:%1").arg(at));
        remove->setStyleSheet(QStringLiteral("color: #b3261e"));
        connect(remove, &QPushButton::clicked, this, [this, at] {
            auto edited = value_.read();
            removeChoice(edited, at);
            store(std::move(edited), true);
        });
        // Labelled above, so the label stays once the choice has a text.
        choiceRows_->addWidget(new AdminField(text("NATIVE.SURVEY_AUTHOR.TITLE"), field, choices_, remove));
    }
    addChoice_->setEnabled(canAddChoice(question));
}

// Builds the answer control that fits the stored type: a check box per choice, a row of buttons
// with one mark each, a single flag, the rating fields, or a text field for every other type. Each
// control gets its value before its signal is connected, so filling it writes nothing.
void NativeQuizQuestionAuthor::buildAnswer(const QuizQuestion& question)
{
    clear(answerRows_);
    if (!hasCorrectAnswer(question)) return;
    const auto type = questionString(question, "type");
    auto* parent = answer_;
    if (type == "checkbox" || type == "radiogroup" || type == "dropdown") {
        const auto choices = questionChoices(question);
        for (std::size_t at = 0; at < choices.size(); ++at) {
            const auto& choice = choices[at];
            const auto label = qt(choiceText(choice, language_));
            const bool correct = isCorrectChoice(question, choice);
            if (type == "checkbox") {
                auto* box = new QCheckBox(plainMenuTitle(label), parent);
                box->setObjectName(QStringLiteral("answer:%1").arg(at));
                box->setChecked(correct);
                // The slot holds a copy of the choice, because the list it came from ends with
                // this method. The copy shows the choice as it was when the row was built, which
                // is another reason to rebuild these rows after a choice text is edited.
                connect(box, &QCheckBox::toggled, this, [this, choice](bool on) {
                    auto edited = value_.read();
                    setCorrectChoice(edited, choice, on);
                    store(std::move(edited), true);
                });
                answerRows_->addWidget(box);
            } else {
                // The choice's text, a flexible space, and its mark at the trailing end.
                auto* button = new QPushButton(parent);
                button->setObjectName(QStringLiteral("answer:%1").arg(at));
                // The button has no text of its own, only labels inside it, so assistive tools
                // need the name set here.
                button->setAccessibleName(label);
                button->setCheckable(true);
                button->setChecked(correct);
                button->setFlat(true);
                auto* inside = new QHBoxLayout(button);
                inside->setContentsMargins(8, 2, 8, 2);
                auto* caption = new QLabel(label, button);
                // Without this a QLabel guesses the format, and a choice text that looks like
                // markup would be rendered instead of shown as typed.
                caption->setTextFormat(Qt::PlainText);
                // The labels cover the button, so they let mouse events through; otherwise a click
                // on the text or the mark would not reach it.
                caption->setAttribute(Qt::WA_TransparentForMouseEvents);
                inside->addWidget(caption);
                inside->addStretch();
                auto* mark = new QLabel(button);
                mark->setObjectName(QStringLiteral("answerMark"));
                mark->setProperty("symbol", QString::fromLatin1(correct ? "checkmark.circle.fill" : "circle"));
                const int side = button->fontMetrics().height();
                mark->setPixmap(symbolIcon(correct ? "checkmark.circle.fill" : "circle", style()).pixmap(side, side));
                mark->setAttribute(Qt::WA_TransparentForMouseEvents);
                inside->addWidget(mark);
                // A QPushButton computes its size from its own text and icon and ignores a layout
                // placed inside it. With an empty text it could be lower than its caption.
                button->setMinimumHeight(inside->sizeHint().height());
                // A click first toggles this button alone. The redraw then sets all marks from the
                // stored answer, so the previously chosen row loses its mark.
                connect(button, &QPushButton::clicked, this, [this, choice] {
                    auto edited = value_.read();
                    chooseCorrectChoice(edited, choice);
                    store(std::move(edited), true);
                });
                answerRows_->addWidget(button);
            }
        }
        return;
    }
    if (type == "boolean") {
        auto* box = new QCheckBox(text("NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"), parent);
        box->setObjectName(QStringLiteral("answerFlag"));
        box->setChecked(correctFlag(question));
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            auto edited = value_.read();
            setCorrectFlag(edited, on);
            store(std::move(edited), false);
        });
        answerRows_->addWidget(box);
        return;
    }
    if (type == "rating") {
        auto* fields = new NativeConfigurationFields(l10n_, 8, parent);
        fields->setObjectName(QStringLiteral("answerRating"));
        fields->setValue(ratingAnswerRecord(question));
        connect(fields, &NativeConfigurationFields::edited, this, [this, fields] {
            auto edited = value_.read();
            setRatingAnswerRecord(edited, fields->value());
            // Deleting the entry removes the answer, which brings the create button back.
            store(std::move(edited), !fields->value().contains("correctAnswer"));
        });
        answerRows_->addWidget(fields);
        return;
    }
    // A labelled field that grows with the answer; the label stays while text is typed.
    auto* field = growingPlainTextField(parent, 3, 12);
    field->setObjectName(QStringLiteral("answerText"));
    field->setPlainText(qt(correctText(question)));
    // Stored without a redraw, since rebuilding the rows would replace this field while it is
    // being typed in.
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
        if (drawing_) return;
        auto edited = value_.read();
        setCorrectText(edited, field->toPlainText().toStdString());
        store(std::move(edited), false);
    });
    answerRows_->addWidget(new AdminField(text("NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"), field, parent));
}

} // namespace Korvane::Admin
