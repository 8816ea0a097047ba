// A page that scrolls as a whole, its title, and replacing its scrolled content.

#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QWidget>

namespace Korvane {

struct ScrollingPage {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* layout;
};

// A page that scrolls as a whole: `page`'s own layout (without margins) holds a frameless scroll
// area whose content column has `margins` and `spacing`, for the caller to fill.
inline ScrollingPage addScrollingPage(QWidget* page, QMargins margins, int spacing)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return {scroll, content, layout};
}

// The large title at the head of such a page: 1.5 times the label's size, in bold.
inline QLabel* pageTitle(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(objectName);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    title->setFont(font);
    return title;
}

// Shows `content` in `scroll` in place of what it held, which goes, at the same scroll position: a
// page rebuilt while it is read stays where the reader was.
inline void replaceScrolledContent(QScrollArea* scroll, QWidget* content)
{
    const int kept = scroll->verticalScrollBar() ? scroll->verticalScrollBar()->value() : 0;
    delete scroll->takeWidget();
    scroll->setWidget(content);
    scroll->verticalScrollBar()->setValue(kept);
}

} // namespace Korvane
