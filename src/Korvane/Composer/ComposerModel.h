// The state of one prompt editor and its rules of sending, dictation and drafts.

#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Composer/CloudFileRecord.h"
#include "Korvane/Composer/ComposerAttachment.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Runs/ComposerSubmission.h"

#include "DesktopAgent/Store/ComposerDrafts.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The state of one prompt editor: text, attachments, annotations, per-document files, the picker and
// settings flags, and the rules of sending, dictation and drafts. Main thread only.
class ComposerModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        // Uploads a local file, reporting progress from any thread. Blocking: runs off the main thread.
        std::function<std::expected<CloudFileStore::Uploaded, std::string>(const std::filesystem::path&,
                                                                          const std::function<void(double)>&)>
            upload;
        // A JPEG data URI of an image file, or none. Blocking: runs off the main thread.
        std::function<std::optional<std::string>(const std::filesystem::path&)> imageDataURI;
        // A local copy of a stored object ("folder/file") through the process's cloud file cache, or
        // none; `done` comes on the main thread.
        std::function<void(const std::string&, std::function<void(std::optional<std::filesystem::path>)> done)> cloudCopy;
        // A stored object ("folder/file") downloaded into a fresh temporary file, or none. Blocking:
        // runs off the main thread.
        std::function<std::optional<std::filesystem::path>(const std::string&)> download;
        // The named stills of a video file, in time order, possibly none. Blocking: runs off the
        // main thread, and only for files whose name makes them a video.
        std::function<std::vector<std::pair<std::string, std::string>>(const std::filesystem::path&)> videoStills;
        // Translated text by key; the shared catalogue when absent.
        std::function<std::string(std::string_view)> text;
        // The agent store's drafts; none keeps no drafts.
        std::shared_ptr<DesktopAgent::ComposerDrafts> drafts;
    };

    enum class SendOutcome { nothing, submit, steer, queue };
    struct Send {
        SendOutcome outcome = SendOutcome::nothing;
        // For steer and queue: the trimmed text, already taken out of the editor.
        std::string text;
    };

    static constexpr std::size_t annotationLimit = 10;
    static constexpr std::size_t imageLimit = 10;
    static constexpr std::size_t stillLimit = 12;
    static constexpr int visibleChips = 6;
    static constexpr std::chrono::milliseconds draftDelay{200};

    explicit ComposerModel(Services services = {}, QObject* parent = nullptr);
    ~ComposerModel() override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool isTextEmpty() const;
    // The text trimmed; the editor is emptied.
    std::string takeText();

    const std::vector<std::shared_ptr<ComposerAttachment>>& attachments() const { return attachments_; }
    const std::vector<ChatTextAnnotation>& annotations() const { return annotations_; }
    const std::vector<CloudFileRecord>& repeatDocuments() const { return repeatDocuments_; }
    void setRepeatDocuments(std::vector<CloudFileRecord> documents);
    void removeRepeatDocument(const std::string& id);
    std::int64_t focusRequest() const { return focusRequest_; }
    void requestFocus();
    // Whether the cloud file picker, the settings panel and the per-file picker are open; the
    // composer's views open and close them after these, and a send leaves them as they are.
    bool showsFilePicker() const { return showsFilePicker_; }
    void setShowsFilePicker(bool shows);
    bool showsSettings() const { return showsSettings_; }
    void setShowsSettings(bool shows);
    bool showsRepeatPicker() const { return showsRepeatPicker_; }
    void setShowsRepeatPicker(bool shows);

    // Replaces the annotation of the same passage, else appends while fewer than ten are held.
    void addAnnotation(ChatTextAnnotation annotation);
    // Drops every annotation of that identity, the others keeping their order.
    void removeAnnotation(const std::string& id);
    void clearAnnotations();

    // Local files to upload. Offline, nothing is added and the notice text is returned. Only local
    // regular files are taken: a folder, a socket or a remote address is left out and the
    // not-allowed text returned, while the other files are added.
    std::optional<std::string> addFiles(const QList<QUrl>& files, bool offline);
    // The file an attachment's preview shows: the picked file, else its local copy, else (once) a
    // copy fetched from its upload, kept as its local copy. `show` runs on the main thread when
    // there is one; nothing happens without.
    void previewFile(const std::shared_ptr<ComposerAttachment>& attachment, std::function<void(std::filesystem::path)> show);
    void addCloudFiles(const std::vector<CloudFileRecord>& records);
    void addPendingChatFiles(const std::vector<std::pair<CloudFileStore::Uploaded, std::string>>& files);
    // Uploads a failed file again in its place, whatever the offline switch says.
    void retryAttachment(const QUuid& id);
    void removeAttachment(const QUuid& id);
    void clearAttachments();
    bool hasUnfinishedAttachment() const;

    ComposerSubmission makeSubmission() const;
    // Empties text, attachments, annotations and per-document files after a send.
    void clear();

    // Sending: the send button is enabled with text or an annotation and no upload in flight.
    bool canSend() const;
    // Return and the send button (primary) or Tab (not primary).
    Send send(bool running, bool primary, ComposerPreferences::FollowUpBehavior behavior);
    // Tab is the composer's only during a run with text.
    bool takesTab(bool running) const { return running && !isTextEmpty(); }

    // Dictation: the text at the start, and each whole transcript since; true when the transcript
    // ended with a spoken send word (which is left out of the text).
    void beginDictation();
    bool applyTranscript(const std::string& transcript);

    // The chips shown and the expand button's title (none when all fit).
    static int shownChipCount(std::size_t count, bool showsAll);
    std::optional<std::string> chipToggleTitle(bool showsAll) const;

    // Drafts.
    DesktopAgent::StoredDraft makeDraft(std::int64_t now) const;
    // Fills only an empty composer.
    void restoreDraft(const DesktopAgent::StoredDraft& draft);
    // Loads the draft under the key (none: no drafts); saves are held back until it is loaded.
    void loadDraft(std::optional<std::string> key);
    void scheduleDraftSave();
    void saveDraft();

    std::string translated(std::string_view key) const;

Q_SIGNALS:
    void textChanged();
    void attachmentsChanged();
    void annotationsChanged();
    void repeatDocumentsChanged();
    void focusRequested();
    void showsFilePickerChanged();
    void showsSettingsChanged();
    void showsRepeatPickerChanged();
    // A refusal or failure to show as the workspace's notice.
    void notice(const QString& text);

private:
    void watch(const std::shared_ptr<ComposerAttachment>& attachment);
    void append(std::shared_ptr<ComposerAttachment> attachment);
    void startUpload(const std::shared_ptr<ComposerAttachment>& attachment);
    void fetchCloudImage(const std::shared_ptr<ComposerAttachment>& attachment);

    Services services_;
    std::string text_;
    std::vector<std::shared_ptr<ComposerAttachment>> attachments_;
    std::vector<ChatTextAnnotation> annotations_;
    std::vector<CloudFileRecord> repeatDocuments_;
    std::int64_t focusRequest_ = 0;
    bool showsFilePicker_ = false;
    bool showsSettings_ = false;
    bool showsRepeatPicker_ = false;
    std::string dictationBase_;
    std::optional<std::string> draftKey_;
    bool draftLoaded_ = false;
    QTimer draftTimer_;
};

// The count label of an annotation list, the composer's pending ones or those sent with a prompt.
std::string annotationCountText(std::size_t count, const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text);

} // namespace Korvane
