// The look of the composer's controls: icon buttons, hover highlights and choice menus.

#pragma once

class QMenu;
class QToolButton;

namespace Korvane {

// The composer's small controls share one look: a soft rounded highlight in the text colour that eases in under
// the pointer and deepens while pressed, instead of the platform's raised tool button.

// An icon button: at least 28 points square plus 2 on each side, the highlight at 8 % hovered and 16 % pressed,
// and the whole button at 45 % opacity while disabled (never highlighted then).
void useComposerIconButtonStyle(QToolButton* button);

// A menu or switch that is not an icon button: at least 28 points high, 4 points on each side, the hover
// highlight only (no pressed state), drawn as it is when disabled but without any highlight. A menu shows the
// platform's menu arrow only with `menuIndicator`.
void useComposerHoverHighlight(QToolButton* control, bool menuIndicator = false);

// A menu of choices: the chosen entry shows a checkmark, the others nothing (no empty box or circle), and a
// section's title is never cut short by narrower entries.
void useChoiceMenuStyle(QMenu* menu);

} // namespace Korvane
