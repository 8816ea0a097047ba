// How the placard where content is not yet there is laid out.

#include "Korvane/Transcription/TranscriptPlacard.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Korvane {

ContentPlacard::ContentPlacard(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // The spare height is split one part above to two parts below, so 300 spare pixels put 100
    // over the symbol and 200 under the actions.
    column->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("placardSymbol"));
    icon_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("placardTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    title_->setFont(big);
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("placardText"));
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    for (auto* label : {icon_, title_, description_}) column->addWidget(label);
    // Empty until the owner adds its buttons through actions().
    actions_ = new QVBoxLayout;
    actions_->setSpacing(8);
    column->addSpacing(4);
    column->addLayout(actions_);
    column->addStretch(2);
}

void ContentPlacard::setContent(std::string_view symbol, const QString& title, const QString& description)
{
    // The symbol is drawn again only when its name changes, so updating the texts alone leaves the
    // picture as it is.
    if (symbol != symbol_) {
        symbol_ = symbol;
        showSymbol(icon_, symbol, 48);
    }
    title_->setText(title);
    description_->setText(description);
    // A hidden label takes no room in the column, so without a description the actions move up
    // under the title.
    description_->setVisible(!description.isEmpty());
}

// The labels themselves hold the texts; the description can be read back even while its label is
// hidden.
QString ContentPlacard::title() const { return title_->text(); }
QString ContentPlacard::description() const { return description_->text(); }

} // namespace Korvane
