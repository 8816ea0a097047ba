// The red of the error lines the central knowledge list and its editor sheet show (private to the folder).

#pragma once

#include "Korvane/Widgets/Appearance.h"

#include <QLabel>
#include <QPalette>

namespace Korvane::Admin {

namespace {

inline void showInRed(QLabel* label)
{
    auto colours = label->palette();
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, label->palette()));
    label->setPalette(colours);
}

} // namespace

} // namespace Korvane::Admin
