// How the floating live voice panel is laid out, animated and refreshed from its controller.

#include "Korvane/Voice/LiveVoicePanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Voice/LiveVoicePanelState.h"
#include "Korvane/Widgets/AccessibleMeter.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ReducedMotion.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/WindowFrameAutosave.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QLabel>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace Korvane {

namespace {

QToolButton* symbolToolButton(const char* symbol, QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    button->setIconSize({18, 18});
    button->setAutoRaise(true);
    return button;
}

// An indeterminate bar kept small: Qt has no mini spinner.
QProgressBar* spinner(QWidget* parent, int width)
{
    auto* bar = new QProgressBar(parent);
    // Equal minimum and maximum of zero put a QProgressBar into its busy mode, so no value is ever
    // set on it; refresh only shows or hides it, or the row around it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    return bar;
}

// The speaking symbol's variable colour: the symbol's strength in turn, one step per tick.
constexpr std::array<double, 6> speakingStrengths{1.0, 0.8, 0.55, 0.35, 0.55, 0.8};

} // namespace

// Builds a symbol beside a gauge and holds no level source of its own: the owner pushes each value
// through setLevel. The closing setLevel call uses the symbol, the gauge and the animation, so it
// has to stay after all three are made.
VoiceLevelMeter::VoiceLevelMeter(const L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("voiceLevelMeter"));
    // A function-local static is initialised once per process, so the accessibility factory is
    // registered with the first meter and not again with later ones. The comma expression only
    // gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(accessibleMeterFactory<VoiceLevelMeter>), true);
    (void)installed;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(16);
    row->addWidget(symbol_);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("voiceLevelBar"));
    // The range matches the factor of 1000 in setLevel: a fraction of 0.42 becomes 420. The fine
    // steps let the animation move the bar smoothly where 0 to 100 would show jumps.
    gauge_->setRange(0, 1000);
    gauge_->setTextVisible(false);
    gauge_->setFixedHeight(8);
    gauge_->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 4px; background: palette(midlight); }"
        "QProgressBar::chunk { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
        "stop:0 #34c759, stop:0.5 #ffcc00, stop:1 #ff9500); }"));
    row->addWidget(gauge_, 1);
    motion_ = new QPropertyAnimation(gauge_, "value", this);
    motion_->setObjectName(QStringLiteral("voiceLevelMotion"));
    motion_->setDuration(150);
    motion_->setEasingCurve(QEasingCurve::Linear);
    setLevel(0, false);
}

// Called on every refresh of the view, so a repeated value must cost little and disturb nothing.
// The order matters at the start: drawSymbol reads muted_, which is stored just before it.
void VoiceLevelMeter::setLevel(double level, bool muted)
{
    level_ = level;
    muted_ = muted;
    drawSymbol();
    // The gauge glides to a new level over 0.15 s instead of jumping.
    const int shown = static_cast<int>(LiveVoicePanelState::meterFractionOf(level, muted) * 1000);
    // A glide already under way to the same target is left alone, since restarting it would begin
    // the 150 ms anew each time. A call with 420 while the bar is moving to 420 therefore does
    // nothing here; a call with 500 goes on into the block.
    if (motion_->endValue().toInt() != shown || motion_->state() != QAbstractAnimation::Running) {
        motion_->stop();
        // A hidden gauge has nobody to animate for and takes the value at once, as it does in the
        // constructor. The end value is set too, so that the comparison above knows the last
        // target.
        if (gauge_->value() == shown || !isVisible()) {
            gauge_->setValue(shown);
            motion_->setEndValue(shown);
        } else {
            // The new glide starts where the bar stands now, not at the old target. With the bar
            // at 400 on its way to 600, a new level of 500 moves it from 400 to 500 without a
            // jump.
            motion_->setStartValue(gauge_->value());
            motion_->setEndValue(shown);
            motion_->start();
        }
    }
    // The name is set on each call and not once in the constructor, so it follows a change of the
    // interface language with the next refresh.
    setAccessibleName(QString::fromStdString(l10n_.text("NATIVE.VOICE.LEVEL")));
    // No percentage comes back when there is no level to state, and the translated word for muted
    // is spoken in its place.
    const auto percent = LiveVoicePanelState::meterPercent(level, muted);
    const auto value = QString::fromStdString(percent ? *percent : l10n_.text("NATIVE.VOICE.MUTED"));
    // Levels arrive often, so assistive technology is told only when the spoken text differs. The
    // text is stored even while no such technology is active, which keeps accessibleValue_ current
    // for one that starts later.
    if (value != accessibleValue_) {
        accessibleValue_ = value;
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, accessibleValue_);
            QAccessible::updateAccessibility(&changed);
        }
    }
}

// The symbol is a pixmap with its colour already painted in, so unlike a themed widget it has to
// be drawn again when the palette changes.
void VoiceLevelMeter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) drawSymbol();
}

void VoiceLevelMeter::drawSymbol()
{
    symbol_->setPixmap(symbolPixmap(muted_ ? "mic.slash" : "mic", 16, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
}

// The top-level window around the view: it carries title, size, locale and direction, while
// everything shown inside belongs to LiveVoicePanelView. It is a tool window that stays above the
// others.
LiveVoicePanelRoot::LiveVoicePanelRoot(LiveVoiceController& controller, const L10n& l10n, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), l10n_(l10n)
{
    setObjectName(QStringLiteral("liveVoicePanel"));
    // Showing the panel leaves the keyboard focus in the window the person is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Translated once, when the window is made.
    setWindowTitle(qt(l10n_.text("NATIVE.VOICE.TITLE")));
    setAccessibleName(windowTitle());
    setMinimumSize(minimumSize);
    resize(defaultSize);
    // The direction is set before the view first draws, and again before it redraws for a new language.
    applyLanguage();
    // Qt calls slots in the order they were connected. This connection is made before the view
    // makes its own to the same signal, so the view's refresh already finds the new layout
    // direction. Creating the view first would draw one refresh with the old one.
    connect(&l10n_, &L10n::changed, this, &LiveVoicePanelRoot::applyLanguage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new LiveVoicePanelView(controller, l10n_, this);
    layout->addWidget(view_);
}

// Child widgets inherit locale and direction from here unless they set their own, which is how the
// view's layoutDirection() call gets its answer.
void LiveVoicePanelRoot::applyLanguage()
{
    const auto code = l10n_.language()->value();
    setLocale(QLocale(qt(code)));
    setLayoutDirection(TranslationLanguage::isRightToLeft(code) ? Qt::RightToLeft : Qt::LeftToRight);
}

// Runs for every close of the window, also one made by LiveVoicePanelController::close(). The
// callback cannot tell the two apart from the event; its owner does so with the closing_ flag.
void LiveVoicePanelRoot::closeEvent(QCloseEvent* event)
{
    if (onUserClose) onUserClose();
    QWidget::closeEvent(event);
}

// Makes each widget and connection once, mostly without text. The texts, the changing icons and
// what is visible come from refresh, called at the very end when every widget it touches exists. A
// widget added here needs its translated text set there.
LiveVoicePanelView::LiveVoicePanelView(LiveVoiceController& controller, const L10n& l10n, QWidget* parent)
    : QWidget(parent), controller_(controller), l10n_(l10n)
{
    setObjectName(QStringLiteral("liveVoicePanelView"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("voiceSymbol"));
    symbol_->setFixedWidth(28);
    header->addWidget(symbol_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("voiceTitle"));
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    // At most two lines of the title.
    title_->setMaximumHeight(2 * QFontMetrics(titleFont).lineSpacing());
    titles->addWidget(title_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    spinner_ = spinner(this, 16);
    statusRow->addWidget(spinner_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("voiceStatus"));
    status_->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(status_, 1);
    titles->addLayout(statusRow);
    header->addLayout(titles, 1);
    showChat_ = symbolToolButton("bubble.left.and.text.bubble.right", this, "voiceShowChat");
    connect(showChat_, &QToolButton::clicked, this, [this] { controller_.showChat(); });
    header->addWidget(showChat_);
    column->addLayout(header);

    meter_ = new VoiceLevelMeter(l10n_, this);
    column->addWidget(meter_);

    toolRow_ = new QFrame(this);
    toolRow_->setObjectName(QStringLiteral("voiceToolRow"));
    toolRow_->setStyleSheet(QStringLiteral("#voiceToolRow { background: rgba(128, 128, 128, 40); border-radius: 8px; }"));
    auto* toolLayout = new QHBoxLayout(toolRow_);
    toolLayout->setContentsMargins(8, 8, 8, 8);
    toolLayout->setSpacing(8);
    // This spinner needs no member: it appears and disappears with the tool row that contains it.
    toolLayout->addWidget(spinner(toolRow_, 14));
    toolLabel_ = new QLabel(toolRow_);
    toolLabel_->setForegroundRole(QPalette::PlaceholderText);
    toolLayout->addWidget(toolLabel_, 1);
    column->addWidget(toolRow_);

    transcript_ = new QScrollArea(this);
    transcript_->setObjectName(QStringLiteral("voiceTranscript"));
    transcript_->setWidgetResizable(true);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setStyleSheet(QStringLiteral("#voiceTranscript { border: 1px solid palette(mid); border-radius: 10px; }"));
    auto* content = new QWidget(transcript_);
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->setSpacing(10);
    hint_ = new QLabel(content);
    hint_->setObjectName(QStringLiteral("voiceHint"));
    hint_->setWordWrap(true);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(hint_);
    userRow_ = new QWidget(content);
    auto* userLayout = new QHBoxLayout(userRow_);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->addStretch(1);
    userBubble_ = new QLabel(userRow_);
    userBubble_->setObjectName(QStringLiteral("voiceUserBubble"));
    userBubble_->setWordWrap(true);
    userBubble_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userBubble_->setContentsMargins(10, 7, 10, 7);
    userLayout->addWidget(userBubble_);
    lines->addWidget(userRow_);
    assistant_ = new QLabel(content);
    assistant_->setObjectName(QStringLiteral("voiceAssistantLine"));
    assistant_->setWordWrap(true);
    assistant_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(assistant_);
    // The stretch takes the spare height, so a short exchange stays at the top of the transcript.
    lines->addStretch(1);
    transcript_->setWidget(content);
    column->addWidget(transcript_, 1);
    // New words are laid out after the scroll that follows them: the end stays in view as the range
    // grows, until the person scrolls away from it.
    auto* bar = transcript_->verticalScrollBar();
    // If the range grows from 300 to 340 while following, the bar is moved to 340 at once. That
    // equals the maximum, so the handler below leaves followEnd_ set.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followEnd_) bar->setValue(maximum);
    });
    // Any position short of the maximum ends the following. Scrolling back down to the end does
    // not turn it on again; refresh does that when the words change.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value < bar->maximum()) followEnd_ = false;
    });

    // A note or the error line: its symbol at the leading edge, then the wrapping text.
    const auto labelRow = [this](QWidget* parent, const char* name, QLabel*& symbol, QLabel*& label) {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        symbol = new QLabel(row);
        symbol->setObjectName(QString::fromLatin1(name) + QStringLiteral("Symbol"));
        symbol->setAlignment(Qt::AlignTop);
        layout->addWidget(symbol, 0, Qt::AlignTop);
        label = new QLabel(row);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        layout->addWidget(label, 1);
        return row;
    };
    // The helper returns the whole row, which refresh shows or hides as one, and hands back symbol
    // and label through its reference parameters, because their pixmap and text are set
    // separately.
    microphonePromptRow_ = labelRow(this, "voiceMicrophonePrompt", microphonePromptSymbol_, microphonePrompt_);
    microphonePrompt_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(microphonePromptRow_);
    microphoneDenied_ = new QWidget(this);
    microphoneDenied_->setObjectName(QStringLiteral("voiceMicrophoneDenied"));
    auto* deniedLayout = new QVBoxLayout(microphoneDenied_);
    deniedLayout->setContentsMargins(0, 0, 0, 0);
    deniedLayout->setSpacing(6);
    deniedLayout->addWidget(labelRow(microphoneDenied_, "voiceMicrophoneDeniedTitle", deniedSymbol_, deniedTitle_));
    auto deniedFont = deniedTitle_->font();
    deniedFont.setWeight(QFont::DemiBold);
    deniedTitle_->setFont(deniedFont);
    deniedText_ = new QLabel(microphoneDenied_);
    deniedText_->setObjectName(QStringLiteral("voiceMicrophoneDeniedText"));
    deniedText_->setWordWrap(true);
    deniedText_->setForegroundRole(QPalette::PlaceholderText);
    deniedLayout->addWidget(deniedText_);
    microphoneSettings_ = new QPushButton(microphoneDenied_);
    microphoneSettings_->setObjectName(QStringLiteral("voiceMicrophoneSettings"));
    connect(microphoneSettings_, &QPushButton::clicked, this, [this] { controller_.openMicrophoneSettings(); });
    deniedLayout->addWidget(microphoneSettings_, 0, Qt::AlignLeading);
    column->addWidget(microphoneDenied_);

    errorRow_ = labelRow(this, "voiceError", errorSymbol_, errorLine_);
    Appearance::showInTone(errorLine_, Appearance::Tone::error);
    column->addWidget(errorRow_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    textChat_ = symbolToolButton("keyboard", this, "voiceTextChat");
    connect(textChat_, &QToolButton::clicked, this, [this] { controller_.stopAndShowChat(); });
    controls->addWidget(textChat_);
    controls->addStretch(1);
    mute_ = symbolToolButton("mic.fill", this, "voiceMute");
    // The shortcut belongs to the button, and refresh changes only the icon, tooltip and
    // accessible name. Giving the button a text would lose it: in Qt, setText replaces the
    // shortcut with the text's mnemonic, or clears it.
    mute_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    connect(mute_, &QToolButton::clicked, this, [this] {
        // There may be no session, for instance before a conversation has begun; the press then
        // does nothing.
        if (auto* session = controller_.session()) session->toggleMute();
    });
    controls->addWidget(mute_);
    // White on the red button: the theme's grey symbol would be lost on it.
    end_ = new QPushButton(tintedSymbolIcon("phone.down.fill", Qt::white), {}, this);
    end_->setObjectName(QStringLiteral("voiceEnd"));
    end_->setStyleSheet(QStringLiteral("QPushButton { background: #d70015; color: white; border-radius: 6px; padding: 6px 12px; }"));
    connect(end_, &QPushButton::clicked, this, [this] { controller_.stop(); });
    controls->addWidget(end_);
    start_ = new QPushButton(symbolIcon("waveform"), {}, this);
    start_->setObjectName(QStringLiteral("voiceStart"));
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, [this] { controller_.resume(); });
    controls->addWidget(start_);
    column->addLayout(controls);
    // Escape ends a running conversation; Return starts one again.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The visible button decides what the key may do, so Escape neither ends anything nor closes
    // the panel while the start button is showing. Going through click() keeps key and mouse on
    // the same path.
    connect(escape, &QShortcut::activated, this, [this] {
        if (end_->isVisible()) end_->click();
    });
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(enter, &QShortcut::activated, this, [this] {
        if (start_->isVisible() && start_->isEnabled()) start_->click();
    });

    symbolEffect_ = new QTimer(this);
    symbolEffect_->setObjectName(QStringLiteral("voiceSymbolEffect"));
    // One tick every 150 ms over six strengths gives a pulse of 0.9 s: from 1.0 down to 0.35 at
    // step 3, then back up through 0.55 and 0.8.
    symbolEffect_->setInterval(150);
    connect(symbolEffect_, &QTimer::timeout, this, [this] {
        effectStep_ = (effectStep_ + 1) % speakingStrengths.size();
        drawHeaderSymbol();
    });

    connect(&controller_, &LiveVoiceController::changed, this, &LiveVoicePanelView::refresh);
    // Every text is read again in the interface language of the moment.
    connect(&l10n_, &L10n::changed, this, &LiveVoicePanelView::refresh);
    // The speaking symbol stops or moves again as the desktop's switch for animations changes.
    connect(&ReducedMotion::shared(), &ReducedMotion::changed, this, &LiveVoicePanelView::refresh);
    // The header and level symbols are drawn in the palette's colours of the moment.
    Appearance::followPalette(this, [this] { refresh(); });
    refresh();
}

QString LiveVoicePanelView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Used for changed statuses and for new errors alike; both travel on the status label. The
// description is set before the event is sent, so a screen reader that asks the label in response
// finds the new text.
void LiveVoicePanelView::announce(const QString& text)
{
    // Qt 6.4 has no announcement event: an alert on a label that carries the text stands in.
    lastAnnouncement_ = text;
    status_->setAccessibleDescription(text);
    QAccessibleEvent event(status_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// This and the accessors below work the state out from the controller at each call instead of
// reading the widgets, so they hold even between two refreshes.
bool LiveVoicePanelView::isConnecting() const { return LiveVoicePanelState::of(controller_).isConnecting; }

QString LiveVoicePanelView::statusText() const { return text(LiveVoicePanelState::of(controller_).statusKey); }

std::optional<QString> LiveVoicePanelView::errorText() const
{
    const auto error = LiveVoicePanelState::of(controller_).errorText;
    return error ? std::optional(qt(*error)) : std::nullopt;
}

QString LiveVoicePanelView::toolLabel(const std::string& toolName) const { return text(LiveVoicePanelState::toolKey(toolName)); }

// Brings the whole panel in line with the controller. It takes one state snapshot and writes it to
// every widget, whatever the cause: a controller change, language, palette or reduced motion. It
// may run at any time and any number of times; the parts that must react only to a difference
// compare with the values shown last.
void LiveVoicePanelView::refresh()
{
    const auto state = LiveVoicePanelState::of(controller_);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The button draws its icon flush against the text: a space on the icon's side keeps them apart.
    const auto spaced = [rightToLeft](const QString& label) { return rightToLeft ? label + QLatin1Char(' ') : QLatin1Char(' ') + label; };
    end_->setText(spaced(text("NATIVE.VOICE.END")));
    end_->setAccessibleName(text("NATIVE.VOICE.END"));
    start_->setText(spaced(text("NATIVE.VOICE.START")));
    start_->setAccessibleName(text("NATIVE.VOICE.START"));
    deniedTitle_->setText(text("CHAT.MICROPHONE_PERMISSION_REQUIRED"));
    deniedText_->setText(text("NATIVE.VOICE.MIC_DENIED"));
    microphoneSettings_->setText(text("NATIVE.TRANSCRIPTION.MIC_SETTINGS"));
    textChat_->setToolTip(text("CHAT.SWITCH_TO_TEXT_CHAT_TOOLTIP"));
    textChat_->setAccessibleName(text("CHAT.SWITCH_TO_TEXT_CHAT"));
    const auto secondary = palette().color(QPalette::PlaceholderText);
    // Both values are kept in members because the effect timer redraws the symbol between
    // refreshes, without a state at hand.
    headerSymbol_ = state.headerSymbol;
    headerConnected_ = state.connected;
    // The symbol moves only while the assistant speaks in a live conversation, and never when the
    // desktop asks for less motion.
    const bool effect = state.connected && state.speaking && !ReducedMotion::shared().reduced();
    // The check for a running timer is needed: QTimer::start() restarts the interval, so refreshes
    // less than 150 ms apart, as with a changing level, would keep the symbol from ever moving.
    if (effect && !symbolEffect_->isActive()) symbolEffect_->start();
    if (!effect) {
        symbolEffect_->stop();
        // The next spoken answer then starts again at full strength instead of somewhere in the
        // middle of the pulse.
        effectStep_ = 0;
    }
    // Drawn after the timer has been started or stopped, because drawHeaderSymbol looks at the
    // timer to choose between a pulsing and a full colour.
    drawHeaderSymbol();
    // A Latin title in a right-to-left panel still starts at the right: the paragraph takes the
    // panel's direction, not that of its first letter.
    title_->setText((rightToLeft ? QStringLiteral("\u200F") : QString()) + qt(controller_.title()));
    spinner_->setVisible(state.isConnecting);
    const auto status = text(state.statusKey);
    status_->setText(status);
    showChat_->setToolTip(text("NATIVE.VOICE.SHOW_CHAT"));
    showChat_->setAccessibleName(showChat_->toolTip());

    meter_->setVisible(state.showMeter);
    const auto* session = controller_.session();
    // Without a session the meter is set to zero and does not keep the last level of the
    // conversation before.
    meter_->setLevel(session ? session->inputLevel() : 0, state.muted);

    toolRow_->setVisible(state.toolLabelKey.has_value());
    if (state.toolLabelKey) toolLabel_->setText(text(*state.toolLabelKey));

    hint_->setVisible(state.showHint);
    hint_->setText(text("NATIVE.VOICE.SPEAK_HINT"));
    // The user's bubble: the accent colour at 14 %, as the palette of the moment has it.
    auto bubble = palette().color(QPalette::Highlight);
    bubble.setAlphaF(0.14);
    // The fourth number is the alpha on a scale to 255, so 0.14 comes out at about 36. The sheet
    // is built anew each time because it holds fixed numbers and would not follow the palette.
    userBubble_->setStyleSheet(QStringLiteral("#voiceUserBubble { background: rgba(%1, %2, %3, %4); border-radius: 10px; }")
                                   .arg(bubble.red()).arg(bubble.green()).arg(bubble.blue()).arg(bubble.alpha()));
    userRow_->setVisible(!state.userTranscript.empty());
    userBubble_->setText(qt(state.userTranscript));
    userBubble_->setAccessibleName(text("NATIVE.VOICE.YOU") + QStringLiteral(": ") + qt(state.userTranscript));
    assistant_->setVisible(!state.assistantTranscript.empty());
    assistant_->setText(qt(state.assistantTranscript));
    assistant_->setAccessibleName(qt(controller_.title()) + QStringLiteral(": ") + qt(state.assistantTranscript));
    // Only a changed utterance or answer brings the end into view: a level or status change leaves
    // where the person scrolled to alone.
    if (state.userTranscript != shownUserTranscript_ || state.assistantTranscript != shownAssistantTranscript_) {
        shownUserTranscript_ = state.userTranscript;
        shownAssistantTranscript_ = state.assistantTranscript;
        // Two steps keep the end in view. This flag makes the rangeChanged handler follow whenever
        // the layout grows the range, and the zero timer below scrolls once control is back in the
        // event loop, which also covers new words that leave the range as it was.
        followEnd_ = true;
        // The transcript as context drops the callback if it is destroyed first, and the guarded
        // pointer covers the bar itself.
        QTimer::singleShot(0, transcript_, [bar = QPointer<QScrollBar>(transcript_->verticalScrollBar())] {
            if (bar) bar->setValue(bar->maximum());
        });
    }

    // The note and error symbols take the height of a status line, so they grow with the desktop's
    // font.
    const int noteSize = QFontMetrics(status_->font()).height();
    // Prompt and refusal are two values of one state field, so at most one of the two notes is
    // visible.
    microphonePromptRow_->setVisible(state.microphoneNote == LiveVoicePanelState::MicrophoneNote::prompt);
    microphonePrompt_->setText(text("NATIVE.VOICE.MIC_PROMPT"));
    microphonePromptSymbol_->setPixmap(symbolPixmap("mic.badge.plus", noteSize, secondary, devicePixelRatioF()));
    microphoneDenied_->setVisible(state.microphoneNote == LiveVoicePanelState::MicrophoneNote::denied);
    deniedSymbol_->setPixmap(symbolPixmap("mic.slash.fill", noteSize, palette().color(QPalette::WindowText), devicePixelRatioF()));

    errorRow_->setVisible(state.errorText.has_value());
    if (state.errorText) errorLine_->setText(qt(*state.errorText));
    // The colour is read from the error label's own palette, so the symbol matches the tone given
    // to the text in the constructor.
    errorSymbol_->setPixmap(symbolPixmap("exclamationmark.triangle.fill", noteSize, errorLine_->palette().color(QPalette::WindowText),
                                         devicePixelRatioF()));

    mute_->setVisible(state.showMute);
    mute_->setIcon(symbolIcon(state.muted ? "mic.slash.fill" : "mic.fill"));
    mute_->setToolTip(text(state.muted ? "NATIVE.VOICE.UNMUTE" : "NATIVE.VOICE.MUTE"));
    mute_->setAccessibleName(mute_->toolTip());
    // End and start hang on the same field and are never both shown. The Escape and Return
    // shortcuts rely on this, as each acts only on its visible button.
    end_->setVisible(state.mainButton == LiveVoicePanelState::MainButton::end);
    start_->setVisible(state.mainButton == LiveVoicePanelState::MainButton::start);
    start_->setEnabled(state.startEnabled);

    // A changed status is announced, and a new error; neither for the first value shown.
    const auto error = state.errorText ? std::optional(qt(*state.errorText)) : std::nullopt;
    // The comparison is between translated texts: a refresh with the same status is silent, while
    // a change of language announces the status once more in the new words.
    if (!firstRefresh_) {
        if (status != shownStatus_) announce(status);
        // An error that goes away is not announced. If the same one returns after a refresh
        // without it, it counts as new, because shownError_ was empty in between. When status and
        // error change together, the error is spoken second.
        if (error && error != shownError_) announce(*error);
    }
    // Stored on the first refresh as well, which gives the next one something to compare with.
    shownStatus_ = status;
    shownError_ = error;
    firstRefresh_ = false;
}

// Called by refresh and by the effect timer. It depends only on stored fields and the palette, so
// a tick repaints this one symbol and not the panel.
void LiveVoicePanelView::drawHeaderSymbol()
{
    auto colour = headerConnected_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    // The strength is applied as opacity and only while the timer runs. The timer's modulo keeps
    // the index within the table.
    if (symbolEffect_->isActive()) colour.setAlphaF(speakingStrengths[effectStep_]);
    symbol_->setPixmap(symbolPixmap(headerSymbol_, 26, colour, devicePixelRatioF()));
}

// Makes no window yet; show() builds one when it is first needed and again after each close.
LiveVoicePanelController::LiveVoicePanelController(LiveVoiceController& controller, const L10n& l10n, QWidget* mainWindow,
                                                   std::shared_ptr<DesktopCore::UserDefaults> defaults)
    : controller_(controller), l10n_(l10n), mainWindow_(mainWindow), defaults_(std::move(defaults))
{
}

// The flag is set first, so a close callback during the deletion returns at once and does not stop
// the conversation. The panel has no parent widget and must be deleted here; with none open the
// pointer is null and delete does nothing.
LiveVoicePanelController::~LiveVoicePanelController()
{
    closing_ = true;
    delete panel_.data();
}

// At most one panel is held at a time. An existing one is brought forward where it stands;
// otherwise a new one is made, placed and shown.
void LiveVoicePanelController::show()
{
    if (panel_) {
        panel_->show();
        panel_->raise();
        return;
    }
    auto* panel = new LiveVoicePanelRoot(controller_, l10n_);
    // The window deletes itself once closed, so both ways of closing also have to clear panel_.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->onUserClose = [this] {
        // A close started by close() or the destructor is not the person's doing, and the
        // conversation goes on.
        if (closing_) return;
        // Cleared before stop(), so that should stopping lead back into close(), it finds no panel
        // and returns.
        panel_ = nullptr;
        controller_.stop();
    };
    panel_ = panel;
    const bool saved = defaults_ && WindowFrameAutosave::frame(defaults_->value(WindowFrameAutosave::key("LiveVoicePanel")));
    // A default position is worked out only when no stored frame can be read; a remembered place
    // is not overruled here.
    if (!saved && mainWindow_) {
        // Inside the main window's top corner: trailing for left-to-right languages, leading otherwise.
        const auto frame = mainWindow_->window()->frameGeometry();
        const bool rightToLeft = TranslationLanguage::isRightToLeft(l10n_.language()->value());
        // QRect::right() is left plus width minus one, hence the added 1. With a main window at
        // left 100 and 1000 wide, right() is 1099 and x is 1076 minus the panel's width, which
        // leaves a 24 pixel gap at the right edge. In a right-to-left language x is 124.
        const int x = rightToLeft ? frame.left() + 24 : frame.right() + 1 - LiveVoicePanelRoot::defaultSize.width() - 24;
        panel->move(x, frame.top() + 72);
    }
    if (defaults_) new WindowFrameAutosave(panel, "LiveVoicePanel", defaults_);
    panel->show();
    panel->raise();
}

// Takes the panel away and leaves the conversation running. Calling it with no panel, or again
// during a close, does nothing.
void LiveVoicePanelController::close()
{
    if (!panel_ || closing_) return;
    // QWidget::close() delivers the close event before it returns, so the flag has to be up around
    // the call for the callback to see it.
    closing_ = true;
    panel_->close();
    // The callback returned early and left the pointer as it was, and the widget is deleted only
    // later. Without this line a show() straight afterwards would bring back a window about to
    // disappear.
    panel_ = nullptr;
    // Lowered again so that the person's own close of the next panel stops the conversation as
    // usual.
    closing_ = false;
}

} // namespace Korvane
