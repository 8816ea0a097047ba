#include "Korvane/Assistants/AssistantChatIntro.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

AssistantChatIntro::AssistantChatIntro(L10n& l10n, QWidget* parent) : QFrame(parent), l10n_(l10n)
{
    setObjectName("assistantChatIntro");
    // A soft rounded card in the palette's own colours, so both appearances read it.
    setStyleSheet("#assistantChatIntro { background: palette(alternate-base); border-radius: 12px; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    symbol_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setObjectName("assistantChatIntroTitle");
    title_->setWordWrap(true);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    heading->addWidget(symbol_, 0, Qt::AlignTop);
    heading->addWidget(title_, 1);
    summary_ = new QLabel(this);
    summary_->setObjectName("assistantChatIntroSummary");
    summary_->setWordWrap(true);
    summary_->setTextFormat(Qt::PlainText);
    suggestion_ = new QPushButton(this);
    suggestion_->setObjectName("assistantChatIntroSuggestion");
    suggestion_->setIcon(symbolIcon("text.bubble"));
    suggestion_->setStyleSheet("text-align: left; padding: 6px 10px;");
    documents_ = new QLabel(this);
    documents_->setObjectName("assistantChatIntroDocuments");
    layout->addLayout(heading);
    layout->addWidget(summary_);
    layout->addWidget(suggestion_, 0, Qt::AlignLeading);
    layout->addWidget(documents_);
    connect(suggestion_, &QPushButton::clicked, this, [this] {
        if (context_ && !context_->firstPrompt.empty()) Q_EMIT suggestionChosen(QString::fromStdString(context_->firstPrompt));
    });
    connect(&l10n_, &L10n::changed, this, &AssistantChatIntro::refresh);
    refresh();
}

void AssistantChatIntro::setContext(std::optional<AssistantChatContext> context)
{
    context_ = std::move(context);
    refresh();
}

void AssistantChatIntro::refresh()
{
    setVisible(context_.has_value());
    if (!context_) return;
    const auto muted = palette().color(QPalette::PlaceholderText);
    const int size = title_->fontMetrics().height();
    const auto* symbol = context_->kind == AssistantItem::Kind::workflow ? "point.3.connected.trianglepath.dotted" : "sparkles";
    showSymbol(symbol_, symbol, size, QPalette::Text);
    symbol_->setProperty("symbol", QString::fromLatin1(symbol));
    title_->setText(QString::fromStdString(context_->name));
    summary_->setText(QString::fromStdString(context_->summary));
    summary_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    summary_->setVisible(!context_->summary.empty());
    // A long first question is cut to the card; the whole question is sent.
    auto prompt = QString::fromStdString(context_->firstPrompt);
    suggestion_->setText(suggestion_->fontMetrics().elidedText(prompt, Qt::ElideRight, 600));
    suggestion_->setToolTip(QString::fromStdString(l10n_.text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_HINT")));
    suggestion_->setVisible(!prompt.isEmpty());
    documents_->setText(QString::fromStdString(l10n_.text("ASSISTANTS.NUMBER_OF_DOCUMENTS")) + QStringLiteral(": ") +
                        QString::number(context_->fileNames.size()));
    documents_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    documents_->setVisible(!context_->fileNames.empty());
}

} // namespace Korvane
