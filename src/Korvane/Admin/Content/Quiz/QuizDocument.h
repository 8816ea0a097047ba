// A video's quiz document and the edits of its pages and questions.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include "DesktopCore/AnyValue.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A quiz: a survey document of pages and questions that a video keeps as its processing exercise.
// Every edit reads the whole document, changes a copy and hands the whole document back, so the
// host (the video editor) alone decides when it is stored. Pure; any thread.
namespace Korvane::Admin {

using QuizDocument = DesktopCore::AnyValue::Map;

inline constexpr std::size_t quizPageLimit = 100;
inline constexpr std::size_t quizQuestionLimit = 200;
extern const std::array<std::string_view, 7> quizQuestionTypes;
extern const std::array<std::string_view, 3> quizChoiceTypes;
extern const std::array<std::string_view, 3> managedQuizKeys;
// The languages a quiz's texts are written and translated in, in the order they are offered.
extern const std::array<std::string_view, 20> contentLanguages;

// The quiz of a video without an exercise yet.
QuizDocument emptyQuiz();
// "page_" or "question_" and 32 upper-case hexadecimal digits of a fresh UUID.
std::string freshQuizName(std::string_view prefix);

// Texts per language: "nl" is the base, "default" repeats it; another language turns a plain
// text into a map seeded with the Dutch text.
DesktopCore::AnyValue writtenLocalized(const DesktopCore::AnyValue* field, std::string_view language, std::string_view text);

struct QuestionSelection {
    int page = 0;
    int question = 0;
    friend bool operator==(const QuestionSelection&, const QuestionSelection&) = default;
};

// The editing operations; indexes count from 0, an index that does not exist changes nothing.
class QuizEdits {
public:
    explicit QuizEdits(QuizDocument document, std::string language = "nl") : document_(std::move(document)), language_(std::move(language)) {}

    const QuizDocument& document() const { return document_; }
    // Told the whole document after every change, so that a host can keep it bound.
    void onChange(std::function<void(const QuizDocument&)> changed) { changed_ = std::move(changed); }
    const std::string& language() const { return language_; }
    void setLanguage(std::string language) { language_ = std::move(language); }
    const std::optional<QuestionSelection>& selection() const { return selection_; }
    void select(std::optional<QuestionSelection> selection) { selection_ = selection; }

    std::vector<DesktopCore::AnyValue::Map> pages() const;
    std::size_t questionCount() const;
    bool canAddPage() const { return pages().size() < quizPageLimit; }
    bool canAddQuestion() const { return questionCount() < quizQuestionLimit; }
    std::string fieldText(std::string_view key) const;
    void setFieldText(std::string_view key, std::string_view text);
    QuizDocument settings() const;
    void setSettings(const QuizDocument& settings);
    std::string pageTitle(int page) const;
    void setPageTitle(int page, std::string_view text);
    void addPage();
    void removePage(int page);
    void movePage(int page, int delta);
    // `title` and `choice` are the interface's texts for a new question and its first choice.
    void addQuestion(std::string_view type, int page, std::string_view title, std::string_view choice);
    void removeQuestion(int page, int question);
    void moveQuestion(int page, int question, int delta);
    DesktopCore::AnyValue::Map question(int page, int question) const;
    void setQuestion(int page, int question, DesktopCore::AnyValue::Map map);
    // Applies `change` to that page's map and writes the pages back.
    void updatePage(int page, const std::function<void(DesktopCore::AnyValue::Map&)>& change);

private:
    void writePages(std::vector<DesktopCore::AnyValue::Map> pages);
    static std::optional<std::vector<DesktopCore::AnyValue::Map>> elementsOf(const DesktopCore::AnyValue::Map& page);

    void store(QuizDocument next);

    QuizDocument document_;
    std::string language_;
    std::optional<QuestionSelection> selection_;
    std::function<void(const QuizDocument&)> changed_;
};

} // namespace Korvane::Admin
