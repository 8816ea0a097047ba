// The text conversion and font scaling the news card, its actions and the news place share (private to them).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"

#include <QFont>
#include <QString>

#include <string_view>

namespace Korvane {

namespace {

inline QFont scaled(QFont font, double factor, bool bold)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

} // namespace Korvane
