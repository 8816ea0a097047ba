// The prompt composer's view: chips, the editor and the control row.

#pragma once

#include "Korvane/Composer/CloudFilePickerModel.h"
#include "Korvane/Composer/ComposerAttachment.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Dictation/RecognitionService.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopCore/UserDefaults.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QImage;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;
class QWidget;

namespace Korvane {

class ComposerAnnotationRow;
class ComposerContextControls;
class ComposerTextView;
class LiveVoiceButton;
class NativeDictation;
class ModelCatalog;
class WorkspaceModel;

// The prompt composer: chips of attachments and per-file documents, the editor and the control row
// (attach, reasoning effort, plan mode, stop, dictation, live voice, send options, send). It edits
// one ComposerModel and hands sends to its owner; it runs nothing itself. Main thread only.
class ComposerView : public QFrame {
    Q_OBJECT

public:
    struct Setup {
        std::optional<std::string> chatId;
        bool isStartScreen = false;
        // The user's preferences (follow-up behaviour, reasoning effort); none reads as the defaults.
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        std::function<void()> onSubmit;
        std::function<void(const std::string&)> onSteer;
        std::function<void(const std::string&)> onQueue;
        std::function<void()> onStop;
        // The workspace's offline mode and the closed mode's file-upload permission.
        std::function<bool()> offlineMode;
        std::function<bool()> fileUploadAllowed;
        // The workspace's notice, where the run coordinator's notices are shown as well.
        std::function<void(const std::string&)> notice;
        // The chat's model, for the reasoning menu and the per-file item.
        std::function<std::optional<DesktopModel>()> chatModel;
        ModelCatalog* catalog = nullptr;
        // The window's workspace, whose model changes the context row follows; none in a bare composer.
        WorkspaceModel* workspace = nullptr;
        // The user's cloud files; none leaves the two picker items out.
        CloudFilePickerModel::Query cloudFiles;
        // A stored file's local copy, for the picker's previews and pictures.
        CloudFilePickerModel::Fetch cloudCopy;
        // Plan mode of the chat key; absent hides the toggle.
        std::function<bool()> planMode;
        std::function<void(bool)> setPlanMode;
        // The basic interface mode hides the plan toggle (a chat in plan mode stays in it).
        std::function<bool()> basicInterface;
        // Shown in the control row on the start screen only; the view takes it.
        QWidget* modelPicker = nullptr;
        // The recogniser of requests for dictation without an on-device model; none leaves only the
        // on-device engine.
        RecognitionServiceFactory dictationRecognizer;
        // The window's live voice: whether a conversation runs, whether one may start, the chat it
        // runs for, the voice chatbots offered (their names) and the button's press (start in this
        // chat, or end), and a start with one chatbot. None: the button stays hidden.
        std::function<bool()> voiceActive;
        std::function<bool()> voiceCanStart;
        std::function<std::optional<std::string>()> voiceChat;
        std::function<std::vector<std::string>()> voiceChatbots;
        std::function<void()> toggleVoice;
        std::function<void(std::size_t)> startVoiceChatbot;
    };

    ComposerView(ComposerModel& model, Setup setup, QWidget* parent = nullptr);
    ~ComposerView() override;

    ComposerModel& model() const { return model_; }
    ComposerTextView* editor() const { return editor_; }
    bool running() const { return running_; }
    // The same composer moves between the start screen and a chat: the start screen's taller
    // editor and its model picker.
    void setStartScreen(bool startScreen);
    bool isStartScreen() const { return setup_.isStartScreen; }
    QWidget* modelPicker() const { return setup_.modelPicker; }
    ComposerContextControls* contextControls() const { return contextControls_; }
    void setRunning(bool running);
    // The chat the composer writes to; its draft is loaded with `draftKey`.
    void setChat(std::optional<std::string> chatId, std::optional<std::string> draftKey);

    // The one send routine: primary for Return and the send button, not for Tab.
    void submit(bool primary);
    // The editor's Tab: during a run with text it sends the other way and takes the key, even when
    // an unfinished upload then holds the send back; otherwise the editor types it.
    bool handleTab();
    // Files chosen, dropped or pasted; refused without upload permission.
    void addFiles(const QList<QUrl>& files);
    bool pasteFiles(const QMimeData& data);
    // The local file addresses of a drop go on to addFiles, even none; a web link is skipped.
    void loadDroppedFiles(const QMimeData& data);
    // A chip's name: the desktop's viewer opens the attachment's file, its local copy, or a copy
    // fetched once from its upload.
    void previewAttachment(const std::shared_ptr<ComposerAttachment>& attachment);
    // A failed chip: its file goes up again in its place.
    void retryUpload(const std::shared_ptr<ComposerAttachment>& attachment);
    // A pasted picture as a PNG in a new folder of the temporary directory.
    std::optional<std::filesystem::path> pastedImageFile(const QImage& image) const;
    // Whether this composer writes offline: the workspace's mode, or a local chat.
    bool isOffline() const;
    // Opens the cloud file picker, or the per-file one, through the composer's flag.
    void openCloudPicker(bool perFile);
    // Shows or closes the picker as its flag says; closed, the picker clears its flag.
    void presentCloudPicker(bool perFile);
    // The microphone button: starts dictation into the prompt.
    void startDictation();
    // Ends dictation; with `send`, then sends as Return does.
    void stopDictation(bool send);
    // The state of live voice may have changed.
    void refreshVoice();
    NativeDictation& dictation() const { return *dictation_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string translated(std::string_view key) const;
    void showNotice(const std::string& text) const;
    void buildAttachMenu();
    void rebuildStrips();
    void refresh();
    // The plan switch's label where the control row has room for it, else its symbol alone.
    void fitPlanLabel();
    void placeDropLabel();
    void setDropTargeted(bool targeted);

    ComposerModel& model_;
    Setup setup_;
    std::unique_ptr<NativeDictation> dictation_;
    bool running_ = false;
    bool showsAllChips_ = false;
    bool dropTargeted_ = false;

    QPointer<QDialog> filePicker_;
    QPointer<QDialog> repeatPicker_;
    QWidget* repeatStrip_ = nullptr;
    QHBoxLayout* repeatLayout_ = nullptr;
    QWidget* attachmentStrip_ = nullptr;
    QHBoxLayout* attachmentLayout_ = nullptr;
    QToolButton* chipToggle_ = nullptr;
    // The pending annotations, from the first one on.
    ComposerAnnotationRow* annotations_ = nullptr;
    ComposerTextView* editor_ = nullptr;
    // Over the middle of the box while files are dragged over it.
    QWidget* dropLabel_ = nullptr;
    QLabel* dropText_ = nullptr;
    QToolButton* attachButton_ = nullptr;
    QMenu* attachMenu_ = nullptr;
    // Reasoning effort, plan mode and, on the start screen, the model.
    ComposerContextControls* contextControls_ = nullptr;
    QHBoxLayout* controlRow_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* micButton_ = nullptr;
    LiveVoiceButton* voiceButton_ = nullptr;
    QToolButton* sendOptionsButton_ = nullptr;
    QToolButton* sendButton_ = nullptr;
};

} // namespace Korvane
