// The sunken line the group detail's tab footers and the pupil history sheet draw between their parts.

#pragma once

#include <QFrame>
#include <QWidget>

namespace Korvane {

inline QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace Korvane
