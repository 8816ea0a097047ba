// A key combination as the agent writes it.

#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace Korvane {

// A key combination as the agent writes it ("Meta+a", "ctrl+Shift+ArrowUp", "F5"): modifier names
// and one key joined by "+", names matched without case. Command and Meta stand for Control here,
// the key that carries those shortcuts on Linux.
struct KeyCombination {
    // The text the key types; empty for keys that type nothing (arrows, Home, function keys).
    QString text;
    // The Qt key; for a single character the key of that character.
    int key = 0;
    Qt::KeyboardModifiers modifiers;

    // None when the text is not a recognised combination.
    static std::optional<KeyCombination> parseKeyCombination(const QString& combination);

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

} // namespace Korvane
