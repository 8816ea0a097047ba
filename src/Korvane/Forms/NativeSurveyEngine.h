// The survey engine: running a survey's script on its answers, its result and its errors.

#pragma once

#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Forms/NativeTemplateField.h"

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Why the engine gave no result: a file failure of its own, or the error of reading the script, of
// writing the request or of reading the answer as JSON, passed on with its own text.
struct SurveyEngineError {
    std::optional<FileFailure> failure;
    std::string description;

    SurveyEngineError(FileFailure kind) : failure(kind) {}
    explicit SurveyEngineError(std::string text) : description(std::move(text)) {}
};
inline bool operator==(const SurveyEngineError& error, FileFailure kind) { return error.failure && *error.failure == kind; }
// A file failure of its own domain; any other error of the plain domain, its text unchanged.
ErrorInfo errorInfo(const SurveyEngineError& error);

// One evaluation: the fields to render with their errors, whether the answers may be submitted,
// the answers as the script normalised them and what to submit.
struct NativeSurveyResult {
    // "surveyJson" and "fields" of the evaluated definition, never from the script's answer.
    DesktopCore::AnyValue::Map definition;
    std::string prompt;
    std::vector<std::string> fileNames;
    bool valid = false;
    std::vector<NativeTemplateField> fields;
    DesktopCore::AnyValue::Map values;
    DesktopCore::AnyValue::Map submission;
};

// Runs the survey runtime script ("NativeSurveyRuntime.js", bundled at build time from survey-core
// and our own mapping) in a QJSEngine owned by a worker thread of its own. A call blocks its
// caller, but never for long: a script whose answer runs past `budget` is interrupted, an answer above
// `answerLimit` is refused, and after either or an exception the next call gets a fresh engine.
// Without the script (a build without Node.js) creation fails as unavailable and logs why.
class NativeSurveyEngine {
public:
    static constexpr std::size_t requestLimit = 1'500'000;
    static constexpr std::size_t answerLimit = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds budget{2000};
    // Loading the bundle, and building a survey's model (the runtime's "prepare", once per
    // definition), take far longer than a call; they get bounds of their own.
    static constexpr std::chrono::milliseconds loadBudget{20000};
    static constexpr std::chrono::milliseconds prepareBudget{10000};
    static constexpr std::string_view reservedChoicePrefix = "__native_typed_choice__:";

    ~NativeSurveyEngine();
    NativeSurveyEngine(const NativeSurveyEngine&) = delete;
    NativeSurveyEngine& operator=(const NativeSurveyEngine&) = delete;

    // The script in the resource folder, else the build's; none when neither exists.
    static std::optional<std::filesystem::path> findScript();
    // Loads the script once; `script` none: findScript().
    static std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError>
    create(std::optional<std::filesystem::path> script = std::nullopt);
    // A script given as text (tests).
    static std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError> fromSource(std::string source);

    // Fails tooLarge for a request above requestLimit bytes of JSON, unavailable for anything the
    // script does wrong (an exception, a runaway, an answer that is not a supported JSON object,
    // fields nested deeper than NativeTemplateField::maximumDepth); a request that cannot be written
    // or an answer that is no JSON at all fails with the JSON error's own text.
    std::expected<NativeSurveyResult, SurveyEngineError> evaluate(const DesktopCore::AnyValue::Map& definition,
                                                            const DesktopCore::AnyValue::Map& answers,
                                                            const std::vector<std::string>& availableFiles,
                                                            const std::optional<std::string>& language,
                                                            const DesktopCore::AnyValue::Map& schoolChoices,
                                                            const std::vector<std::string>& knownSchoolChoiceValues);

    // The request's JSON text with its eight keys.
    static std::expected<std::string, SurveyEngineError> requestJSON(const DesktopCore::AnyValue::Map& definition,
                                                               const DesktopCore::AnyValue::Map& answers,
                                                               const std::vector<std::string>& availableFiles,
                                                               const std::optional<std::string>& language,
                                                               const DesktopCore::AnyValue::Map& schoolChoices,
                                                               const std::vector<std::string>& knownSchoolChoiceValues);
    // The language sent when the caller gives none: "native.language" reduced to its code, else "nl".
    static std::string defaultLanguage();
    static std::string languageCode(std::string_view locale);
    // The result of the script's answer text for the evaluated definition.
    static std::expected<NativeSurveyResult, SurveyEngineError> decodeAnswer(std::string_view answer,
                                                                       const DesktopCore::AnyValue::Map& definition);

    // The script's raw answer to a request text.
    std::expected<std::string, SurveyEngineError> call(const std::string& request);

private:
    struct Worker;
    explicit NativeSurveyEngine(std::string source);
    std::unique_ptr<Worker> worker_;
};

} // namespace Korvane
