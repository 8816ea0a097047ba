// Text helpers the video library's files share (private to the library).

#pragma once

#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

// Gives an empty string both for a missing key and for a value that is not text, so callers cannot
// tell the two apart.
inline std::string textOf(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// Changes WindowText only, in a copy of the widget's own palette, so its other colours stay. The
// error tone is worked out from the current palette.
inline void showInRed(QWidget* widget)
{
    auto colours = widget->palette();
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, widget->palette()));
    widget->setPalette(colours);
}

} // namespace

} // namespace Korvane::Admin
