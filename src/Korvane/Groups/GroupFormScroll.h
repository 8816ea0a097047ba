// The scroll area in which a group's access or policy form scrolls as a whole inside its tab.

#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace Korvane {

// The form scrolls as a whole inside its tab.
inline QWidget* scrolled(QWidget* owner, QWidget*& content)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content = new QWidget(scroll);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return scroll;
}

} // namespace Korvane
