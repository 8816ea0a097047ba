// How the composer's live voice button is drawn and starts or ends a conversation.

#include "Korvane/Composer/LiveVoiceButton.h"

#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <iterator>

namespace Korvane {
namespace {

// The opacities the symbol's colour steps through while a conversation runs here.
constexpr double pulse[] = {1.0, 0.8, 0.6, 0.45, 0.6, 0.8};

// The filled circle variant of a symbol: a disc in `disc` with the symbol cut out of it in `glyph`.
// The icon theme has no such variant, so it is drawn here.
QIcon circledSymbolIcon(std::string_view symbol, const QColor& disc, const QColor& glyph)
{
    QIcon icon;
    for (const int size : {16, 20, 24, 32}) {
        QPixmap face(size, size);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(0, 0, size, size));
        const int inner = size * 5 / 8;
        const int at = (size - inner) / 2;
        painter.drawPixmap(at, at, symbolPixmap(symbol, inner, glyph));
        painter.end();
        icon.addPixmap(face);
    }
    return icon;
}

} // namespace

LiveVoiceButton::LiveVoiceButton(Voice voice, std::function<std::string(std::string_view)> translate, QWidget* parent)
    : QToolButton(parent), voice_(std::move(voice)), translate_(std::move(translate))
{
    setObjectName(QStringLiteral("liveVoiceButton"));
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setCheckable(true);
    // A click on the face toggles; holding it opens the chatbot menu, which has no indicator.
    setPopupMode(QToolButton::DelayedPopup);
    menu_ = new QMenu(this);
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        const auto names = voice_.chatbots ? voice_.chatbots() : std::vector<std::string>{};
        for (std::size_t at = 0; at < names.size(); ++at)
            // A name as written: an ampersand is no shortcut mark.
            menu_->addAction(plainMenuTitle(qt(names[at])), this, [this, at] {
                if (voice_.startChatbot) voice_.startChatbot(at);
            });
    });
    pulse_ = new QTimer(this);
    pulse_->setInterval(140);
    connect(pulse_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % static_cast<int>(std::size(pulse));
        showFace();
    });
    connect(this, &QToolButton::clicked, this, [this] {
        if (voice_.toggle) voice_.toggle();
        refresh();
    });
    refresh();
}

void LiveVoiceButton::setChat(std::optional<std::string> chatId)
{
    chatId_ = std::move(chatId);
    refresh();
}

bool LiveVoiceButton::active() const { return voice_.active && voice_.active(); }

bool LiveVoiceButton::activeHere() const
{
    if (!active()) return false;
    if (!chatId_) return true;
    const auto running = voice_.chat ? voice_.chat() : std::nullopt;
    return running && *running == *chatId_;
}

bool LiveVoiceButton::isMenu() const
{
    return !chatId_ && !active() && voice_.chatbots && voice_.chatbots().size() > 1;
}

void LiveVoiceButton::refresh()
{
    const bool here = activeHere();
    {
        const QSignalBlocker block(this);
        setChecked(here);
    }
    const bool menuForm = isMenu();
    if (menuForm != menuForm_ || !styled_) {
        // The chatbot menu is a borderless menu with the hover highlight; the plain button an icon button.
        if (menuForm) ComposerHoverHighlight::apply(this);
        else ComposerIconButtonStyle::apply(this);
        menuForm_ = menuForm;
        styled_ = true;
    }
    setMenu(menuForm ? menu_ : nullptr);
    symbol_ = here ? "waveform.circle.fill" : "waveform";
    accent_ = here;
    if (here && !pulse_->isActive()) pulse_->start();
    if (!here) {
        pulse_->stop();
        phase_ = 0;
    }
    showFace();
    const auto label = qt(translate_(active() ? "NATIVE.VOICE.END" : "NATIVE.VOICE.START"));
    setAccessibleName(label);
    // The menu command's shortcut, as this platform writes it.
    setToolTip(label + QStringLiteral(" (") + QKeySequence(QStringLiteral("Ctrl+Shift+V")).toString(QKeySequence::NativeText) +
               QStringLiteral(")"));
}

void LiveVoiceButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) showFace();
}

void LiveVoiceButton::showFace()
{
    if (!accent_) return setIcon(tintedSymbolIcon(symbol_, palette().color(QPalette::ButtonText)));
    QColor disc = palette().color(QPalette::Highlight);
    disc.setAlphaF(static_cast<float>(pulse[phase_]));
    setIcon(circledSymbolIcon("waveform", disc, palette().color(QPalette::HighlightedText)));
}

} // namespace Korvane
