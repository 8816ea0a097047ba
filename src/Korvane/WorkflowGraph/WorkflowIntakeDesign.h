// A start step's intake form as its designer edits it: the first page's questions and the form as JSON.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The intake form of a workflow's start step as its designer edits it: the questions of the first
// page (title, name, type, required, choices) and the whole form as JSON text. Everything else of
// the form, its pages, questions and choices is kept as it came. Localised texts are read and
// written in the language of the moment.
class WorkflowIntakeDesign {
public:
    using AnyValue = DesktopCore::AnyValue;
    using Map = AnyValue::Map;

    struct QuestionType {
        std::string_view type;
        std::string_view labelKey;
        bool hasChoices;
    };
    static const std::array<QuestionType, 6>& questionTypes();
    static bool hasChoices(std::string_view type);

    // none: a new form with one empty page. A form without a page list gets one. `language` is
    // asked at every read and write, so a language chosen while the designer is open applies at once.
    WorkflowIntakeDesign(const std::optional<Map>& form, std::function<std::string()> language);
    // A fixed language.
    WorkflowIntakeDesign(const std::optional<Map>& form, std::string language);

    // Takes `form` (none: a new form with one empty page); a form without a page list gets one.
    void loadForm(const std::optional<Map>& form);
    const Map& form() const { return form_; }
    std::string language() const { return language_ ? language_() : std::string("nl"); }

    std::vector<Map> questions() const;
    void setQuestions(std::vector<Map> questions);

    // "title", "name" and "type": a localised text map is read in the language, else "default".
    std::string localizedValue(std::size_t index, std::string_view key) const;
    void setLocalizedValue(std::size_t index, std::string_view key, std::string value);
    bool required(std::size_t index) const;
    void setRequired(std::size_t index, bool required);
    std::string choicesText(std::size_t index) const;
    // Splits at commas, trims and drops empty parts; new texts merge into the old choices by position.
    void setChoicesText(std::size_t index, std::string_view text);

    void addQuestion();
    void move(std::size_t index, int by);
    void remove(std::size_t index);
    // "vraag" and the first number from the question count plus one that no name in the form has.
    std::string uniqueQuestionName() const;

    // Indented JSON with sorted keys; "{}" when the form cannot be written.
    std::string json() const;
    // The parser's message for malformed text, an empty one for JSON that is no object; the form
    // is then unchanged.
    std::optional<std::string> applyJSON(std::string_view text);

    static std::string choiceText(const AnyValue& choice, std::string_view language);
    static AnyValue mergeChoice(std::size_t index, const std::string& text, const AnyValue::Array& old, std::string_view language);

private:
    Map form_;
    std::function<std::string()> language_;
};

} // namespace Korvane
