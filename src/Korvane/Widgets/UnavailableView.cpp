// How the stand-in for an empty list lays out its symbol, title and description.

#include "Korvane/Widgets/UnavailableView.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Korvane {

// Builds the three labels once, between two equal stretches that keep them in the vertical middle;
// show then only fills them. Title and description are plain text, so markup characters in them
// appear as typed.
UnavailableView::UnavailableView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_, 0, Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title_->setFont(bold);
    layout->addWidget(title_);
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::PlainText);
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description_);
    layout->addStretch(1);
}

// This name hides QWidget::show(): it fills in the labels and does not make the view itself
// visible.
void UnavailableView::show(std::string_view symbol, const QString& title, const QString& description)
{
    showSymbol(symbol_, symbol, 48, QPalette::PlaceholderText);
    title_->setText(title);
    description_->setText(description);
    // An empty description gives up its row, so the symbol and title alone are centred.
    description_->setVisible(!description.isEmpty());
}

} // namespace Korvane
