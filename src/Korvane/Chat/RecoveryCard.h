// The card under an interrupted local run's last message.

#pragma once

#include "Korvane/Chat/RecoveryCardModel.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The card under an interrupted local run's last message: one resume button, or the uncertain tool
// calls with a choice between dropping them and resuming anyway. Empty otherwise.
class RecoveryCard : public QWidget {
    Q_OBJECT

public:
    RecoveryCard(RecoveryCardModel& model, L10n& l10n, QWidget* parent = nullptr);

    // Follows the chat's state; call again whenever the messages, the busy state or the uncertain
    // calls change.
    void follow(const std::string& chatId, const ChatMessage& message, const std::vector<ChatMessage>& messages);
    RecoveryCardModel::Variant variant() const { return variant_; }

private:
    void rebuild();
    // The uncertain calls the variant shows, by id.
    std::vector<std::string> callIds() const;

    RecoveryCardModel& model_;
    L10n& l10n_;
    std::string chatId_;
    ChatMessage message_;
    std::vector<ChatMessage> messages_;
    RecoveryCardModel::Variant variant_ = RecoveryCardModel::Variant::none;
    std::vector<std::string> shownCalls_;
    // The model and folder found when the card was last shown, which its buttons resume with.
    std::optional<RecoveryCardModel::Resumption> resumption_;
    QVBoxLayout* layout_;
};

} // namespace Korvane
