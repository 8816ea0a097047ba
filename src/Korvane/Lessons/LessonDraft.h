// The lesson being edited in the builder, and the composition of its prompts.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The lesson being edited in the builder: read from a "lessen" record, changed by the form and by
// edit-with-AI, written back as the keys the builder owns. Setting a field to the value it holds
// tells nobody. Main thread only.
class LessonDraft : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;

    struct Fields {
        bool digital = true;
        bool worksheet = false;
        bool worksheetExplanation = true;
        std::string worksheetWishes;
        bool presentation = false;
        std::string name;
        std::string summary;
        std::string subject;
        std::string level;
        std::int64_t minutes = 45;
        std::string goal;
        std::string structure;
        std::string completion = "korte-check";
        std::int64_t questions = 0;
        bool summaryAtEnd = false;
        bool followUp = false;
        std::string followUpFocus;
        std::vector<std::string> files;
        std::vector<std::string> images;
        std::string sourceText = "automatisch";
        bool imagesTool = false;
        std::string model;
        std::string systemPrompt;
        std::string firstPrompt;
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    static constexpr std::int64_t minimumMinutes = 5;
    static constexpr std::int64_t maximumMinutes = 240;
    static constexpr std::int64_t maximumQuestions = 20;
    static constexpr std::size_t worksheetWishesLimit = 1000;

    explicit LessonDraft(QObject* parent = nullptr);

    const Fields& fields() const { return fields_; }
    template <typename T, typename V> void set(T Fields::* field, V&& value)
    {
        T next(std::forward<V>(value));
        if (fields_.*field == next) return;
        fields_.*field = std::move(next);
        Q_EMIT changed();
    }
    // The wishes clipped to their limit in user-perceived characters.
    void setWorksheetWishes(std::string_view text);

    // Every field from the record, each with its own default when missing or of another type;
    // `model` only when the record holds a text "model".
    void load(const Map& record);
    // `questions` when the completion counts questions and it lies in 1-20, else 0.
    std::int64_t questionCount() const;
    bool canSave() const;

    // The lesson's content under its stored keys, from "naam" to "heeftVervolgadvies": the core of
    // the saved record and of the lesson the AI editor is shown.
    Map contentFields() const;
    // The stored record with the keys the builder owns written over it; the other keys of its
    // "lesvorm" and "toolSettings" maps stay too. A new lesson (no stored record) gets a fresh
    // lower-case UUID and its sharing, school and author keys.
    Map makeRecord(const Map* stored, const std::optional<std::string>& recordID, const SignedInContext& context,
                   const std::function<std::string()>& newID = {}) const;

    // Sets the system prompt and the opening message from the fixed Dutch templates.
    void composePrompts();
    // The inputs of the composition; a change of it recomposes once the builder is ready.
    std::string promptSignature() const;

Q_SIGNALS:
    void changed();

private:
    Fields fields_;
};

// Trimmed, without the run of ".", "!" and "?" at its end.
std::string sentenceBody(std::string_view text);
// The closing phrase of each completion code, as the system prompt's last paragraph but one writes it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> completionPhrases{{
    {"geen", "geen specifieke afsluiting"},
    {"korte-check", "een korte begripcheck"},
    {"quiz", "een quiz"},
    {"eindopdracht", "een afsluitende opdracht"},
}};
// The closing phrase of a completion code in completionPhrases; none for an unlisted code.
std::optional<std::string_view> completionPhrase(std::string_view completion);
// The two composed texts of a draft's fields.
struct ComposedPrompts {
    std::string systemPrompt;
    std::string firstPrompt;
};
ComposedPrompts composedPrompts(const LessonDraft::Fields& fields, std::int64_t questionCount);
// The lesson form as one word: "beide", "werkblad" or "digitaal".
std::string_view lessonFormWord(bool digital, bool worksheet);

} // namespace Korvane
