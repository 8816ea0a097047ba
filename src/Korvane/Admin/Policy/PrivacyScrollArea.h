// The frameless scroll area, never scrolling sideways, that both privacy screens put their content in.

#pragma once

#include <QFrame>
#include <QScrollArea>

namespace Korvane::Admin {

inline QScrollArea* scrolled(QWidget* owner, QWidget* content)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace Korvane::Admin
