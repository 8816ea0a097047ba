// The colour schemes, their palettes, the tones of messages and the contrast rules that keep colours legible.

#include "Korvane/Widgets/Appearance.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractButton>

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Korvane::Appearance {

// Turns the stored choice into a colour scheme and its palette, and derives from a palette the
// colours it has no role for: message tones, a fainter ink, a capsule's fill. Light or dark is
// read from the palette itself through isDark, so these colours also fit a palette that neither
// scheme made. Tones and symbols shown on a widget stay right through event filters that the
// widget owns and that answer its palette changes. The tone in force lives in a dynamic property,
// which showInTone and showInRole write and applyTone reads.
std::optional<Scheme> scheme(const std::optional<std::string>& stored)
{
    if (stored == "light") return Scheme::light;
    if (stored == "dark") return Scheme::dark;
    return std::nullopt;
}

QColor textColour(Scheme scheme)
{
    return scheme == Scheme::dark ? QColor(0xE8, 0xE8, 0xEA) : QColor(Qt::black);
}

QPalette palette(Scheme scheme)
{
    if (scheme == Scheme::light) {
        // The button colour comes first, then the window's; Qt derives the remaining roles from
        // these two, and the lines below replace some of them.
        QPalette light(QColor(0xEF, 0xEF, 0xEF), QColor(0xF6, 0xF6, 0xF6));
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, textColour(Scheme::light));
        light.setColor(QPalette::WindowText, textColour(Scheme::light));
        light.setColor(QPalette::Highlight, QColor(0x1E, 0x63, 0xC4));
        light.setColor(QPalette::HighlightedText, Qt::white);
        // The two colours above went into every group: a disabled entry must still read as one.
        const QColor disabled(0x8E, 0x8E, 0x93);
        light.setColor(QPalette::Disabled, QPalette::Text, disabled);
        light.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        return light;
    }
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2E);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, textColour(Scheme::dark));
    dark.setColor(QPalette::Base, QColor(0x1F, 0x1F, 0x22));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x37));
    dark.setColor(QPalette::Text, textColour(Scheme::dark));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0xA0));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    dark.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x5A));
    dark.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4F));
    dark.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C));
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE8, 0xEA));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xF0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x6C, 0xAE, 0xFF));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7C));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7C));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7C));
    return dark;
}

// Compares HSL lightness, not contrast: the dark palette gives about 44 for its window against 233
// for its text. Equal values count as light.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor tone(Tone tone, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::error:
        return dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB4, 0x1C, 0x24);
    case Tone::success:
        return dark ? QColor(0x6C, 0xD8, 0x8A) : QColor(0x1A, 0x7F, 0x37);
    case Tone::warning:
        return dark ? QColor(0xF5, 0xB0, 0x60) : QColor(0x9A, 0x52, 0x00);
    }
    // Reached only by a value outside the enum, which the cast from a stored int in applyTone does
    // not rule out; the text then keeps its ordinary colour.
    return palette.color(QPalette::WindowText);
}

QColor secondaryInk(const QPalette& palette)
{
    QColor ink = palette.color(QPalette::WindowText);
    ink.setAlphaF(0.62);
    return ink;
}

QColor capsuleFill(const QPalette& palette)
{
    const auto window = palette.color(QPalette::Window);
    const auto text = palette.color(QPalette::WindowText);
    // A short way from the window towards the text: a clear tint that leaves the text its contrast.
    const double share = isDark(palette) ? 0.16 : 0.10;
    // Works on one channel at a time and rounds to the nearest step. In the dark palette red goes
    // from 43 towards 232, giving 43 + 189 * 0.16 = 73; in the light one from 246 towards 0,
    // giving 221.
    const auto mix = [share](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * share)); };
    return QColor(mix(window.red(), text.red()), mix(window.green(), text.green()), mix(window.blue(), text.blue()));
}

namespace {

// Relative luminance, 0 for black to 1 for white: each sRGB channel is made linear before it is
// weighted. Alpha plays no part, so a translucent colour counts as if it were opaque.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero: black on
// white gives 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// At a luminance of about 0.18 white and black contrast equally with the background, some 4.6:1,
// so the end chosen here is the stronger one and reaches the default ratio. A higher ratio may
// stay out of reach on a middling background; the result is then plain white or black.
QColor legible(const QColor& colour, const QColor& background, double ratio)
{
    const QColor towards = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    QColor shown = colour;
    // Twenty steps reach the far end, which reads on any background.
    for (int step = 1; step <= 20 && contrast(shown, background) < ratio; ++step) {
        // Each step mixes from the original colour, not from the last result, so the shares grow
        // evenly by 5 %. A colour that is legible already never gets here and returns unchanged.
        const double share = step / 20.0;
        shown = QColor::fromRgbF(static_cast<float>(colour.redF() + (towards.redF() - colour.redF()) * share),
                                 static_cast<float>(colour.greenF() + (towards.greenF() - colour.greenF()) * share),
                                 static_cast<float>(colour.blueF() + (towards.blueF() - colour.blueF()) * share), colour.alphaF());
    }
    return shown;
}

namespace {

constexpr const char* toneProperty = "appearanceTone";

void applyTone(QWidget* widget)
{
    if (!widget->property(toneProperty).isValid()) return;
    QPalette palette = widget->palette();
    const QColor colour = tone(static_cast<Tone>(widget->property(toneProperty).toInt()), palette);
    // Setting the palette raises another PaletteChange, which ToneKeeper hands back to this
    // function; finding the three roles already in the tone ends that circle.
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour &&
        palette.color(QPalette::ButtonText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Sets the tone again whenever the palette the widget inherits changes.
class ToneKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            if (auto* widget = qobject_cast<QWidget*>(watched)) applyTone(widget);
        return false;
    }
};

} // namespace

void showInRole(QWidget* widget, QPalette::ColorRole role)
{
    if (!widget) return;
    // An invalid value removes the property. This must come before the palette is reset, since the
    // reset raises a PaletteChange and the ToneKeeper, which stays installed, would put the tone
    // back.
    widget->setProperty(toneProperty, QVariant());
    // A palette without roles of its own: the widget inherits every colour again.
    widget->setPalette(QPalette());
    widget->setForegroundRole(role);
}

void showInTone(QWidget* widget, Tone tone)
{
    if (!widget) return;
    // One filter per widget, however often the tone changes; the mark also outlasts showInRole, so
    // a later tone uses the same filter.
    if (!widget->property("appearanceToneKept").toBool()) {
        widget->setProperty("appearanceToneKept", true);
        widget->installEventFilter(new ToneKeeper(widget));
    }
    widget->setProperty(toneProperty, static_cast<int>(tone));
    applyTone(widget);
}

namespace {

// One redraw per change, queued: the change reaches the widget before its children, and a redraw
// that replaces children must not do so while Qt walks them.
class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void()> redraw) : QObject(widget), redraw_(std::move(redraw)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(this, [this] {
                // Cleared before the redraw, so a palette change made during it queues another
                // one. Changes that arrive while a redraw is waiting share that redraw.
                pending_ = false;
                redraw_();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> redraw_;
    bool pending_ = false;
};

} // namespace

void followPalette(QWidget* widget, std::function<void()> redraw)
{
    if (!widget || !redraw) return;
    widget->installEventFilter(new PaletteFollower(widget, std::move(redraw)));
}

void showSymbolInTone(QAbstractButton* button, std::string_view symbol, Tone shade)
{
    if (!button) return;
    // The symbol is copied because the view's characters may be gone by a later redraw. The bare
    // button pointer holds, since the follower keeping this closure is the button's child.
    const auto draw = [button, symbol = std::string(symbol), shade] {
        button->setIcon(tintedSymbolIcon(symbol, tone(shade, button->palette())));
    };
    draw();
    followPalette(button, draw);
}

} // namespace Korvane::Appearance
