// The sheet in which a video's quiz is answered, checked and scored.

#pragma once

#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace Korvane {

class L10n;
class MarkdownView;
class NativeTemplateFields;

// The sheet in which a video's quiz is answered, checked and scored: the quiz runs through the
// survey engine, its fields show in the typed form, and a valid submission goes to the backend for
// feedback, or, without a feedback service (an author's preview), is only confirmed. While a
// submission runs the sheet cannot be closed.
class NativeVideoExerciseView : public QDialog {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;

    NativeVideoExerciseView(NativeContentItem item, std::shared_ptr<const NativeInspirationModel> inspiration, L10n& l10n,
                            QWidget* parent = nullptr);
    ~NativeVideoExerciseView() override;

    // {"id", "surveyJson", "nativeSurveyMode": "quiz"}.
    Map surveyDefinition() const;
    void evaluate();
    void submit();
    void retry();

    const Map& values() const { return values_; }
    void setValues(Map values);
    const std::optional<Map>& feedback() const { return feedback_; }
    const std::optional<NativeSurveyResult>& survey() const { return survey_; }
    const std::optional<std::string>& error() const { return error_; }
    bool busy() const { return busy_; }
    bool previewSubmitted() const { return previewSubmitted_; }
    NativeTemplateFields* form() const { return form_; }
    QPushButton* submitButton() const { return submitButton_; }
    QPushButton* closeButton() const { return closeButton_; }

    // The JSON text of the answers with sorted keys; empty when they have none.
    static std::string answersKey(const Map& values);

Q_SIGNALS:
    // A submission ran to its end (tests wait on it).
    void submitted();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void scheduleEvaluation();
    void render();

    NativeContentItem item_;
    std::shared_ptr<const NativeInspirationModel> inspiration_;
    L10n& l10n_;
    std::optional<Map> feedback_;
    Map values_;
    std::unique_ptr<NativeSurveyEngine> engine_;
    std::optional<NativeSurveyResult> survey_;
    bool busy_ = false;
    std::optional<std::string> error_;
    bool previewSubmitted_ = false;
    // The answers now could not be evaluated: submitting waits until they can.
    bool evaluationFailed_ = false;
    std::string evaluatedKey_;
    bool evaluationPending_ = false;

    QProgressBar* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* scoreLine_ = nullptr;
    MarkdownView* feedbackText_ = nullptr;
    QLabel* submittedText_ = nullptr;
    QScrollArea* formArea_ = nullptr;
    NativeTemplateFields* form_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace Korvane
