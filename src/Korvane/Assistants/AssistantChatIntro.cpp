// How the card that heads a chat started from a library item is laid out.

#include "Korvane/Assistants/AssistantChatIntro.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// A bordered button whose label wraps over as many lines as it needs: its size is its layout's.
class WrappingButton final : public QPushButton {
public:
    // QPushButton draws its own text without wrapping, so the text goes into a child label and the
    // button's own text stays empty. Read it through label(), not text().
    explicit WrappingButton(QWidget* parent) : QPushButton(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        icon_ = new QLabel(this);
        label_ = new QLabel(this);
        label_->setObjectName("assistantChatIntroSuggestionText");
        label_->setWordWrap(true);
        // Plain text shows characters such as angle brackets as typed instead of reading them as
        // markup.
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        // The icon and the label let mouse events through, so a press on the words is a press on
        // the button.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon_, 0, Qt::AlignTop);
        row->addWidget(label_, 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // updateGeometry tells the surrounding layout that the size hints changed; without it a longer
    // text could keep the height of the one before.
    void setLabel(const QString& text)
    {
        label_->setText(text);
        showSymbol(icon_, "text.bubble", label_->fontMetrics().height(), QPalette::ButtonText);
        updateGeometry();
    }
    QString label() const { return label_->text(); }
    // The inherited hint would be worked out from the button's own text, which is empty, so the
    // sizes come from the inner layout.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    // Works together with heightForWidth: only when this is true does a parent layout ask how tall
    // the button must be at a given width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

private:
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace

// Builds the widgets once; everything that depends on the context or the language is filled in by
// refresh, which therefore runs last, after all members exist.
AssistantChatIntro::AssistantChatIntro(L10n& l10n, QWidget* parent) : QFrame(parent), l10n_(l10n)
{
    // The style sheet selects by this name, so the two must change together. The selector also
    // keeps the background and corners off the child widgets.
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
    // One and a half times the inherited size: 13 points become 19.5.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    heading->addWidget(symbol_, 0, Qt::AlignTop);
    heading->addWidget(title_, 1);
    summary_ = new QLabel(this);
    summary_->setObjectName("assistantChatIntroSummary");
    summary_->setWordWrap(true);
    summary_->setTextFormat(Qt::PlainText);
    // The member is typed as a plain QPushButton, but refresh casts it back to WrappingButton, so
    // no other kind of button may be put here.
    suggestion_ = new WrappingButton(this);
    suggestion_->setObjectName("assistantChatIntroSuggestion");
    // A widget of its own, so the symbol and the count can be hidden together with one call.
    documentsRow_ = new QWidget(this);
    auto* documents = new QHBoxLayout(documentsRow_);
    documents->setContentsMargins(0, 0, 0, 0);
    documents->setSpacing(6);
    documentsSymbol_ = new QLabel(documentsRow_);
    documentsSymbol_->setObjectName("assistantChatIntroDocumentsSymbol");
    documents_ = new QLabel(documentsRow_);
    documents_->setObjectName("assistantChatIntroDocuments");
    // The callout size: 12 of the body's 13 points.
    auto callout = documents_->font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    documents_->setFont(callout);
    documents_->setForegroundRole(QPalette::PlaceholderText);
    documents->addWidget(documentsSymbol_);
    documents->addWidget(documents_, 1);
    layout->addLayout(heading);
    layout->addWidget(summary_);
    layout->addWidget(suggestion_);
    layout->addWidget(documentsRow_);
    // The prompt is read from the context at the click, not captured here, so it is the one last
    // set.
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

// Safe to run repeatedly: it rebuilds all visible content from context_ and the current language,
// and is called by the constructor, setContext and the language signal.
void AssistantChatIntro::refresh()
{
    setVisible(context_.has_value());
    // Without a context the labels keep their old contents, but the card is already hidden.
    if (!context_) return;
    const auto muted = palette().color(QPalette::PlaceholderText);
    const int size = title_->fontMetrics().height();
    const auto* symbol = context_->kind == AssistantItem::Kind::workflow ? "point.3.connected.trianglepath.dotted" : "sparkles";
    showSymbol(symbol_, symbol, size, QPalette::Text);
    // A drawn icon does not tell which symbol it shows, so its name is kept as a property.
    symbol_->setProperty("symbol", QString::fromLatin1(symbol));
    title_->setText(QString::fromStdString(context_->name));
    summary_->setText(QString::fromStdString(context_->summary));
    summary_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    summary_->setVisible(!context_->summary.empty());
    const auto prompt = QString::fromStdString(context_->firstPrompt);
    static_cast<WrappingButton*>(suggestion_)->setLabel(prompt);
    // The button's own text is empty, so assistive technology needs the prompt given as a name.
    suggestion_->setAccessibleName(prompt);
    suggestion_->setToolTip(QString::fromStdString(l10n_.text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_HINT")));
    suggestion_->setVisible(!prompt.isEmpty());
    // Counts the documents only: three files and two images give 3, and images alone leave the row
    // hidden.
    documents_->setText(QString::fromStdString(l10n_.text("ASSISTANTS.NUMBER_OF_DOCUMENTS")) + QStringLiteral(": ") +
                        QString::number(context_->fileNames.size()));
    showSymbol(documentsSymbol_, "doc.on.doc", documents_->fontMetrics().height(), QPalette::PlaceholderText);
    documentsSymbol_->setProperty("symbol", QStringLiteral("doc.on.doc"));
    documentsRow_->setVisible(!context_->fileNames.empty());
}

} // namespace Korvane
