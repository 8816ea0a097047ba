// A key combination as the agent writes it, read into the key and modifiers to press.

#include "Korvane/Browser/KeyCombination.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <array>

namespace Korvane {

namespace {

struct NamedKey {
    const char* name;
    const char16_t* text;
    int key;
};

// The named keys; names are compared in lower case.
constexpr std::array<NamedKey, 23> namedKeys{{
    {"enter", u"\r", Qt::Key_Return},
    {"return", u"\r", Qt::Key_Return},
    {"tab", u"\t", Qt::Key_Tab},
    {"escape", u"\x1b", Qt::Key_Escape},
    {"esc", u"\x1b", Qt::Key_Escape},
    {"backspace", u"\b", Qt::Key_Backspace},
    {"delete", u"\x7f", Qt::Key_Delete},
    {"del", u"\x7f", Qt::Key_Delete},
    {"space", u" ", Qt::Key_Space},
    {" ", u" ", Qt::Key_Space},
    {"home", u"", Qt::Key_Home},
    {"end", u"", Qt::Key_End},
    {"pageup", u"", Qt::Key_PageUp},
    {"pagedown", u"", Qt::Key_PageDown},
    {"arrowleft", u"", Qt::Key_Left},
    {"left", u"", Qt::Key_Left},
    {"arrowright", u"", Qt::Key_Right},
    {"right", u"", Qt::Key_Right},
    {"arrowdown", u"", Qt::Key_Down},
    {"down", u"", Qt::Key_Down},
    {"arrowup", u"", Qt::Key_Up},
    {"up", u"", Qt::Key_Up},
    {"plus", u"+", Qt::Key_Plus},
}};

std::optional<Qt::KeyboardModifier> modifierNamed(const QString& name)
{
    if (name == u"shift") return Qt::ShiftModifier;
    if (name == u"control" || name == u"ctrl") return Qt::ControlModifier;
    if (name == u"alt" || name == u"option") return Qt::AltModifier;
    // Command's shortcuts (select all, copy, undo) are Control's on this platform.
    if (name == u"meta" || name == u"cmd" || name == u"command") return Qt::ControlModifier;
    return std::nullopt;
}

bool isOneCharacter(const QString& text)
{
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    return finder.toNextBoundary() == text.size();
}

// The Qt key of a typed character: letters by their upper-case key, other characters of the
// Latin-1 range by their code (as Qt numbers them), anything else as Key_unknown with its text.
int keyOfCharacter(const QString& character)
{
    if (character.size() != 1) return Qt::Key_unknown;
    const QChar c = character.front().toUpper();
    if (c.unicode() >= 0x20 && c.unicode() <= 0xff) return c.unicode();
    return Qt::Key_unknown;
}

} // namespace

std::optional<KeyCombination> KeyCombination::parseKeyCombination(const QString& combination)
{
    QStringList parts;
    if (combination.size() >= 2 && combination.contains(u'+') && !combination.endsWith(u"++"))
        parts = combination.split(u'+', Qt::SkipEmptyParts);
    else
        parts = {combination};
    if (parts.isEmpty()) return std::nullopt;

    KeyCombination result;
    const QString key = parts.takeLast();
    for (const auto& part : parts) {
        const auto modifier = modifierNamed(part.toLower());
        if (!modifier) return std::nullopt;
        result.modifiers |= *modifier;
    }
    const QString lower = key.toLower();
    for (const auto& named : namedKeys) {
        if (lower == QLatin1String(named.name)) {
            result.text = QString::fromUtf16(named.text);
            result.key = named.key;
            return result;
        }
    }
    if (lower.size() >= 2 && lower.front() == u'f') {
        bool isNumber = false;
        const int number = lower.mid(1).toInt(&isNumber, 10);
        const bool digitsOnly = std::all_of(lower.begin() + 1, lower.end(), [](QChar c) { return c.isDigit(); });
        if (isNumber && digitsOnly && number >= 1 && number <= 24) {
            result.key = Qt::Key_F1 + (number - 1);
            return result;
        }
    }
    if (isOneCharacter(key)) {
        result.text = result.modifiers.testFlag(Qt::ShiftModifier) ? key.toUpper() : key;
        result.key = keyOfCharacter(key);
        return result;
    }
    return std::nullopt;
}

} // namespace Korvane
