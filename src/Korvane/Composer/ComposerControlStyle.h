// The look of the composer's controls: icon buttons, hover highlights and choice menus.

#pragma once

#include <QProxyStyle>

class QMenu;
class QToolButton;

namespace Korvane {

// The composer's small controls share one look: a soft rounded highlight in the text colour that eases in under
// the pointer and deepens while pressed, instead of the platform's raised tool button.

// An icon button: at least 28 points square plus 2 on each side, the highlight at 8 % hovered and 16 % pressed,
// and the whole button at 45 % opacity while disabled (never highlighted then).
class ComposerIconButtonStyle final : public QProxyStyle {
public:
    // Gives the button this look; one style serves every such button.
    static void apply(QToolButton* button);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};

// A menu or switch that is not an icon button: at least 28 points high, 4 points on each side, the hover
// highlight only (no pressed state), drawn as it is when disabled but without any highlight. A menu shows the
// platform's menu arrow only with `menuIndicator`.
class ComposerHoverHighlight final : public QProxyStyle {
public:
    static void apply(QToolButton* control, bool menuIndicator = false);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};

// A menu of choices: the chosen entry shows a checkmark, the others nothing (no empty box or circle), and a
// section's title is never cut short by narrower entries.
void useChoiceMenuStyle(QMenu* menu);

} // namespace Korvane
