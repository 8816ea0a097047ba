// The assistant or personal role being edited.

#pragma once

#include "Korvane/Assistants/Library/AssistantTools.h"

#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <map>
#include <string>
#include <vector>

namespace Korvane {

// The assistant or personal role being edited: read once from the stored record, changed by the
// form and by edit-with-AI, checked by the footer and turned back into a record by the save.
// Setting a field to the value it holds tells nobody. Main thread only.
class AssistantDraft : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    using Tools = std::map<std::string, std::string>;

    struct Fields {
        std::string name;
        std::string summary;
        bool voice = false;
        std::string systemPrompt;
        std::string firstPrompt;
        std::string model;
        std::vector<std::string> files;
        std::vector<std::string> images;
        bool canViewFiles = true;
        bool canViewImages = true;
        bool canAddFiles = false;
        bool canAddImages = false;
        std::string sourceText = "automatisch";
        Tools tools;
        std::string ownership = "personal";
        std::string visibility = "openbaar";
        std::string voiceModel = "gpt-live-1";
        std::string language = "nl";
        std::string voiceName = "cedar";
        std::string geminiVoice = "Puck";
        std::string geminiLanguage = "nl-NL";
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Every tool of the catalogue off.
    explicit AssistantDraft(QObject* parent = nullptr);

    const Fields& fields() const { return fields_; }
    template <typename T, typename V> void set(T Fields::* field, V&& value)
    {
        T next(std::forward<V>(value));
        if (fields_.*field == next) return;
        fields_.*field = std::move(next);
        Q_EMIT changed();
    }

    // Fills the fields from a stored record, a value of the wrong type counting as absent. A
    // record without "zichtbaarheid" reads as personal; tools the record leaves out keep their
    // setting; "model" and the voice fields keep the current value when the record has none.
    void apply(const Map& record);
    // A name and instructions; apart from a voice assistant, also a description and a model.
    bool isComplete() const;

Q_SIGNALS:
    void changed();

private:
    Fields fields_;
};

} // namespace Korvane
