// The inspector's width beside the chat column, as the page allows it and a drag makes it.

#pragma once

namespace Korvane {

// The inspector's width beside the chat column: what the page allows and what a drag of the
// resize handle makes of it. Widths are in device-independent pixels.
struct InspectorWidth {
    static constexpr double standard = 520;
    static constexpr double minimum = 320;
    // The chat column keeps at least 380 and the handle 1.
    static double maximum(double pageWidth) { return pageWidth - 381 > minimum ? pageWidth - 381 : minimum; }
    static double shown(double stored, double pageWidth)
    {
        const double most = maximum(pageWidth);
        return stored < most ? stored : most;
    }
    // A drag starts from the width as shown, so a stored width above the maximum does not jump.
    static double dragStart(double stored, double most) { return stored < most ? stored : most; }
    // Dragging to the left (a negative translation) widens the inspector on the right.
    static double dragged(double start, double translation, double most)
    {
        double width = start - translation;
        if (width < minimum) width = minimum;
        if (width > most) width = most;
        return width;
    }
    static double reset(double most) { return standard < most ? standard : most; }
};

} // namespace Korvane
