// The main window's self-updater notice: the offer, the download's progress, the opened installer or a failure.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Updates/AppUpdater.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QVBoxLayout;

namespace Korvane {

// The main window's notice about the self-updater, along the top of the detail column: the offer,
// the download's progress, the opened installer, or a failure, with the buttons that act on each.
// Hidden (taking no room) while the updater has nothing to tell.
class UpdateCard : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

    // `text` defaults to the shared translator.
    explicit UpdateCard(AppUpdater& updater, Text text = {}, QWidget* parent = nullptr);

private:
    void rebuild();

    QPointer<AppUpdater> updater_;
    Text text_;
    QVBoxLayout* outer_ = nullptr;
    QWidget* row_ = nullptr;
};

} // namespace Korvane
