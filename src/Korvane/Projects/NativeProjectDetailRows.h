// The rows a project page's sections are made of: empty texts, row buttons and fitted heights
// (private to the page's files).

#pragma once

#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPalette>
#include <QString>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace Korvane {

namespace {

// The list as tall as its rows: the page scrolls, not the section.
inline void fitHeight(QListWidget* list)
{
    int height = 2;
    for (int row = 0; row < list->count(); ++row)
        height += std::max(list->sizeHintForRow(row), 28);
    list->setFixedHeight(std::max(height, 4));
}

// A section's empty text, in the secondary colour.
inline void emptyRow(const QString& text, QListWidget* list)
{
    auto* item = new QListWidgetItem(text, list);
    item->setForeground(list->palette().color(QPalette::PlaceholderText));
}

// A row of its title and the caption below it, each shown as it stands (a title's line break stays
// in the title); an empty caption shows none.
inline QListWidgetItem* captionedRow(const QIcon& icon, const QString& title, const QString& caption, QListWidget* list)
{
    auto* item = new QListWidgetItem(icon, title, list);
    item->setData(ProjectRowDelegate::captionRole, caption);
    item->setData(Qt::AccessibleDescriptionRole, caption);
    return item;
}

// An icon-only button of a row, named for a person who cannot see it: the action and the item.
inline QToolButton* rowButton(const char* symbol, const QString& accessible, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setMinimumSize(44, 44);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    return button;
}

// Puts the buttons at the row's trailing end, beside the item's own icon and text.
inline void placeButtons(QListWidget* list, QListWidgetItem* item, const std::vector<QToolButton*>& buttons)
{
    if (buttons.empty()) return;
    auto* bar = new QWidget(list);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addStretch(1);
    for (auto* button : buttons) {
        button->setParent(bar);
        layout->addWidget(button);
    }
    item->setData(ProjectRowDelegate::trailingRole, bar->sizeHint().width());
    item->setSizeHint(QSize(0, std::max(item->sizeHint().height(), 44)));
    list->setItemWidget(item, bar);
}

} // namespace

} // namespace Korvane
