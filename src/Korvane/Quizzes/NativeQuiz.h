// A quiz carried by an answer, and its answers.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Korvane {

// One answer of a quiz, stored as the bare value of its case: a string, an array of strings, a
// Boolean or an integer.
class QuizAnswer {
public:
    using Choices = std::vector<std::string>;

    static QuizAnswer text(std::string value) { return QuizAnswer(std::move(value)); }
    static QuizAnswer choices(Choices value) { return QuizAnswer(std::move(value)); }
    static QuizAnswer boolean(bool value) { return QuizAnswer(value); }
    static QuizAnswer rating(std::int64_t value) { return QuizAnswer(value); }

    const std::string* textValue() const { return std::get_if<std::string>(&value_); }
    const Choices* choicesValue() const { return std::get_if<Choices>(&value_); }
    std::optional<bool> booleanValue() const;
    std::optional<std::int64_t> ratingValue() const;

    // Tried as a Boolean, an integer, a list of strings, then a string; the first fit decides.
    static std::optional<QuizAnswer> fromAny(const DesktopCore::AnyValue& value);
    DesktopCore::AnyValue anyValue() const;

    friend bool operator==(const QuizAnswer&, const QuizAnswer&) = default;

private:
    using Storage = std::variant<std::string, Choices, bool, std::int64_t>;
    explicit QuizAnswer(Storage value) : value_(std::move(value)) {}
    Storage value_;
};

using QuizAnswers = std::map<std::string, QuizAnswer, std::less<>>;

// None when the value is not a map or any answer does not decode.
std::optional<QuizAnswers> quizAnswersFromAny(const DesktopCore::AnyValue& value);
DesktopCore::AnyValue anyValue(const QuizAnswers& answers);

// A quiz or short survey carried by an answer: pages of questions the user fills in in the chat.
struct NativeQuiz {
    struct Question {
        std::string name; // answers are stored under it
        std::string type;
        std::string title;
        std::optional<bool> isRequired;
        std::optional<std::vector<std::string>> choices;

        const std::string& id() const { return name; }
        friend bool operator==(const Question&, const Question&) = default;
    };
    struct Page {
        std::string name;
        std::optional<std::string> title;
        std::vector<Question> elements;
        friend bool operator==(const Page&, const Page&) = default;
    };

    std::optional<std::string> title;
    std::optional<std::string> description;
    std::vector<Page> pages;

    // A missing required key or a value of the wrong kind fails the whole document.
    static std::optional<NativeQuiz> fromAny(const DesktopCore::AnyValue& value);
    static std::optional<NativeQuiz> fromJSON(std::string_view json);
    // Optional keys are written only when present.
    DesktopCore::AnyValue anyValue() const;
    // Whether the quiz may be sent with these answers: it has questions and every required one has a real answer.
    bool isComplete(const QuizAnswers& answers) const;

    friend bool operator==(const NativeQuiz&, const NativeQuiz&) = default;
};

} // namespace Korvane
