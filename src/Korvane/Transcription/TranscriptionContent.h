// What the transcription screen shows once its model exists: the transcript list, the chosen transcript's text or
// minutes with its actions, and the recorder panel.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/MicrophoneRecorder.h"
#include "Korvane/Transcription/TranscriptAudioPlayer.h"
#include "Korvane/Transcription/TranscriptDetailColumn.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Transcription/TranscriptionSheet.h"
#include "Korvane/Transcription/TranscriptionUpload.h"
#include "Korvane/Transcription/TranscriptionWork.h"
#include "Korvane/Workspace/ClosedModeAccess.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/RecordingContainer.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QFrame;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStackedWidget;
class QTextBrowser;
class QTimer;
class QVariantAnimation;

namespace DesktopCore {
class SerialQueue;
}

namespace Korvane {

class L10n;
class DesktopActivity;
class LevelMeter;
class NoticeToast;
class RecorderPanel;
class TranscriptListColumn;

// The transcription screen's content, built with its model: the user's transcripts and unfinished local recordings in a list, the
// chosen one's text (or its speaker segments) or its minutes beside it with the actions on them,
// and a recorder panel that records from the microphone or imports an audio file; both are sealed
// on disk, uploaded and transcribed. Audio already in the cloud files can be loaded too.
class TranscriptionContent : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SignedInContext context;
        std::filesystem::path recordingsFolder;
        LocalRecordingStore::KeyProvider key;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<CloudBackend::Storage> storage;
        // Who the backend has signed in; none: the configured backend's.
        std::shared_ptr<CloudBackend::Auth> auth;
        AudioCaptureFactory capture;
        // Where exported documents are downloaded before they are saved.
        std::filesystem::path temporaryFolder;
        // The model a new chat would use; none when there is none.
        std::function<std::optional<std::string>()> modelIdentifier;
        // How long a cloud file still being processed is waited for.
        std::chrono::milliseconds processingWait{15000};
        // Where an export is saved; none: a save dialog. Empty: not saved.
        std::function<QString(const QString& suggestedName)> chooseDestination;
        // Plays a transcript's audio; none: the platform's media player.
        MediaPlaybackFactory playback;
        // The only host audio is played from; empty: the configured backend's.
        std::string storageHost;
        // Keeps the computer awake while a recording runs; none: nothing is held.
        QPointer<DesktopActivity> activity;
        // The free space of the recordings' volume; none: measured there.
        std::function<std::optional<std::int64_t>()> freeSpace;
        // Where the feature's state for this user and tenant is kept; none: the screen's own.
        std::shared_ptr<TranscriptionModel::Registry> models;
        // Opens the system's sound settings beside a refused microphone; none: GNOME's, where installed.
        std::function<void()> openMicrophoneSettings;
        // The edition's backend project, stamped on local recordings.
        std::string projectID;
        // The account's "languagePreference" setting when it is a text.
        std::function<std::optional<std::string>()> languagePreference;
    };
    // The inputs as the screen completed them; the model is the one the screen obtained for them.
    TranscriptionContent(Inputs inputs, std::shared_ptr<TranscriptionModel> model, L10n& l10n, QWidget* parent = nullptr);
    // Leaving the screen stops a running recording (paused or not); everything else lives on in the model.
    ~TranscriptionContent() override;

    TranscriptionModel& model() const { return *model_; }

    // Asks for the kind of recording and its keywords; confirming starts it.
    void openRecordingContext();
    // Asks the same for a chosen or dropped file; a file of another kind is refused at once.
    void offerImport(const std::filesystem::path& file);
    void startRecording(std::string context = {}, std::string keywords = {});
    void stopRecording();
    void pauseRecording();
    void resumeRecording();
    bool isPaused() const { return model_->isPaused(); }
    const MicrophoneRecorder& recorder() const { return model_->recorder(); }
    // Copies the file into the store and sends it off; false (with the error shown) when refused.
    bool importFile(const std::filesystem::path& file, std::string context = {}, std::string keywords = {});
    void reload();
    bool isRecording() const { return model_->isRecording(); }
    // Whether the organisation allows transcription: none until the backend answered this showing.
    std::optional<bool> accessAllowed() const { return model_->accessAllowed(); }
    bool isLocked() const { return model_->isLocked(); }

    // The ten audio and video extensions an import takes.
    static bool isImportable(std::string_view extension) { return TranscriptionModel::isImportable(extension); }
    // The import menu's entries: from this computer (Ctrl+O) and from the cloud files.
    void chooseAudioFile();
    // Whether a drag hovers over the screen (its highlight shows).
    bool dropTargeted() const { return dropTargeted_; }
    // Dropped files: false when refused (busy, or no local file); else the first one is offered for import.
    bool handleDrop(const QList<QUrl>& urls);
    // Leaving the screen stops a running recording, paused or not; nothing else stops.
    void stopOnDisappear();

    TranscriptionWork& work() const { return model_->work(); }
    // The right-hand column with the chosen transcript, its tabs and their actions.
    TranscriptDetailColumn& detailColumn() const { return *detailColumn_; }
    using Tab = TranscriptionModel::Tab;
    // The cloud transcript shown; none for a local recording or nothing.
    std::optional<TranscriptRecord> selectedRecord() const;

    // The toolbar's prompts button and the import menu's cloud files.
    void openPrompts();
    void openCloudFiles();
    // The sheet shown; none when none is. Columns and buttons set it; the content presents it.
    const std::optional<TranscriptionSheet>& sheet() const { return sheet_; }
    // Another identifier replaces the sheet shown; none closes it. A closed sheet sets it back to none.
    void setSheet(std::optional<TranscriptionSheet> sheet);
    // The menu of a listed row, as the list column builds it; none for an id not listed.
    QMenu* rowMenu(const std::string& id, QWidget* parent);
    // A recording kept on this computer, after the person's answer; never one being recorded or uploaded.
    void deleteLocalRecording(const std::string& id);
    // Tests answer the delete question; none asks the person.
    void setDeleteConfirmation(std::function<bool()> confirm) { confirmDelete_ = std::move(confirm); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

Q_SIGNALS:
    void transcriptsChanged();
    void accessChanged();
    // A sheet was opened (for tests: the window it is).
    void sheetOpened(QDialog* sheet);

private:
    // The sheet for this value, built with the values the model holds now.
    QDialog* sheetContent(const TranscriptionSheet& sheet);
    void deleteRecord(const TranscriptRecord& record);
    void showAccess();
    void setDropTargeted(bool targeted);
    void saveExport(const QString& file, const QString& title);
    void preview(const QString& file);
    void present(QDialog* sheet);
    void refreshRecorder();

    Inputs inputs_;
    L10n& l10n_;
    std::shared_ptr<TranscriptionModel> model_;
    TranscriptionWork* work_ = nullptr;
    std::optional<TranscriptionSheet> sheet_;
    QPointer<QDialog> shownSheet_;
    std::function<bool()> confirmDelete_;
    QStackedWidget* gate_ = nullptr;
    QWidget* lockedPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* import_ = nullptr;
    QPushButton* prompts_ = nullptr;
    QFrame* dropHighlight_ = nullptr;
    bool dropTargeted_ = false;
    QListWidget* list_ = nullptr;
    TranscriptListColumn* listColumn_ = nullptr;
    TranscriptDetailColumn* detailColumn_ = nullptr;
    RecorderPanel* recorderPanel_ = nullptr;
    NoticeToast* toast_ = nullptr;
};

} // namespace Korvane
