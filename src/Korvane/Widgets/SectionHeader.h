// The title over a section of a page or sheet, and a grouped section headed by a symbol.

#pragma once

#include "Korvane/Widgets/SymbolIcon.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include <string>
#include <string_view>

namespace Korvane {

// The title over a section of a page or sheet: the label's own size, in bold.
inline QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A grouped section whose header leads with a symbol. The style draws the frame and the title as
// for any section, with room left in front of the title where the symbol is painted in the title's
// colour; `title()` stays the plain text.
class SymbolGroupBox : public QGroupBox {
public:
    SymbolGroupBox(std::string_view symbol, const QString& title, QWidget* parent = nullptr) : QGroupBox(title, parent), symbol_(symbol) {}
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const int size = fontMetrics().height();
        QString room;
        while (fontMetrics().horizontalAdvance(room) < size + size / 3) room += QLatin1Char(' ');
        option.text = room + option.text;
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        const auto label = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        // The room stands before the text, on the right in a right-to-left layout.
        const int x = isRightToLeft() ? label.right() + 1 - size : label.left();
        const auto colour = option.textColor.isValid() ? option.textColor : palette().color(QPalette::WindowText);
        painter.drawPixmap(x, label.center().y() - size / 2 + 1, symbolPixmap(symbol_, size, colour, devicePixelRatioF()));
    }

private:
    std::string symbol_;
};

} // namespace Korvane
