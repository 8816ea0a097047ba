// The main window's self-updater notice: the offer, the download's progress, the opened installer or a failure.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Updates/AppUpdater.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QProgressBar;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The main window's notice about the self-updater, along the top of the detail column: the offer,
// the download's progress, the opened installer, or a failure, with the buttons that act on each.
// Hidden (taking no room) while the updater has nothing to tell.
class UpdateCard : public QWidget {
    Q_OBJECT
public:
    // The texts the update screens of the forced-update gate show.
    using Text = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

    // Texts come from `l10n`; the card is built anew whenever its language changes.
    UpdateCard(AppUpdater& updater, L10n& l10n, QWidget* parent = nullptr);

private:
    void rebuild();
    void showProgress();
    std::string text(std::string_view key, const TranslationParameters& parameters = {}) const;

    QPointer<AppUpdater> updater_;
    L10n& l10n_;
    QVBoxLayout* outer_ = nullptr;
    QWidget* row_ = nullptr;
    // The download's bar while the row shows one.
    QPointer<QProgressBar> progress_;
};

} // namespace Korvane
