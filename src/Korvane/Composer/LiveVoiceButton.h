// The composer's live voice button.

#pragma once

#include <QToolButton>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QTimer;

namespace Korvane {

// The composer's live voice button: in a chat it starts a conversation bound to it or ends the one
// in progress (wherever it runs); on the start screen, with several voice chatbots offered, its menu
// picks one. It keeps no state of its own and reads the window's voice controller at each refresh.
class LiveVoiceButton final : public QToolButton {
    Q_OBJECT

public:
    struct Voice {
        // A conversation runs anywhere in the window.
        std::function<bool()> active;
        // The chat of the conversation in progress; none outside chats.
        std::function<std::optional<std::string>()> chat;
        // The display names of the voice chatbots offered, in list order.
        std::function<std::vector<std::string>()> chatbots;
        // Ends the conversation in progress, or else starts one for the composer's chat.
        std::function<void()> toggle;
        // A conversation with the chatbot at that place of the list, outside any chat.
        std::function<void(std::size_t)> startChatbot;
    };

    LiveVoiceButton(Voice voice, std::function<std::string(std::string_view)> translate, QWidget* parent = nullptr);

    void setChat(std::optional<std::string> chatId);
    // Reads the controller again: the form, the face, the tooltip.
    void refresh();

    bool active() const;
    bool activeHere() const;
    // The chatbot menu rather than a plain button.
    bool isMenu() const;
    std::string_view symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showFace();

    Voice voice_;
    std::function<std::string(std::string_view)> translate_;
    std::optional<std::string> chatId_;
    QMenu* menu_ = nullptr;
    QTimer* pulse_ = nullptr;
    int phase_ = 0;
    std::string_view symbol_ = "waveform";
    bool accent_ = false;
    bool menuForm_ = false;
    bool styled_ = false;
};

} // namespace Korvane
