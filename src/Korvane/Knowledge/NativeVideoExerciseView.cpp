// How a video's quiz sheet runs the quiz, shows its form and submits the answers.

#include "Korvane/Knowledge/NativeVideoExerciseView.h"

#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

#include <array>
#include <charconv>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The values are the indexes of the pages in `pages_`, so they must keep the order in which the
// constructor adds them.
enum Page { nothing, feedbackPage, submittedPage, formPage };

// The shortest text that reads back as the score, with a point whatever the system's numeric locale.
QString decimalText(double number)
{
    // The shortest form of a double takes at most 24 characters, so 32 always suffice and the
    // error code needs no check. 80.0 becomes "80" and 87.5 becomes "87.5".
    std::array<char, 32> buffer;
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

} // namespace

NativeVideoExerciseView::NativeVideoExerciseView(NativeContentItem item, std::shared_ptr<const NativeInspirationModel> inspiration,
                                                 L10n& l10n, QWidget* parent)
    : QDialog(parent), item_(std::move(item)), inspiration_(std::move(inspiration)), l10n_(l10n)
{
    setWindowTitle(qt(item_.localizedText("titel")));
    resize(620, 720);
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(qt(item_.localizedText("titel")), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    title->setWordWrap(true);
    // A wrapped label follows its text's direction; the title keeps to the window's leading edge.
    title->setAlignment(QStyle::visualAlignment(QApplication::layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter) |
                        Qt::AlignAbsolute);
    bar->addWidget(title, 1);
    closeButton_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    connect(closeButton_, &QPushButton::clicked, this, &NativeVideoExerciseView::reject);
    bar->addWidget(closeButton_);
    layout->addLayout(bar);

    progress_ = new QProgressBar(this);
    // An empty range makes the bar show activity without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    layout->addWidget(progress_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setWordWrap(true);
    Appearance::showInTone(errorLabel_, Appearance::Tone::error);
    layout->addWidget(errorLabel_);

    pages_ = new QStackedWidget(this);
    // The blank page, index 0, shown until a first evaluation has produced a form.
    pages_->addWidget(new QWidget(pages_));

    auto* feedbackPage = new QWidget(pages_);
    auto* feedbackLayout = new QVBoxLayout(feedbackPage);
    headline_ = new QLabel(feedbackPage);
    QFont headlineFont = headline_->font();
    headlineFont.setBold(true);
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.3);
    headline_->setFont(headlineFont);
    feedbackLayout->addWidget(headline_);
    scoreLine_ = new QLabel(feedbackPage);
    feedbackLayout->addWidget(scoreLine_);
    feedbackText_ = new MarkdownView(feedbackPage);
    feedbackLayout->addWidget(feedbackText_);
    auto* retryFromFeedback = new QPushButton(qt(l10n_.text("SHARED.QUIZ.RETRY")), feedbackPage);
    connect(retryFromFeedback, &QPushButton::clicked, this, &NativeVideoExerciseView::retry);
    feedbackLayout->addWidget(retryFromFeedback, 0, Qt::AlignLeading);
    feedbackLayout->addStretch(1);
    pages_->addWidget(feedbackPage);

    auto* submittedPage = new QWidget(pages_);
    auto* submittedLayout = new QVBoxLayout(submittedPage);
    submittedText_ = new QLabel(qt(l10n_.text("QUIZ.SUBMITTED")), submittedPage);
    submittedLayout->addWidget(submittedText_);
    auto* retryFromPreview = new QPushButton(qt(l10n_.text("SHARED.QUIZ.RETRY")), submittedPage);
    connect(retryFromPreview, &QPushButton::clicked, this, &NativeVideoExerciseView::retry);
    submittedLayout->addWidget(retryFromPreview, 0, Qt::AlignLeading);
    submittedLayout->addStretch(1);
    pages_->addWidget(submittedPage);

    auto* formPage = new QWidget(pages_);
    auto* formLayout = new QVBoxLayout(formPage);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formArea_ = new QScrollArea(formPage);
    formArea_->setWidgetResizable(true);
    formArea_->setFrameShape(QFrame::NoFrame);
    // The form starts without fields; `render` fills it from the first evaluation. The scroll area
    // takes ownership of it.
    form_ = new NativeTemplateFields({}, {}, nullptr, l10n_);
    formArea_->setWidget(form_);
    formLayout->addWidget(formArea_, 1);
    // The answers are copied at once, but the evaluation is queued: it can end in `showFields`,
    // which would otherwise change the form while it is still emitting this signal.
    connect(form_, &NativeTemplateFields::valuesChanged, this, [this] {
        values_ = form_->values();
        scheduleEvaluation();
    });
    submitButton_ = new QPushButton(qt(l10n_.text("QUIZ.SUBMIT")), formPage);
    submitButton_->setDefault(true);
    connect(submitButton_, &QPushButton::clicked, this, &NativeVideoExerciseView::submit);
    formLayout->addWidget(submitButton_, 0, Qt::AlignTrailing);
    pages_->addWidget(formPage);
    layout->addWidget(pages_, 1);

    // No survey exists yet, so this shows the blank page with submitting disabled.
    render();
    // Evaluated once shown, and again whenever the answers change.
    scheduleEvaluation();
}

NativeVideoExerciseView::~NativeVideoExerciseView() = default;

NativeVideoExerciseView::Map NativeVideoExerciseView::surveyDefinition() const
{
    // A video without a quiz gives an empty survey instead of an error; the sheet then relies on
    // the check for fields before submitting.
    auto quiz = item_.data.find("verwerking");
    return Map{
        {"id", AnyValue(item_.sourceID)},
        {"surveyJson", quiz == item_.data.end() ? AnyValue(Map{}) : quiz->second},
        {"nativeSurveyMode", AnyValue("quiz")},
    };
}

std::string NativeVideoExerciseView::answersKey(const Map& values)
{
    // JSONValue writes its keys sorted.
    return DesktopCore::JSONValue::fromAny(AnyValue(values)).write().value_or("");
}

void NativeVideoExerciseView::setValues(Map values)
{
    // The new answers show in the present fields first; the queued evaluation then decides whether
    // the fields themselves change.
    values_ = std::move(values);
    render();
    scheduleEvaluation();
}

void NativeVideoExerciseView::scheduleEvaluation()
{
    // Several changes before the event loop runs again share one evaluation, which reads the
    // answers as they are by then.
    if (evaluationPending_)
        return;
    evaluationPending_ = true;
    // With the view as context, the queued call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before evaluating, so that an evaluation that changes the answers can
            // schedule the next one.
            evaluationPending_ = false;
            const std::string key = answersKey(values_);
            // Answers that were changed and changed back before this ran match the last evaluated
            // key and cost nothing.
            if (survey_ && key == evaluatedKey_)
                return;
            evaluate();
        },
        Qt::QueuedConnection);
}

void NativeVideoExerciseView::evaluate()
{
    if (busy_)
        return;
    // The engine is made on first use. If that fails, `engine_` stays null, so the next evaluation
    // tries again, and dropping the survey leaves the blank page with the error above it.
    if (!engine_) {
        auto made = NativeSurveyEngine::create();
        if (!made) {
            survey_.reset();
            evaluationFailed_ = true;
            error_ = userMessage(made.error());
            render();
            return;
        }
        engine_ = std::move(*made);
    }
    // Recorded before the outcome is known, so a failed evaluation is not repeated for the same
    // answers while an earlier form is showing.
    evaluatedKey_ = answersKey(values_);
    auto result = engine_->evaluate(surveyDefinition(), values_, {}, item_.language, {}, {});
    if (!result) {
        // The last form stays with the learner's answers; only submitting waits for a sound evaluation.
        evaluationFailed_ = true;
        error_ = userMessage(result.error());
        render();
        return;
    }
    evaluationFailed_ = false;
    error_.reset();
    // Compared before the result is moved away. The engine may hand back other values than it was
    // given; these become the answers and are evaluated once more, until the key stops changing.
    const bool normalised = result->values != values_;
    survey_ = std::move(*result);
    if (normalised) {
        values_ = survey_->values;
        scheduleEvaluation();
    }
    render();
}

void NativeVideoExerciseView::submit()
{
    // Without an engine no evaluation has succeeded, so there is nothing to submit.
    if (busy_ || !engine_)
        return;
    busy_ = true;
    error_.reset();
    render();
    // Evaluated again here because a change may still be waiting in the queue, leaving `survey_`
    // behind `values_`.
    auto result = engine_->evaluate(surveyDefinition(), values_, {}, item_.language, {}, {});
    if (!result) {
        error_ = userMessage(result.error());
    } else if (!result->valid || result->fields.empty()) {
        // Nothing is sent for an invalid quiz or one without fields; keeping the result lets the
        // form show its present state.
        survey_ = std::move(*result);
    } else if (inspiration_) {
        // The view may be gone before the reply comes. The worker uses only the copies made here
        // and passes the guarded pointer on without looking at it.
        QPointer<NativeVideoExerciseView> self(this);
        auto service = inspiration_;
        auto item = item_;
        auto submission = result->submission;
        QThreadPool::globalInstance()->start([self, service, item, submission] {
            auto reply = service->requestQuizFeedback(item, submission);
            // The reply goes to the application object, which outlives the view, so that the
            // pointer is tested and the widgets are touched on the main thread only.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, reply = std::move(reply)] {
                    if (!self)
                        return;
                    if (reply)
                        self->feedback_ = *reply;
                    else
                        self->error_ = userMessage(reply.error());
                    self->busy_ = false;
                    self->render();
                    // Emitted after the state is settled and drawn, and nothing follows it, so a
                    // receiver may read the outcome at once.
                    Q_EMIT self->submitted();
                },
                Qt::QueuedConnection);
        });
        // Leaves `busy_` set on purpose; the queued reply clears it.
        return;
    } else {
        previewSubmitted_ = true;
    }
    // The outcomes that need no server end here at once: a failed evaluation, an invalid form or a
    // preview. They emit the signal too, so it does not mean success.
    busy_ = false;
    render();
    Q_EMIT submitted();
}

void NativeVideoExerciseView::retry()
{
    feedback_.reset();
    previewSubmitted_ = false;
    error_.reset();
    values_.clear();
    // Called directly, not scheduled: cleared answers can match the last evaluated key, and the
    // queued call would then skip both the evaluation and the redraw.
    evaluate();
}

void NativeVideoExerciseView::render()
{
    progress_->setVisible(busy_);
    errorLabel_->setText(qt(error_.value_or("")));
    errorLabel_->setVisible(error_.has_value());
    closeButton_->setEnabled(!busy_);
    // The submit button is left out because its state depends on more than `busy_` and is set
    // further down.
    for (auto* button : pages_->findChildren<QPushButton*>())
        if (button != submitButton_)
            button->setEnabled(!busy_);

    // The order decides what shows: feedback first, then the preview's confirmation, then the
    // blank page, and the form last. `retry` must therefore clear the first two to bring the form
    // back.
    if (feedback_) {
        auto passed = feedback_->find("passed");
        const bool pass = passed != feedback_->end() && passed->second.boolValue() == true;
        headline_->setText(qt(l10n_.text(pass ? "SHARED.QUIZ.PASSED" : "SHARED.QUIZ.FAILED")));
        Appearance::showInTone(headline_, pass ? Appearance::Tone::success : Appearance::Tone::warning);
        auto score = feedback_->find("score");
        const auto number = score == feedback_->end() ? std::nullopt : score->second.numberValue();
        // Without a numeric score the line is hidden; a score of 87.5 ends it in ": 87.5%".
        scoreLine_->setVisible(number.has_value());
        if (number)
            scoreLine_->setText(qt(l10n_.text("SHARED.QUIZ.SCORE")) + QStringLiteral(": ") +
                                decimalText(*number) + QStringLiteral("%"));
        auto text = feedback_->find("feedback");
        feedbackText_->setSource(text != feedback_->end() && text->second.stringValue() ? qt(*text->second.stringValue()) : QString());
        pages_->setCurrentIndex(feedbackPage);
        return;
    }
    if (previewSubmitted_) {
        pages_->setCurrentIndex(submittedPage);
        return;
    }
    if (!survey_) {
        submitButton_->setEnabled(false);
        pages_->setCurrentIndex(nothing);
        return;
    }
    const bool sameFields = form_->fields() == survey_->fields;
    // After typing, the form already holds these fields and answers, so it is not filled again
    // under the learner's hands.
    if (!sameFields || form_->values() != values_)
        form_->showFields(survey_->fields, values_);
    form_->setEnabled(!busy_);
    submitButton_->setEnabled(!busy_ && !evaluationFailed_ && survey_->valid && !survey_->fields.empty());
    pages_->setCurrentIndex(formPage);
}

void NativeVideoExerciseView::reject()
{
    // Escape arrives here as well as the close button, so disabling the button alone would not
    // keep the sheet open.
    if (busy_)
        return;
    QDialog::reject();
}

void NativeVideoExerciseView::closeEvent(QCloseEvent* event)
{
    // The window's own close control arrives here; ignoring the event keeps the sheet open until
    // the reply is in.
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace Korvane
