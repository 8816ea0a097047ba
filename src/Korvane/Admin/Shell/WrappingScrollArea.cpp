// The console's scroll area that never scrolls sideways, so its texts wrap to the pane.

#include "Korvane/Admin/Shell/WrappingScrollArea.h"

#include <QScrollArea>

namespace Korvane::Admin {

QScrollArea* wrappingScrollArea(QWidget* parent, QWidget* content)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scroll->setWidget(content);
    return scroll;
}

} // namespace Korvane::Admin
