// The label, time and layout helpers the insights screen and its two sheets share (private to the folder).

#pragma once

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QScrollArea>
#include <QString>

#include <cctype>
#include <chrono>
#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

// Wraps long text and aligns it absolutely, so the layout direction decides the side and not the
// script of the text. The two flags are independent: with both set the sizes multiply, 1.1 × 0.9 =
// 0.99 of the default.
inline QLabel* styled(const QString& text, QWidget* parent, bool headline = false, bool caption = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Latin names and addresses line up with the labels of a right-to-left interface too.
    label->setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                        Qt::AlignVCenter);
    if (headline) {
        auto font = label->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.1);
        label->setFont(font);
    }
    if (caption) {
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        // A palette role instead of a fixed colour, so captions follow the active palette.
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// Hands back the same label, so the call can wrap styled() inside an addWidget().
inline QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

inline ConsoleMessageLine* messageLine(QWidget* parent, const char* name, Appearance::Tone tone)
{
    return new ConsoleMessageLine(tone, QString::fromLatin1(name), parent);
}

// Anything finer than a millisecond is cut off; the result is in the system's time zone.
inline QDateTime localTime(ISOMoment moment)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

inline QString dateTimeText(ISOMoment moment) { return QLocale().toString(localTime(moment), QLocale::ShortFormat); }

// Empties the layout but keeps it for refilling. Widgets go through deleteLater() because this can
// run inside a signal handler; nested layouts are emptied first, then deleted as the item itself.
inline void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

inline QScrollArea* scrolled(QWidget* owner, QWidget* content)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content and reparents it.
    scroll->setWidget(content);
    return scroll;
}

inline std::string upperKey(std::string prefix, std::string_view value)
{
    // The cast matters because toupper() is undefined for negative char values.
    // "ADMIN.AI_ALERTS.STATUS." with "in_behandeling" gives
    // "ADMIN.AI_ALERTS.STATUS.IN_BEHANDELING".
    for (const char c : value) prefix.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return prefix;
}

} // namespace

} // namespace Korvane::Admin
