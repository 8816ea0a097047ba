// The red message line and the busy bar that the wizard's screens and its recovery sheet share.

#pragma once

#include "Korvane/Widgets/Appearance.h"

#include <QLabel>
#include <QProgressBar>

namespace Korvane::Admin {

inline QLabel* redLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A message is shown as it comes, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

inline QProgressBar* busyBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setMaximumHeight(6);
    bar->setTextVisible(false);
    return bar;
}

} // namespace Korvane::Admin
