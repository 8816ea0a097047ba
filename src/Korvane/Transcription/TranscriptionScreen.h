#pragma once

#include "Korvane/Dictation/AudioCapture.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/TranscriptionUpload.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include "DesktopCore/RecordingContainer.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTimer;

namespace Korvane {

class L10n;

// The transcription screen: the user's transcripts and unfinished local recordings in a list, the
// chosen one's text (or its speaker segments) beside it, and a recorder panel that records from the
// microphone or imports an audio file; both are sealed on disk, uploaded and transcribed.
class TranscriptionScreen : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SignedInContext context;
        std::filesystem::path recordingsFolder;
        LocalRecordingStore::KeyProvider key;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<CloudBackend::Storage> storage;
        AudioCaptureFactory capture;
    };
    TranscriptionScreen(Inputs inputs, L10n& l10n, QWidget* parent = nullptr);
    // Leaving the screen secures a running recording.
    ~TranscriptionScreen() override;

    void startRecording();
    void stopRecording();
    // Copies the file into the store and sends it off; false (with the error shown) when refused.
    bool importFile(const std::filesystem::path& file);
    void reload();
    bool isRecording() const { return writer_.has_value(); }

    // The ten audio and video extensions an import takes.
    static bool isImportable(std::string_view extension);

Q_SIGNALS:
    void transcriptsChanged();

private:
    struct Row {
        std::string id;
        std::string title;
        std::string text;
        std::string state;
    };
    void showRow(int row);
    void flushSamples();
    void send(LocalRecording record);
    void showError(const QString& text);
    // The recording's document in the user's transcripts: "recording" while it runs, then "completed";
    // removed when nothing was recorded.
    void writeRecordingDocument(const LocalRecording& record, std::string_view status);
    void removeRecordingDocument(const LocalRecording& record);

    Inputs inputs_;
    L10n& l10n_;
    std::shared_ptr<LocalRecordingStore> store_;
    std::vector<Row> rows_;
    QListWidget* list_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QTextBrowser* text_ = nullptr;
    QListWidget* segments_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* import_ = nullptr;
    QTimer* flush_ = nullptr;
    std::unique_ptr<AudioCapture> capture_;
    std::optional<DesktopCore::RecordingContainerWriter> writer_;
    std::optional<LocalRecording> recording_;
    std::chrono::steady_clock::time_point lastManifestSave_;
    std::shared_ptr<std::mutex> samplesLock_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::int16_t>> pending_ = std::make_shared<std::vector<std::int16_t>>();
};

// The sidebar's "Transcriptie", registered by the program with the data folder and key.
class TranscriptionDestination final : public DestinationProvider {
public:
    // No capture: the platform's microphone.
    TranscriptionDestination(std::filesystem::path recordingsFolder, LocalRecordingStore::KeyProvider key,
                             AudioCaptureFactory capture = {})
        : folder_(std::move(recordingsFolder)), key_(std::move(key)), capture_(std::move(capture))
    {
    }
    Destination::Kind destination() const override { return Destination::Kind::transcription; }
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override;

private:
    std::filesystem::path folder_;
    LocalRecordingStore::KeyProvider key_;
    AudioCaptureFactory capture_;
};

} // namespace Korvane
