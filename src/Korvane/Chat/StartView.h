// The first screen of a new chat.

#pragma once

#include "Korvane/Chat/OfflineStatusCard.h"
#include "Korvane/Chat/PlacePicker.h"
#include "Korvane/Chat/StartChatActions.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

class QVBoxLayout;

namespace Korvane {

class L10n;

// The first screen of a new chat: its title, the offline card while the workspace is offline, the
// place picker and, below them, the composer.
class StartView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        PlacePicker::Services places;
        std::function<bool()> offline;
        // Whether the local model server answered and how many models it has.
        std::function<std::pair<bool, std::size_t>()> localServer;
        // Asks the local server again; `done` runs when it has answered.
        std::function<void(std::function<void()> done)> refreshLocalModels;
    };

    StartView(Services services, L10n& l10n, QWidget* parent = nullptr);

    PlacePicker* placePicker() const { return placePicker_; }
    // The composer's place under the picker; the view takes ownership.
    void setComposer(QWidget* composer);
    QWidget* composer() const { return composer_; }
    // Gives up the composer without deleting it; it has no parent afterwards, and no lock of this screen.
    QWidget* takeComposer();
    // This screen's submit action, whose start, once begun, runs to its end also when the screen goes.
    StartChatActions* actions() const { return actions_.get(); }
    void setActions(std::unique_ptr<StartChatActions> actions) { actions_ = std::move(actions); }
    // True while this screen's start runs (false on a new screen); its composer is locked meanwhile.
    bool sending() const { return actions_ && actions_->sending(); }
    void lockComposer(bool locked);
    QWidget* offlineCard() const { return offlineCard_; }
    // Re-reads offline mode and the local server; the card that comes into view checks the server once.
    void refreshOffline();

private:
    Services services_;
    L10n& l10n_;
    QVBoxLayout* column_;
    OfflineStatusCard* offlineCard_;
    PlacePicker* placePicker_;
    QWidget* composer_ = nullptr;
    bool composerLocked_ = false;
    std::unique_ptr<StartChatActions> actions_;
    bool offlineShown_ = false;
};

} // namespace Korvane
