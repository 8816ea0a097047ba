// Text and label helpers the coding API screen's files share (private to the screen).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include <string>

namespace Korvane::Admin {

namespace {

inline QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

inline QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

} // namespace Korvane::Admin
