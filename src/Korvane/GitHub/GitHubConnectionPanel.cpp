// How the GitHub settings section is laid out for each state of the connection.

#include "Korvane/GitHub/GitHubConnectionPanel.h"

#include "Korvane/GitHub/GitHubConnectionModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// "ABCD-1234" read out as "A B C D - 1 2 3 4".
QString spelled(const QString& code)
{
    // The separator goes between characters only, so an empty code gives an empty string. refresh
    // relies on that to clear the label's accessible name when no sign-in waits.
    QStringList characters;
    for (const auto character : code) characters << QString(character);
    return characters.join(QLatin1Char(' '));
}

} // namespace

// Builds the widgets for all states once; refresh then only shows, hides, rewords and enables
// them. The model and the translator are held by reference, so both must outlive the panel. A null
// l10n falls back to the shared translator.
GitHubConnectionPanel::GitHubConnectionPanel(GitHubConnectionModel& model, QWidget* parent, const L10n* l10n)
    : QWidget(parent), model_(model), l10n_(l10n ? *l10n : L10n::shared()), status_(new QLabel(this)), connectedRow_(new QWidget(this)), connected_(new QLabel(this)), errorRow_(new QWidget(this)), error_(new QLabel(this)),
      code_(new QLabel(this)), waiting_(new QWidget(this)), footer_(new QLabel(this)), connect_(new QPushButton(this)),
      cancel_(new QPushButton(this)), copy_(new QPushButton(this)), open_(new QPushButton(this)), disconnect_(new QPushButton(this))
{
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    status_->setObjectName(QStringLiteral("githubStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    connected_->setObjectName(QStringLiteral("githubConnected"));
    Appearance::showInTone(connected_, Appearance::Tone::success);
    auto* connectedRow = new QHBoxLayout(connectedRow_);
    connectedRow->setContentsMargins(0, 0, 0, 0);
    // The symbols take their row's colour.
    auto* connectedIcon = new QLabel(connectedRow_);
    connectedIcon->setObjectName(QStringLiteral("githubConnectedSymbol"));
    Appearance::showInTone(connectedIcon, Appearance::Tone::success);
    showSymbol(connectedIcon, "checkmark.circle.fill", 16, QPalette::WindowText);
    // The initialiser list made this label a child of the panel. Inside the row, it shows and
    // hides together with its symbol through one setVisible call in refresh.
    connected_->setParent(connectedRow_);
    connectedRow->addWidget(connectedIcon);
    connectedRow->addWidget(connected_, 1);
    layout->addWidget(connectedRow_);
    error_->setObjectName(QStringLiteral("githubError"));
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    auto* errorRow = new QHBoxLayout(errorRow_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    auto* errorIcon = new QLabel(errorRow_);
    errorIcon->setObjectName(QStringLiteral("githubErrorSymbol"));
    Appearance::showInTone(errorIcon, Appearance::Tone::error);
    showSymbol(errorIcon, "exclamationmark.triangle", 16, QPalette::WindowText);
    error_->setParent(errorRow_);
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(error_, 1);
    layout->addWidget(errorRow_);

    // The code reads left to right in every language, large and evenly spaced.
    code_->setObjectName(QStringLiteral("githubCode"));
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setAlignment(Qt::AlignCenter);
    code_->setLayoutDirection(Qt::LeftToRight);
    auto font = monospacedFont();
    // Scaled from the application's default font, not from the monospaced one: a default of 10
    // points gives a code of 18 points.
    font.setPointSizeF(QFont().pointSizeF() * 1.8);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    code_->setFont(font);
    layout->addWidget(code_);

    auto* buttons = new QHBoxLayout;
    cancel_->setText(text("DESKTOP_GITHUB.CANCEL"));
    open_->setText(text("DESKTOP_GITHUB.OPEN_GITHUB"));
    open_->setIcon(symbolIcon("arrow.up.forward.app"));
    connect_->setText(text("DESKTOP_GITHUB.CONNECT"));
    connect_->setIcon(symbolIcon("link"));
    disconnect_->setText(text("DESKTOP_GITHUB.DISCONNECT"));
    disconnect_->setIcon(symbolIcon("xmark.circle"));
    buttons->addWidget(cancel_);
    // The stretch keeps Cancel at the leading edge and pushes the others to the trailing edge.
    // Hidden buttons take no room in the layout, so those a state shows close up without gaps.
    // copy_ gets its text and icon in refresh, because they depend on whether the code was copied.
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(open_);
    buttons->addWidget(connect_);
    buttons->addWidget(disconnect_);
    layout->addLayout(buttons);

    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    auto* spinner = new QProgressBar(waiting_);
    // An empty range turns the bar into a busy indicator that runs without a percentage, as there
    // is no progress to measure while the user enters the code.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    auto* waitingText = new QLabel(text("DESKTOP_GITHUB.WAITING"), waiting_);
    waitingText->setForegroundRole(QPalette::PlaceholderText);
    waitingRow->addWidget(spinner);
    waitingRow->addWidget(waitingText, 1);
    waiting_->setAccessibleName(waitingText->text());
    layout->addWidget(waiting_);

    // The section's footer: secondary, in the callout size.
    footer_->setObjectName(QStringLiteral("githubFooter"));
    footer_->setWordWrap(true);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer_->setFont(calloutFont(footer_->font()));
    footer_->setText(text("DESKTOP_GITHUB.REVOKE_HINT"));
    layout->addWidget(footer_);

    // These buttons only pass the request to the model. The panel does not change itself on a
    // click; it follows when the model emits stateChanged.
    QObject::connect(connect_, &QPushButton::clicked, &model_, &GitHubConnectionModel::connect);
    QObject::connect(cancel_, &QPushButton::clicked, &model_, &GitHubConnectionModel::cancelFlow);
    QObject::connect(disconnect_, &QPushButton::clicked, &model_, &GitHubConnectionModel::disconnect);
    // The code is read from the model at the click, not captured here, because the button is built
    // once while each sign-in brings its own code. If the state is no longer pending, the click
    // does nothing.
    QObject::connect(copy_, &QPushButton::clicked, this, [this] {
        if (const auto* pending = model_.state().as<ToolsGit::GitHubAuthState::Pending>())
            copyCode(QString::fromStdString(pending->userCode));
    });
    QObject::connect(open_, &QPushButton::clicked, this, [this] {
        if (const auto* pending = model_.state().as<ToolsGit::GitHubAuthState::Pending>())
            openVerificationPage(QString::fromStdString(pending->verificationURI));
    });
    // A default button takes Return only inside a dialog, and the settings window is not one: Return and
    // Enter press whichever of Connect and Open the state shows, while this section is on screen.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // With the window context the keys work wherever the focus is in the window, not just
        // inside this section.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            // Connect shows only when disconnected and Open only while pending, so at most one
            // qualifies and their order does not matter. When connected, not configured or busy
            // with a connect, the key presses neither. Returning after the click also matters:
            // going on could press Open as well, if the click had already brought up the pending
            // state.
            for (auto* button : {connect_, open_})
                if (button->isVisibleTo(this) && button->isEnabled()) return button->click();
        });
    }
    QObject::connect(&model_, &GitHubConnectionModel::stateChanged, this, &GitHubConnectionPanel::refresh);
    // The signal reports later changes only, so the first layout is drawn by hand. It has to come
    // last, since refresh touches widgets set up throughout the constructor.
    refresh();
}

// The mark is kept in the model and not on the button, because refresh rewrites the button's text
// and icon on each state change and would lose it.
void GitHubConnectionPanel::copyCode(const QString& code)
{
    QGuiApplication::clipboard()->setText(code);
    model_.markCopied();
}

// Leaves the connection state alone: the code and the waiting row stay on screen until the model
// reports another state.
void GitHubConnectionPanel::openVerificationPage(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address));
}

// Derives the whole section from the model's current state and remembers nothing of the previous
// one, so it can run at any time and repeating it changes nothing.
void GitHubConnectionPanel::refresh()
{
    using ToolsGit::GitHubAuthState;
    const auto text = [this](std::string_view key, const TranslationParameters& parameters = {}) {
        return QString::fromStdString(l10n_.text(key, parameters));
    };
    const auto& state = model_.state();
    const auto* connected = state.as<GitHubAuthState::Connected>();
    const auto* pending = state.as<GitHubAuthState::Pending>();
    const bool notConfigured = state.as<GitHubAuthState::NotConfigured>() != nullptr;
    // Found by elimination: a state that is none of the other three lands here and offers Connect,
    // including a kind added to GitHubAuthState later.
    const bool disconnected = !connected && !pending && !notConfigured;

    status_->setForegroundRole(notConfigured ? QPalette::PlaceholderText : QPalette::WindowText);
    status_->setVisible(!connected);
    // Emptied when not connected, so that the hidden label does not keep the login of an earlier
    // account.
    connected_->setText(connected ? text("DESKTOP_GITHUB.CONNECTED_AS", {{"login", connected->login}}) : QString());
    connectedRow_->setVisible(connected != nullptr);
    if (pending) {
        status_->setText(text("DESKTOP_GITHUB.ENTER_CODE"));
    } else if (notConfigured) {
        status_->setText(text("DESKTOP_GITHUB.NOT_CONFIGURED"));
    } else {
        // Also reached when connected, where the text does not matter because the label is hidden.
        status_->setText(text("DESKTOP_GITHUB.DESCRIPTION"));
    }
    const auto errorKey = model_.errorKey();
    error_->setText(errorKey.isEmpty() ? QString() : QString::fromStdString(l10n_.text(errorKey.toStdString())));
    // An error shows only beside the Connect button. A key the model still holds in another state,
    // such as pending, stays out of sight.
    errorRow_->setVisible(disconnected && !errorKey.isEmpty());

    const auto code = pending ? QString::fromStdString(pending->userCode) : QString();
    code_->setText(code);
    code_->setAccessibleName(spelled(code));
    code_->setVisible(pending != nullptr);
    waiting_->setVisible(pending != nullptr);
    cancel_->setVisible(pending != nullptr);
    copy_->setVisible(pending != nullptr);
    open_->setVisible(pending != nullptr);
    // Set in every state, even while the button is hidden, so the wording already fits when a code
    // appears.
    copy_->setText(text(model_.copied() ? "DESKTOP_GITHUB.CODE_COPIED" : "DESKTOP_GITHUB.COPY_CODE"));
    copy_->setIcon(symbolIcon(model_.copied() ? "checkmark" : "doc.on.doc"));
    connect_->setVisible(disconnected);
    // A disabled button also stops the Return shortcut, which checks isEnabled, so a running
    // request cannot be started twice from here. Cancel has no such check and stays usable while a
    // sign-in waits.
    connect_->setEnabled(!model_.busy());
    disconnect_->setVisible(connected != nullptr);
    disconnect_->setEnabled(!model_.busy());
    footer_->setVisible(connected != nullptr);
    // Drawn as the default; the shortcuts above give them Return.
    connect_->setDefault(disconnected);
    // Disconnected and pending exclude each other, so at most one of the two buttons is the
    // default; when connected or not configured, neither is.
    open_->setDefault(pending != nullptr);
}

} // namespace Korvane
