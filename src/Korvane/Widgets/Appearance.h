// The application's colour schemes, palettes and message tones, and the helpers that keep colours legible.

#pragma once

#include <QColor>
#include <QPalette>

class QAbstractButton;
class QWidget;

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The colour scheme the user chose under "native.appearance".
namespace Appearance {

inline constexpr std::string_view storedKey = "native.appearance";

enum class Scheme { light, dark };

// "light" and "dark" choose theirs; anything else (the default "system" included) follows the system.
std::optional<Scheme> scheme(const std::optional<std::string>& stored);
// The widgets' palette of a scheme.
QPalette palette(Scheme scheme);
// The text colour of a scheme's palette; safe on any thread (formulas are drawn in it off the main one).
QColor textColour(Scheme scheme);

// A dark palette: its window darker than its text.
bool isDark(const QPalette& palette);

// The few colours the palette has no role for, in a shade legible (4.5:1) on the palette's window
// and base: failures, success and warnings.
enum class Tone { error, success, warning };
QColor tone(Tone tone, const QPalette& palette);
// The fill of a capsule behind the palette's window text (a role's badge): that text's colour faintly
// over the window, so the capsule stands out and its text still reads at 4.5:1 in either scheme.
QColor capsuleFill(const QPalette& palette);
// `colour` made lighter on a dark `background`, darker on a light one, until it reads at `ratio`:1;
// for the fixed named colours of badges and tags, which one appearance alone was chosen for.
QColor legible(const QColor& colour, const QColor& background, double ratio = 4.5);
// The contrast ratio of two colours by their relative luminance, 1 to 21.
double contrast(const QColor& a, const QColor& b);
// The secondary foreground: the palette's window text at 62 %, for symbols and notes beside the main text.
QColor secondaryInk(const QPalette& palette);
// Shows `widget`'s text (a button's too) in the tone, following every later change of appearance.
void showInTone(QWidget* widget, Tone tone);
// Shows `widget`'s text in the palette's `role` again (the inherited colours), ending a tone.
void showInRole(QWidget* widget, QPalette::ColorRole role = QPalette::WindowText);
// Runs `redraw` after each change of the palette `widget` inherits, once the change has reached its
// children: for views that paint with colours they computed from the palette of the moment.
void followPalette(QWidget* widget, std::function<void()> redraw);
// Shows the named symbol on `button` in the tone of its palette, drawn again after every change of appearance
// (a destructive row's trash in the error tone, say).
void showSymbolInTone(QAbstractButton* button, std::string_view symbol, Tone tone);

} // namespace Appearance

} // namespace Korvane
