// The sheet that shows a template's fill-in form as a person will see it, for the administrator to try.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Forms/NativeSurveyEngine.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {
class L10n;
class NativeTemplateFields;
} // namespace Korvane

namespace Korvane::Admin {

// A template's fill-in form as a person will see it, run by the survey runtime so that the
// administrator can try it while editing: every change of the answers is evaluated again until
// the runtime hands them back unchanged. Nothing is stored. Main thread.
class NativeDocumentTemplateFormPreview : public QDialog {
    Q_OBJECT

public:
    using EngineFactory = std::function<std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError>()>;

    // `engine` none: the bundled runtime.
    NativeDocumentTemplateFormPreview(DesktopCore::AnyValue::Map entry, L10n& l10n, QWidget* parent = nullptr,
                                      EngineFactory engine = {});
    ~NativeDocumentTemplateFormPreview() override;

    // One evaluation of the current answers.
    void evaluate();
    const DesktopCore::AnyValue::Map& values() const { return values_; }
    std::size_t evaluations() const { return evaluations_; }
    NativeTemplateFields* form() const { return form_; }
    // The shown error, empty while there is none.
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void schedule();

    DesktopCore::AnyValue::Map entry_;
    L10n& l10n_;
    EngineFactory factory_;
    std::unique_ptr<NativeSurveyEngine> engine_;
    DesktopCore::AnyValue::Map values_;
    std::optional<std::string> evaluatedKey_;
    bool pending_ = false;
    std::size_t evaluations_ = 0;
    QLabel* error_ = nullptr;
    NativeTemplateFields* form_ = nullptr;
};

} // namespace Korvane::Admin
