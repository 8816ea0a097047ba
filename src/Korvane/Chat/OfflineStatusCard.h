// The card that tells offline mode is on and whether the local model server answers.

#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <utility>

class QLabel;
class QPushButton;

namespace Korvane {

class L10n;

// The card that tells offline mode is on and whether the local model server answers and offers a
// model, with a retry while it does not. Its owner shows it only while offline mode is on.
class OfflineStatusCard : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // Whether the local model server answered and how many models it has.
        std::function<std::pair<bool, std::size_t>()> localServer;
        // Asks the local server again; `done` runs when it has answered.
        std::function<void(std::function<void()> done)> refreshLocalModels;
    };

    OfflineStatusCard(Services services, const L10n& l10n, QWidget* parent = nullptr);

    // Asks the local server again and redraws once it answered; the retry is locked meanwhile.
    void check();
    // Redraws from what the local server last answered.
    void refresh();

private:
    Services services_;
    const L10n& l10n_;
    QLabel* active_;
    QLabel* line_;
    QPushButton* retry_;
    bool checking_ = false;
};

} // namespace Korvane
