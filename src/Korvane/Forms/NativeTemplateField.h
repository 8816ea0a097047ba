// One field of a typed form, as surveys, intake forms, templates and quizzes describe it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <map>
#include <string>
#include <vector>

namespace Korvane {

// One typed form field: surveys, workflow intake forms, templates and quizzes all reach the typed
// form as lists of these. Its identity among its siblings is its name.
struct NativeTemplateField {
    // The most rows a repeating field offers, and how deep fields may nest inside objects and rows.
    static constexpr int rowLimit = 50;
    static constexpr int maximumDepth = 16;

    std::string name;
    std::string title;
    std::string type = "text";
    bool required = false;
    std::vector<std::string> choices;
    std::map<std::string, std::string> choiceLabels;
    std::map<std::string, std::string> choiceImages;
    std::string description;
    bool readOnly = false;
    std::vector<std::string> errors;
    bool multiple = true;
    std::string acceptedTypes;
    std::string inputType = "text";
    std::string displayText;
    std::string imageURL;
    bool allowCustomChoices = false;
    double minimum = 0;
    double maximum = 100;
    double step = 1;
    bool range = false;
    int minRows = 0;
    int maxRows = rowLimit;
    std::vector<std::vector<NativeTemplateField>> rowFields;
    std::vector<NativeTemplateField> fields;

    const std::string& id() const { return name; }

    // Never fails: a value of another type than a key accepts counts as missing and takes the
    // default; a list with one element of the wrong type is missing as a whole. Maps nested
    // deeper than maximumDepth below `depth` are dropped, so their parent has no parts.
    static NativeTemplateField parse(const DesktopCore::AnyValue::Map& map, int depth = 0);
    // The fields of a list of field maps; none when any element is not a map.
    static std::vector<NativeTemplateField> parseList(const DesktopCore::AnyValue& list, int depth = 0);
    // How deep the fields nest: 1 for fields without parts.
    static int depthOf(const DesktopCore::AnyValue& map);

    // The text a choice value is shown with.
    std::string labelOf(const std::string& choice) const;

    friend bool operator==(const NativeTemplateField&, const NativeTemplateField&) = default;
};

} // namespace Korvane
