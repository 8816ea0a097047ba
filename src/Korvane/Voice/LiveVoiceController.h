// The window's entry to live voice: access, the voice chat record, configuration, session and floating panel.

#pragma once

#include "Korvane/Voice/NativeVoiceModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

struct ChatMessage;

// The floating panel as the controller sees it; the window layer supplies it.
class VoicePanelHost {
public:
    virtual ~VoicePanelHost() = default;
    virtual void show() = 0;
    // Closes without stopping the conversation.
    virtual void close() = 0;
};

// The window's entry to live voice: the access check, the voice chat record (new, or an existing
// chat switched to voice), the configuration from a voice chatbot and the assistant catalogue,
// the earlier turns and retention, the session and the floating panel. Main thread only.
class LiveVoiceController : public QObject, public VoiceControl {
    Q_OBJECT

public:
    enum class Microphone { allowed, undetermined, denied };

    struct Environment {
        std::function<void(std::string, DesktopCore::AnyValue, std::function<void(NativeVoiceModel::Reply)>)> call;
        // The databases by name, as the chat store picks them.
        std::function<std::shared_ptr<CloudBackend::Firestore>(std::optional<std::string_view>)> databases;
        std::function<void(std::function<void()> work, std::function<void()> then)> runWork;
        std::function<Microphone()> microphone;
        // The assistant catalogue as read from the resources, adapted to the edition.
        DesktopCore::AnyValue::Map catalog;
        // The account's disabled default voice chatbots (their languages).
        std::function<std::vector<std::string>()> disabledDefaultChatbots;
        std::function<std::string()> interfaceLanguage;
        std::function<std::string(std::string_view)> translate;
        bool schoolEdition = true;
        // A session for the signed-in tenant.
        std::function<std::unique_ptr<NativeVoiceModel>()> makeSession;
        // Brings the application to the front.
        std::function<void()> activate;
        // Opens the desktop's microphone settings; does nothing where they cannot be opened.
        std::function<void()> showMicrophoneSettings;
    };

    LiveVoiceController(WorkspaceModel& workspace, Environment environment, QObject* parent = nullptr);
    ~LiveVoiceController() override;

    // The catalogue of the running program's resources ("AssistantCatalog.json"), read once; empty
    // when missing or malformed.
    static const DesktopCore::AnyValue::Map& assistantCatalog();

    void setPanel(VoicePanelHost* panel) { panel_ = panel; }

    const std::optional<std::string>& chatId() const { return chatId_; }
    const std::string& title() const { return title_; }
    NativeVoiceModel* session() const { return session_.get(); }
    Microphone microphone() const { return microphone_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool preparing() const { return preparing_; }
    const std::optional<bool>& accessAllowed() const { return accessAllowed_; }
    const std::optional<NativeVoiceConfiguration>& configuration() const { return configuration_; }
    const std::vector<DesktopCore::AnyValue::Map>& history() const { return history_; }
    bool restoreTextMode() const { return restoreTextMode_; }

    bool isActive() const override;
    bool canStart() const override;
    void stop() override;
    void startForChat(std::optional<std::string> chatId) override;
    std::optional<std::string> conversationChat() const override { return chatId_; }
    std::vector<DesktopCore::AnyValue::Map> voiceChatbots() const override { return defaultVoiceChatbots(); }
    void startWithChatbot(DesktopCore::AnyValue::Map chatbot) override { start(std::move(chatbot), std::nullopt); }
    void startLibraryChatbot(DesktopCore::AnyValue::Map record, std::string id,
                             std::function<void(std::optional<std::string> chat, bool explained)> done) override;
    void observe(QObject* context, std::function<void()> changed) override;

    std::vector<DesktopCore::AnyValue::Map> defaultVoiceChatbots() const;
    std::optional<DesktopCore::AnyValue::Map> defaultVoiceChatbot() const;
    // The catalogue's voice chatbot whose "id" is the chat's "spraakId".
    std::optional<DesktopCore::AnyValue::Map> catalogVoiceChatbot(const DesktopCore::AnyValue::Map& chat) const;
    std::vector<std::string> voiceProviders() const;
    NativeVoiceConfiguration makeConfiguration(const DesktopCore::AnyValue::Map& record) const;
    static std::vector<DesktopCore::AnyValue::Map> historyItems(const ChatMessage& message);

    void refreshAccess(bool force, std::function<void()> done = {}) override;
    // A new voice chat with the chatbot's record; `done` gets the new chat's identifier, or none.
    void start(std::optional<DesktopCore::AnyValue::Map> voice, std::optional<std::string> id,
               std::function<void(std::optional<std::string>)> done = {});
    void startInChat(const std::string& chatId, std::function<void()> done = {});
    void resume();
    void stopAndShowChat();
    void showChat();
    // The desktop's microphone settings, for a microphone refused; nothing where there are none.
    void openMicrophoneSettings();

Q_SIGNALS:
    void changed();

private:
    void prepare(const std::string& chatID, const std::string& title);
    void launch(const NativeVoiceConfiguration& configuration, bool isNew, std::function<void()> done);
    void loadHistory(const std::string& chatID, std::function<void()> then);
    void loadRetention(std::function<void()> then);
    void restoreTextInput(const std::string& chatID);
    void readMicrophone();
    DesktopCore::AnyValue::Map realtimeCatalog() const;

    QPointer<WorkspaceModel> workspace_;
    Environment environment_;
    VoicePanelHost* panel_ = nullptr;
    std::optional<std::string> chatId_;
    std::string title_;
    std::unique_ptr<NativeVoiceModel> session_;
    Microphone microphone_ = Microphone::allowed;
    std::optional<std::string> notice_;
    bool preparing_ = false;
    std::optional<bool> accessAllowed_;
    std::optional<NativeVoiceConfiguration> configuration_;
    std::vector<DesktopCore::AnyValue::Map> history_;
    std::optional<std::string> retention_;
    bool restoreTextMode_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Korvane
