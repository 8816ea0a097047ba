// How a waiting command's approval card shows what will run and sends the decision.

#include "Korvane/Review/CommandApprovalCard.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

namespace Korvane {

using DesktopAgent::CommandRemember;
using DesktopAgent::DesktopCommand;

namespace {

// Builds the whole card in the constructor from one command: header, what will run, warnings and
// notices, then the buttons. The decision buttons end in send, which passes the command, the yes
// or no and what to remember to decide_. Localised wording is set by closures that translated runs
// once and keeps in texts_, so a language change can run them again. Return reaches the primary
// button through window-wide shortcuts, which followFocus switches off during text input and
// runAmbiguousReturn settles when several cards claim the key.
QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

// Plain text format matters because commands, paths and purposes come through here: "<b>x</b>"
// must show its tags and not turn bold.
QLabel* label(const QString& content, QWidget* parent, bool secondary = false)
{
    auto* made = new QLabel(content, parent);
    made->setWordWrap(true);
    made->setTextFormat(Qt::PlainText);
    if (secondary) made->setForegroundRole(QPalette::PlaceholderText);
    return made;
}

// The lines under the header are in the callout size; the chip line and the trust notice in the caption size.
QLabel* callout(QLabel* made)
{
    made->setFont(calloutFont(made->font()));
    return made;
}

QLabel* caption(QLabel* made)
{
    made->setFont(captionFont(made->font()));
    return made;
}

// A warning: its symbol and its text, both in red. Returns the label of its text.
QLabel* addWarningLine(QVBoxLayout* layout, std::string_view symbol, QWidget* parent)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* mark = new QLabel(parent);
    mark->setObjectName(QStringLiteral("warningSymbol"));
    mark->setPixmap(symbolPixmap(symbol, 14, Appearance::tone(Appearance::Tone::error, parent->palette()), parent->devicePixelRatioF()));
    mark->setAlignment(Qt::AlignTop);
    // The text label starts empty: the caller words it through translated, so a warning follows
    // the language too.
    auto* words = callout(label(QString(), parent));
    words->setObjectName(QStringLiteral("warning"));
    Appearance::showInTone(words, Appearance::Tone::error);
    line->addWidget(mark);
    line->addWidget(words, 1);
    layout->addLayout(line);
    return words;
}

std::string hostOf(const std::string& command)
{
    const QUrl url(QString::fromStdString(command), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return command;
    return url.host().toStdString();
}

} // namespace

std::string_view CommandApprovalCard::symbol(const DesktopCommand& command)
{
    // The server flag counts only for a command that is not builtin, and an unset flag gives the
    // terminal symbol.
    if (!command.builtin) return command.server == true ? "server.rack" : "terminal";
    // With no default label, compiler warnings can point out an enumerator that is added without a
    // symbol.
    switch (*command.builtin) {
    case DesktopCommand::Builtin::git: return "point.3.connected.trianglepath.dotted";
    case DesktopCommand::Builtin::staticServer: return "globe";
    case DesktopCommand::Builtin::browserView: return "eye";
    case DesktopCommand::Builtin::fileMove: return "arrow.right.doc.on.clipboard";
    case DesktopCommand::Builtin::fileWrite: return "exclamationmark.shield";
    }
    return "terminal";
}

std::string commandDisplayText(std::string_view command)
{
    const QString text = QString::fromUtf8(command.data(), static_cast<qsizetype>(command.size()));
    std::string shown;
    // Going by whole code points keeps a character outside the basic plane in one piece, where
    // QChar steps would split it into two surrogates.
    for (const char32_t scalar : text.toUcs4()) {
        if ((scalar >= 32 || scalar == 10) && !(scalar >= 127 && scalar <= 159)) {
            shown += QString::fromUcs4(&scalar, 1).toStdString();
        } else {
            // The largest value escaped is 159, so four hex digits are enough: backslash, u, four
            // digits and the closing null take 7 of the 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(scalar));
            shown += escaped;
        }
    }
    return shown;
}

CommandApprovalCard::CommandApprovalCard(DesktopCommand command, Decide decide,
                                         std::function<void(const std::string&)> openPanel, QWidget* parent)
    : QFrame(parent), command_(std::move(command)), decide_(std::move(decide))
{
    setObjectName("commandApprovalCard");
    // The selector goes by the object name set above, which keeps the border off the child labels,
    // as QLabel is a QFrame too.
    setStyleSheet("#commandApprovalCard { border: 1px solid rgba(255, 149, 0, 153); border-radius: 12px; "
                  "background: palette(window); }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    // Reads go through the member, because the command parameter has already been moved from.
    const auto& c = command_;
    const bool shell = !c.builtin;

    // Header: icon, title and the chip line.
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    // The closure below keeps this view for later language changes, so it may point only to text
    // that lasts, as these literals do.
    std::string_view titleKey = "LOCAL_COMMANDS.STATUS.approval";
    if (c.builtin == DesktopCommand::Builtin::fileMove) titleKey = "LOCAL_COMMANDS.MOVE_TITLE";
    if (c.builtin == DesktopCommand::Builtin::fileWrite) titleKey = "LOCAL_COMMANDS.WRITE_TITLE";
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("commandSymbol"));
    // A pixmap does not tell which symbol it shows, so the name is kept beside it as a property.
    iconLabel->setProperty("symbol", QString::fromUtf8(symbol(c).data(), static_cast<qsizetype>(symbol(c).size())));
    // The header's symbol is in the accent colour.
    iconLabel->setPixmap(symbolPixmap(symbol(c), 22, palette().color(QPalette::Highlight), devicePixelRatioF()));
    header->addWidget(iconLabel);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = label(QString(), this);
    translated([this, titleKey] { title_->setText(text(titleKey)); });
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    chips_ = caption(label(QString(), this, true));
    // A builtin gets its own chip in place of a sandbox state. For a shell command an unset flag
    // reads as off: sandboxed unset with network true gives SANDBOX_OFF and NETWORK_ON.
    const auto firstKey = !shell                ? "DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN"
                          : c.sandboxed == true ? "DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_ON"
                                                : "DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF";
    const auto secondKey =
        c.network == true ? "DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_ON" : "DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF";
    translated([this, firstKey, secondKey] {
        chips_->setText(text(firstKey) + QStringLiteral(" \u00b7 ") + text(secondKey));
    });
    titles->addWidget(title_);
    titles->addWidget(chips_);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    const std::string host = hostOf(c.command);
    // A line of text in the callout size, worded anew in each language.
    const auto calloutLine = [this, layout](std::string key, TranslationParameters parameters = {},
                                            bool secondary = false) {
        auto* line = callout(label(QString(), this, secondary));
        // The closure owns its key and parameters, since it runs again long after this constructor
        // has returned.
        translated(
            [line, key = std::move(key), parameters = std::move(parameters)] { line->setText(text(key, parameters)); });
        layout->addWidget(line);
    };
    if (c.builtin == DesktopCommand::Builtin::browserView)
        calloutLine("LOCAL_COMMANDS.ACCESS_BROWSER_VIEW", {{"host", host}});
    if (c.builtin == DesktopCommand::Builtin::git) calloutLine("LOCAL_COMMANDS.ACCESS_GIT");
    if (c.offlineNetworkWarning == true) {
        auto* warning = addWarningLine(layout, "exclamationmark.triangle.fill", this);
        translated([warning] { warning->setText(text("OFFLINE_MODE.COMMAND_NETWORK_WARNING")); });
    }
    // A list of moves takes the place of the command text, and commandText_ is then not created.
    // An empty list counts as none and falls through to the command text.
    if (c.fileMoves && !c.fileMoves->empty()) {
        calloutLine("LOCAL_COMMANDS.MOVE_HINT", {}, true);
        for (const auto& move : *c.fileMoves) {
            auto* line = label(QString::fromStdString(move.source + " \u2192 " + move.target), this);
            line->setFont(monospacedFont(calloutFont(line->font())));
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(line);
        }
    } else {
        // At most 8 lines of the command are shown, counting the lines a long one wraps into.
        QString shown = QString::fromStdString(commandDisplayText(c.command));
        const auto lines = shown.split('\n');
        if (lines.size() > 8) shown = lines.mid(0, 8).join('\n');
        commandText_ = label(shown, this);
        commandText_->setFont(monospacedFont(calloutFont(commandText_->font())));
        commandText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        commandText_->setContentsMargins(8, 8, 8, 8);
        commandText_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // The 16 is the top and bottom margin of 8 each. With a line spacing of 18 the limit is 8
        // * 18 + 16 = 160 pixels, which also bounds a single long line that wraps.
        commandText_->setMaximumHeight(8 * QFontMetrics(commandText_->font()).lineSpacing() + 16);
        paintCommandBox();
        layout->addWidget(commandText_);
    }
    // The notice is the last part of a localisation key: "x" looks up LOCAL_COMMANDS.NOTICE.x. The
    // host goes along with each one, so a wording may name it.
    for (const auto& notice : c.notices.value_or(std::vector<std::string>{})) {
        auto* warning = addWarningLine(layout, "exclamationmark.triangle", this);
        translated([warning, key = "LOCAL_COMMANDS.NOTICE." + notice, host] {
            warning->setText(text(key, {{"host", host}}));
        });
    }
    if (c.details && !c.details->empty()) {
        auto* toggle = new QToolButton(this);
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        translated([toggle, count = std::to_string(c.details->size())] {
            toggle->setText(text("LOCAL_COMMANDS.FILES_TO_SEND", {{"count", count}}));
        });
        toggle->setFont(calloutFont(toggle->font()));
        layout->addWidget(toggle);
        QStringList lines;
        for (const auto& detail : *c.details)
            lines << QString::fromStdString(detail);
        auto* list = label(lines.join('\n'), this);
        list->setFont(monospacedFont(captionFont(list->font())));
        list->hide();
        layout->addWidget(list);
        // The button starts unchecked, matching the hidden list and the right arrow; from here on
        // its toggled signal keeps the two in step.
        connect(toggle, &QToolButton::toggled, list, [toggle, list](bool open) {
            list->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
    }
    // The purpose comes with the command and has no key, so it is set directly and stays the same
    // in each language.
    if (c.purpose && !c.purpose->empty()) layout->addWidget(callout(label(QString::fromStdString(*c.purpose), this, true)));
    if (c.trustOffer) {
        // An offer explains itself here in every state, but only the available one also gets the
        // trust button further down.
        const auto key = *c.trustOffer == DesktopCommand::TrustOffer::available     ? "DESKTOP_COMMAND_SAFETY.TRUST_PROJECT_HINT"
                         : *c.trustOffer == DesktopCommand::TrustOffer::adminDisabled ? "DESKTOP_COMMAND_SAFETY.AUTO_BLOCKED_NOW"
                                                                                      : "DESKTOP_COMMAND_SAFETY.AUTO_BLOCKED_DEVICE";
        auto* notice = caption(label(QString(), this, true));
        translated([notice, key] { notice->setText(text(key)); });
        layout->addWidget(notice);
    }

    // Buttons: panel link, flexible space, deny, always-allow, trust, sandbox-auto, primary.
    auto* buttons = new QHBoxLayout();
    auto* panel = new QPushButton(this);
    translated([panel] { panel->setText(text("LOCAL_COMMANDS.PANEL_TITLE")); });
    panel->setObjectName(QStringLiteral("commandPanelLink"));
    // A link: the link colour without a button's face.
    panel->setFlat(true);
    panel->setCursor(Qt::PointingHandCursor);
    panel->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 2px; }"));
    // Opening the panel decides nothing: this calls openPanel and not send. The chat id is copied
    // into the closure, and an empty callback is ignored.
    connect(panel, &QPushButton::clicked, this, [openPanel = std::move(openPanel), chatId = c.chatId] {
        if (openPanel) openPanel(chatId);
    });
    buttons->addWidget(panel);
    buttons->addStretch(1);
    deny_ = new QPushButton(this);
    translated([this] { deny_->setText(text("LOCAL_COMMANDS.DENY")); });
    // A refusal carries nothing to remember; the lasting choices below all approve.
    connect(deny_, &QPushButton::clicked, this, [this] { send(false, std::nullopt); });
    buttons->addWidget(deny_);
    if (c.ruleOptions && !c.ruleOptions->empty()) {
        always_ = new QToolButton(this);
        translated([this] { always_->setText(text("DESKTOP_COMMAND_SAFETY.ALWAYS_ALLOW")); });
        // A press opens the menu at once and the button has no action of its own, so approval
        // takes a choice from the menu.
        always_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(always_);
        for (const auto& option : *c.ruleOptions) {
            std::string tokens;
            // Tokens are joined by single spaces for display: "git" and "status" read "git
            // status".
            for (const auto& token : option.tokens)
                tokens += (tokens.empty() ? "" : " ") + token;
            const bool exact = option.kind == DesktopAgent::CommandRuleKind::exact;
            auto* action = menu->addAction(QString());
            translated([action, exact, tokens = QString::fromStdString(tokens)] {
                action->setText(
                    text(exact ? "DESKTOP_COMMAND_SAFETY.ALWAYS_exact" : "DESKTOP_COMMAND_SAFETY.ALWAYS_prefix") +
                    ": " + tokens);
            });
            // The decision names just the kind of rule; its tokens travel in the command's
            // ruleOptions, which decide_ receives with it.
            connect(action, &QAction::triggered, this, [this, exact] {
                send(true, exact ? CommandRemember::exact : CommandRemember::prefix);
            });
        }
        always_->setMenu(menu);
        buttons->addWidget(always_);
    }
    if (c.trustOffer == DesktopCommand::TrustOffer::available) {
        trust_ = new QPushButton(this);
        translated([this] { trust_->setText(text("DESKTOP_COMMAND_SAFETY.TRUST_PROJECT")); });
        // One click does both: it approves the waiting command and asks for the project to be
        // trusted.
        connect(trust_, &QPushButton::clicked, this, [this] { send(true, CommandRemember::trustProject); });
        buttons->addWidget(trust_);
    }
    if (c.offerSandboxAuto == true) {
        sandboxAuto_ = new QPushButton(this);
        translated([this] { sandboxAuto_->setText(text("DESKTOP_COMMAND_SAFETY.ALWAYS_SANDBOX_AUTO")); });
        connect(sandboxAuto_, &QPushButton::clicked, this, [this] { send(true, CommandRemember::sandboxAuto); });
        buttons->addWidget(sandboxAuto_);
    }
    // Git, the static server and plain shell commands share the last wording, RUN.
    const auto primaryKey = c.builtin == DesktopCommand::Builtin::browserView ? "LOCAL_COMMANDS.ALLOW_VIEW"
                            : c.builtin == DesktopCommand::Builtin::fileWrite ? "LOCAL_COMMANDS.ALLOW_WRITE"
                            : c.builtin == DesktopCommand::Builtin::fileMove  ? "LOCAL_COMMANDS.ALLOW_MOVE"
                                                                              : "LOCAL_COMMANDS.RUN";
    primary_ = new QPushButton(this);
    translated([this, primaryKey] { primary_->setText(text(primaryKey)); });
    makeProminent(primary_);
    // Qt gives a default button its Return handling only inside a dialog; elsewhere the shortcuts
    // below do that work.
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, [this] { send(true, std::nullopt); });
    buttons->addWidget(primary_);
    layout->addLayout(buttons);
    // The card outlives a change of the interface language (its host keeps it while its command is
    // unchanged), so every text of it follows the new one.
    connect(&L10n::shared(), &L10n::changed, this, [this] {
        // Rewording in place keeps the widgets, so an opened details list stays open.
        for (const auto& apply : texts_)
            apply();
    });

    // Return anywhere in the window runs the primary action, except while it is typing into a
    // text field (the composer sends with it).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt tells the main Return key from the keypad's Enter, hence two shortcuts for each card.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Going through click means that a disabled primary button ignores the key as it ignores
        // the mouse.
        connect(shortcut, &QShortcut::activated, primary_, &QPushButton::click);
        // With several cards in the window every card holds the same keys and Qt fires none of them but
        // one ambiguous event. Return then runs the card holding the focus; else, when every card shown is
        // the same command (the chat's card beside the commands panel's), that command; two different
        // waiting commands and no focus in either: nothing, for a command the user did not pick must not run.
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [this] { runAmbiguousReturn(); });
        // Tied to the shortcut itself: focus moves while the card is being torn down too.
        connect(qApp, &QApplication::focusChanged, shortcut, [shortcut] { followFocus(*shortcut); });
        // focusChanged reports later moves only, so the focus at creation has to be read once
        // here.
        followFocus(*shortcut);
    }
}

// Whichever card gets the ambiguous event, the choice is made over the visible cards of the
// window, so the card clicked need not be this one. One click at most is made, so two cards for
// the same command send one decision.
void CommandApprovalCard::runAmbiguousReturn()
{
    std::vector<CommandApprovalCard*> shown;
    for (auto* card : window()->findChildren<CommandApprovalCard*>())
        if (card->isVisible()) shown.push_back(card);
    const QWidget* focus = QApplication::focusWidget();
    for (auto* card : shown)
        if (focus && card->isAncestorOf(focus)) {
            card->primary_->click();
            return;
        }
    // Guards the front() calls below, which need at least one card.
    if (shown.empty()) return;
    for (const auto* card : shown)
        if (card->command_.id != shown.front()->command_.id) return;
    shown.front()->primary_->click();
}

// Text fields enable input methods, and that attribute is the test for typing. With a line edit
// focused the shortcut is off and the key reaches the field; with no focus, or a button focused,
// it is on.
void CommandApprovalCard::followFocus(QShortcut& shortcut)
{
    const QWidget* focus = QApplication::focusWidget();
    shortcut.setEnabled(!(focus && focus->testAttribute(Qt::WA_InputMethodEnabled)));
}

void CommandApprovalCard::paintCommandBox()
{
    // A card that lists file moves has no command box to paint.
    if (!commandText_) return;
    // The text background shows at 70 %, so the card's own colour shines through a little.
    const QColor base = palette().color(QPalette::Base);
    commandText_->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 178); border-radius: 6px;")
                                    .arg(base.red())
                                    .arg(base.green())
                                    .arg(base.blue()));
}

void CommandApprovalCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The style sheet holds the colour as fixed numbers, so without this the box would keep the
    // old background after a theme change.
    if (event->type() == QEvent::PaletteChange) paintCommandBox();
}

// Call this for each localised text, after its widget exists, as the closure runs at once. The
// closures hold bare pointers, so those widgets must live as long as the card. Running comes
// before the move, which may leave apply empty.
void CommandApprovalCard::translated(std::function<void()> apply)
{
    apply();
    texts_.push_back(std::move(apply));
}

// The single way out for a decision. Without a remember value it concerns this command alone; an
// empty decide_ makes the buttons do nothing.
void CommandApprovalCard::send(bool approved, std::optional<CommandRemember> remember)
{
    if (decide_) decide_(command_, approved, remember);
}

} // namespace Korvane
