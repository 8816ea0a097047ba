// How the inspector's browser tab is laid out and kept in step with its page.

#include "Korvane/Inspector/BrowserPanel.h"

#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Browser/PageDiagnostics.h"
#include "Korvane/Inspector/WebViewHost.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the tab as a bar of tools and an address field above a progress bar, an error line and
// the page, and keeps them in step with the controller, which holds the navigation state. Clicks
// and Return go to the controller. Its signals come back through sync(), which reads the state
// afresh instead of applying a change. shownUrl_ remembers the page address last seen, so typed
// text is not overwritten without need. Showing, hiding and destroying the widget tell the
// controller whether the page is on screen.
QToolButton* button(std::string_view symbol, QWidget* parent)
{
    auto* tool = new QToolButton(parent);
    tool->setIcon(symbolIcon(symbol));
    tool->setAutoRaise(true);
    return tool;
}

// These buttons carry an icon and no text, so the help text also serves as the name a screen
// reader speaks.
void setHelp(QToolButton* tool, const std::string& text)
{
    tool->setToolTip(QString::fromStdString(text));
    tool->setAccessibleName(tool->toolTip());
}

} // namespace

BrowserPanel::BrowserPanel(BrowserPanelController& controller, L10n& l10n, QWidget* parent)
    : QWidget(parent), controller_(controller), l10n_(l10n)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(6);
    back_ = button("chevron.left", this);
    forward_ = button("chevron.right", this);
    stop_ = button("xmark", this);
    reload_ = button("arrow.clockwise", this);
    address_ = new QLineEdit(this);
    // Taken by a click only: a window that gains the focus must not start an edit that holds the
    // page's address back.
    address_->setFocusPolicy(Qt::ClickFocus);
    external_ = button("safari", this);
    for (QWidget* widget : {static_cast<QWidget*>(back_), static_cast<QWidget*>(forward_), static_cast<QWidget*>(stop_),
                            static_cast<QWidget*>(reload_)})
        bar->addWidget(widget);
    bar->addWidget(address_, 1);
    bar->addWidget(external_);
    layout->addLayout(bar);

    progress_ = new QProgressBar(this);
    // A range from 0 to 0 makes QProgressBar a busy indicator without a percentage; no load
    // progress is ever fed to it.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    layout->addWidget(progress_);
    error_ = new QLabel(this);
    error_->setContentsMargins(6, 6, 6, 6);
    error_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("loadError"));
    // The callout size: a little smaller than the body text.
    QFont callout = error_->font();
    // A body font of 13 points gives a callout of 12.
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    error_->setFont(callout);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);

    page_ = new QWidget(this);
    auto* pageLayout = new QGridLayout(page_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(new WebViewHost(controller_.webWidget(), page_), 0, 0);
    // Made after the host, so it lies over the page.
    empty_ = new QLabel(page_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    pageLayout->addWidget(empty_, 0, 0);
    layout->addWidget(page_, 1);

    connect(back_, &QToolButton::clicked, &controller_, &BrowserPanelController::back);
    connect(forward_, &QToolButton::clicked, &controller_, &BrowserPanelController::forward);
    connect(stop_, &QToolButton::clicked, &controller_, &BrowserPanelController::stop);
    connect(reload_, &QToolButton::clicked, &controller_, &BrowserPanelController::reload);
    connect(external_, &QToolButton::clicked, this, [this] { controller_.openExternally(); });
    connect(address_, &QLineEdit::returnPressed, this, [this] { submit(); });
    // Only a new page address rewrites the field, and not while the user types in it: a title or
    // loading change leaves typed text alone.
    connect(&controller_, &BrowserPanelController::stateChanged, this, [this] {
        // The address is remembered even when the focused field is not rewritten. A later signal
        // for the same page therefore leaves the typed text alone, also after the focus has gone,
        // until the page moves to another address or the tab is shown again.
        if (controller_.url() != shownUrl_) {
            shownUrl_ = controller_.url();
            if (!address_->hasFocus())
                address_->setText(shownUrl_.isEmpty() ? QString() : shownUrl_.toString(QUrl::FullyEncoded));
        }
        sync();
    });
    connect(&controller_, &BrowserPanelController::loadErrorChanged, this, [this] { sync(); });
    // The tab outlives a change of language in the settings: every text follows it.
    connect(&l10n_, &L10n::changed, this, [this] {
        // retranslate() covers the fixed texts only. The error line is put together in sync(), so
        // both must run for the whole tab to change language.
        retranslate();
        sync();
    });
    retranslate();
    sync();
}

void BrowserPanel::retranslate()
{
    setHelp(back_, l10n_.text("DESKTOP_BROWSER.BACK"));
    setHelp(forward_, l10n_.text("DESKTOP_BROWSER.FORWARD"));
    setHelp(stop_, l10n_.text("DESKTOP_BROWSER.STOP"));
    setHelp(reload_, l10n_.text("DESKTOP_BROWSER.RELOAD"));
    setHelp(external_, l10n_.text("DESKTOP_BROWSER.OPEN_EXTERNAL"));
    address_->setPlaceholderText(QString::fromStdString(l10n_.text("DESKTOP_BROWSER.ADDRESS")));
    empty_->setText(QString::fromStdString(l10n_.text("DESKTOP_BROWSER.EMPTY")));
}

BrowserPanel::~BrowserPanel()
{
    // Once QWidget's own destructor runs, the hideEvent override here can no longer be reached, so
    // the controller is told now. It must outlive the panel.
    controller_.setVisible(false);
}

void BrowserPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    controller_.setVisible(true);
    shownUrl_ = controller_.url();
    // Unlike the stateChanged handler, this ignores the focus: showing the tab drops an address
    // that was typed but not submitted.
    address_->setText(shownUrl_.isEmpty() ? QString() : shownUrl_.toString(QUrl::FullyEncoded));
    sync();
}

void BrowserPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    controller_.setVisible(false);
}

// Safe to repeat, as each call derives every state from the controller. Stop and reload take turns
// in the bar, so exactly one is on offer. With no page and no load, reload is visible but
// disabled, and the empty text covers the page.
void BrowserPanel::sync()
{
    const bool loading = controller_.loading();
    back_->setEnabled(controller_.canGoBack());
    forward_->setEnabled(controller_.canGoForward());
    stop_->setVisible(loading);
    reload_->setVisible(!loading);
    reload_->setEnabled(!controller_.url().isEmpty());
    external_->setEnabled(!controller_.url().isEmpty());
    progress_->setVisible(loading);
    const auto error = controller_.loadError();
    error_->setVisible(error.has_value());
    // Without an error the label keeps its old text, which is harmless because it is hidden.
    if (error)
        error_->setText(
            QString::fromStdString(l10n_.text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", error->url.toStdString()}})));
    empty_->setVisible(controller_.url().isEmpty());
}

void BrowserPanel::submit()
{
    const auto address = BrowserPanelController::normalizedAddress(address_->text());
    // Text that yields no address is ignored and stays in the field for the user to correct.
    if (!address) return;
    controller_.load(*address);
}

} // namespace Korvane
