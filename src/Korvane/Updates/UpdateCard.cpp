// How the main window's self-updater notice is built for each state of the updater.

#include "Korvane/Updates/UpdateCard.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace Korvane {

namespace {

// Builds the card as one row of texts and buttons that mirrors the updater's state, and hides the
// card when the updater has nothing to tell. A change of state, version, error, dismissal or
// language discards the row and builds a new one, so no part of a row has to be adapted later.
// Progress takes a separate path that only moves the bar already on show. Clicks call the updater
// directly, and its change signals then lead back here and bring the row up to date.
QLabel* label(const std::string& text, QWidget* parent, const char* name)
{
    auto* line = new QLabel(qt(text), parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    return line;
}

void scaleFont(QWidget* widget, double factor, bool bold)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace

UpdateCard::UpdateCard(AppUpdater& updater, L10n& l10n, QWidget* parent)
    : QWidget(parent), updater_(&updater), l10n_(l10n)
{
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(16, 10, 16, 0);
    // One loop can hold these signals because they share a signature. Dismissal belongs here
    // because showsCard() depends on it.
    for (auto signal : {&AppUpdater::stateChanged, &AppUpdater::latestVersionChanged, &AppUpdater::errorChanged,
                        &AppUpdater::dismissedVersionChanged})
        connect(&updater, signal, this, &UpdateCard::rebuild);
    // Progress arrives after every MiB: a rebuild would replace Cancel under a press and take its focus.
    connect(&updater, &AppUpdater::progressChanged, this, &UpdateCard::showProgress);
    // Texts are looked up while the row is built, so a new language needs a new row.
    connect(&l10n_, &L10n::changed, this, &UpdateCard::rebuild);
    // The signals report later changes only; this call shows the state the updater already has.
    rebuild();
}

void UpdateCard::showProgress()
{
    // The bar exists only in a row built for a download; progress reported at other times is
    // dropped here.
    if (!progress_ || !updater_) return;
    // No known fraction: an indeterminate (busy) bar.
    if (const auto fraction = updater_->progress()) {
        progress_->setRange(0, 1000);
        // The bar takes whole numbers, so the fraction is shown in thousandths and cut off: 0.4567
        // becomes 456.
        progress_->setValue(static_cast<int>(*fraction * 1000));
    } else {
        progress_->setRange(0, 0);
    }
}

std::string UpdateCard::text(std::string_view key, const TranslationParameters& parameters) const
{
    return l10n_.text(key, parameters);
}

void UpdateCard::rebuild()
{
    // The row may hold the button whose click led here: it goes once that click is handled.
    if (row_) {
        row_->hide();
        row_->setParent(nullptr);
        row_->deleteLater();
        row_ = nullptr;
    }
    // The old bar lives on until its deferred deletion, so the QPointer would not be null yet.
    // Clearing it by hand keeps showProgress() from writing to a discarded row.
    progress_ = nullptr;
    if (!updater_ || !updater_->showsCard()) {
        setVisible(false);
        return;
    }
    AppUpdater& updater = *updater_;
    // Read once, so that the text and the buttons, chosen by two separate switches, belong to the
    // same state.
    const auto state = updater.state();

    auto* row = new QFrame(this);
    row->setObjectName(QStringLiteral("updateCardRow"));
    // QLabel is itself a QFrame, so the object name in the selector is what keeps the border on
    // the row and off its labels.
    row->setStyleSheet(QStringLiteral("QFrame#updateCardRow { background: palette(base); border: 1px solid palette(mid);"
                                      " border-radius: 10px; }"
                                      "QFrame#updateCardRow QLabel { border: none; background: transparent; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);

    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("icon"));
    // In the accent colour, as the offer's own mark.
    showSymbol(icon, "arrow.down.app", 28, QPalette::Highlight);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = label(text("LOCAL.DESKTOP.UPDATE.TITLE"), row, "title");
    scaleFont(title, 1.1, true);
    column->addWidget(title);
    if (const auto& latest = updater.latestVersion()) {
        auto* versions = label(text("LOCAL.DESKTOP.UPDATE.VERSION_AVAILABLE",
                                    {{"current", updater.runningVersion()}, {"latest", *latest}}),
                               row, "versions");
        versions->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(versions);
    }
    switch (state) {
    case AppUpdater::State::available:
        column->addWidget(label(text("LOCAL.DESKTOP.UPDATE.DESCRIPTION"), row, "detail"));
        break;
    case AppUpdater::State::downloading: {
        column->addWidget(label(text("LOCAL.DESKTOP.UPDATE.DOWNLOADING"), row, "detail"));
        auto* bar = new QProgressBar(row);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setTextVisible(false);
        progress_ = bar;
        // Must follow the assignment to progress_, without which it returns at once. It gives the
        // new bar the current value instead of leaving it empty until the next signal.
        showProgress();
        column->addWidget(bar);
        break;
    }
    case AppUpdater::State::installerOpened:
        column->addWidget(label(text("DESKTOP_PREMIUM.OPEN_INSTALLER"), row, "detail"));
        break;
    case AppUpdater::State::error: {
        // Without a message the line stays empty; errorChanged rebuilds the row when one arrives.
        auto* message = label(updater.error().value_or(""), row, "detail");
        Appearance::showInTone(message, Appearance::Tone::error);
        column->addWidget(message);
        break;
    }
    default: break;
    }
    // The column has the only stretch and so takes the spare width. It is added before the buttons
    // because the layout places items in the order they are added, which puts the buttons at the
    // right.
    layout->addLayout(column, 1);

    // Adds a button at the end of the row, so the order of calls below is the order from left to
    // right. The button is returned for callers that style it further.
    const auto button = [&](const char* key, const char* name, auto action) {
        auto* pushed = new QPushButton(qt(text(key)), row);
        pushed->setObjectName(QString::fromLatin1(name));
        pushed->setAutoDefault(false);
        connect(pushed, &QPushButton::clicked, this, action);
        layout->addWidget(pushed, 0, Qt::AlignTop);
        return pushed;
    };
    // The handlers hold a guarded pointer, so a click after the updater is destroyed does nothing.
    const QPointer<AppUpdater> target = updater_;
    // Puts off the version known at the time of the click, not the one known when the row was
    // built. The resulting signal can rebuild the card while the click is still being handled,
    // which is why the old row is deleted late.
    const auto later = [target] {
        if (target) target->setDismissedVersion(target->latestVersion());
    };
    switch (state) {
    case AppUpdater::State::available: {
        button("LOCAL.DESKTOP.UPDATE.LATER", "later", later);
        auto* install = button("LOCAL.DESKTOP.UPDATE.INSTALL", "install", [target] {
            if (target) target->downloadAndInstall();
        });
        // The prominent action.
        install->setDefault(true);
        // A factor of 1.0 keeps the size and changes only the weight.
        scaleFont(install, 1.0, true);
        break;
    }
    case AppUpdater::State::error:
        button("LOCAL.DESKTOP.UPDATE.LATER", "later", later);
        button("LOCAL.DESKTOP.UPDATE.RETRY", "retry", [target] {
            if (target) target->check(true);
        });
        break;
    case AppUpdater::State::downloading:
        button("COMMON.CANCEL", "cancel", [target] {
            if (target) target->cancelDownload();
        });
        break;
    case AppUpdater::State::installerOpened: button("LOCAL.DESKTOP.UPDATE.LATER", "later", later); break;
    default: break;
    }
    row_ = row;
    outer_->addWidget(row);
    setVisible(true);
}

} // namespace Korvane
