// Giving a sheet a fresh column of sections each time it redraws from its state.

#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace Korvane {

// A sheet that redraws its sections from its state: the sections built before (`content`, none
// at first) give way to an empty column at the top of `page`, which is returned to be filled.
// The old sections go once their events are done, as a click on one of them may have started this.
inline QVBoxLayout* freshSections(QVBoxLayout* page, QWidget*& content)
{
    if (content) {
        page->removeWidget(content);
        content->deleteLater();
    }
    content = new QWidget(page->parentWidget());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    page->insertWidget(0, content);
    return layout;
}

} // namespace Korvane
