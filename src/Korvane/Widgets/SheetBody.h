// The scrolling column that holds a sheet's sections.

#pragma once

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>
#include <QWidget>

namespace Korvane {

struct SheetBody {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* sections;
};

// The scrolling column of a sheet's sections, stretched into `outer` (a layout without margins)
// with the sheet's usual margins and spacing, for the caller to fill.
inline SheetBody addSheetBody(QVBoxLayout* outer, QWidget* sheet)
{
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    return {scroll, content, sections};
}

} // namespace Korvane
