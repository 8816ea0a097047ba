/*
 * Shows a chat message as two stacked labels, the prompt above the response. The constructor
 * creates the labels once, and setMessage afterwards changes just their text and visibility, so
 * one row can be refilled as an answer grows. Height follows from width through the layout,
 * because both labels wrap their text.
 */
#include "Korvane/Chat/PlainTimelineRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Message text is the user's and the model's: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

PlainTimelineRow::PlainTimelineRow(QWidget* parent) : TimelineRow(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    prompt_ = plainLabel(this);
    prompt_->setObjectName(QStringLiteral("timelinePrompt"));
    prompt_->setMargin(10);
    prompt_->setAutoFillBackground(true);
    prompt_->setBackgroundRole(QPalette::AlternateBase);
    response_ = plainLabel(this);
    response_->setObjectName(QStringLiteral("timelineResponse"));
    layout->addWidget(prompt_);
    layout->addWidget(response_);
}

void PlainTimelineRow::setMessage(const ChatMessage& message, bool streaming)
{
    setObjectName(QString::fromStdString("row-" + message.id));
    prompt_->setText(QString::fromStdString(message.prompt));
    prompt_->setVisible(!message.prompt.empty());
    auto response = QString::fromStdString(message.response);
    // A growing answer ends in an ellipsis so the row reads as still in progress.
    if (streaming || message.isInProgress()) response += QStringLiteral(" …");
    response_->setText(response);
    // Tested after the ellipsis is added: an answer still empty but in progress shows the ellipsis
    // alone, while a finished empty one hides its label.
    response_->setVisible(!response.isEmpty());
}

int PlainTimelineRow::heightForWidth(int width) const
{
    // Wrapped text grows taller as the row narrows, so the layout has to work the height out for
    // this width; a fixed size hint would not fit.
    return layout()->totalHeightForWidth(width);
}

TimelineRowFactory PlainTimelineRow::factory()
{
    return [](QWidget* parent) -> TimelineRow* { return new PlainTimelineRow(parent); };
}

} // namespace Korvane
