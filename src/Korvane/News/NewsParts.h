// The text conversion and font scaling the news card, its actions and the news place share (private to them).

#pragma once

#include <QFont>
#include <QString>

#include <string_view>

namespace Korvane {

namespace {

inline QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

inline QFont scaled(QFont font, double factor, bool bold)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

} // namespace Korvane
