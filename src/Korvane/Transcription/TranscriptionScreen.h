// The transcription screen: obtains the feature's model for the signed-in user, then shows its content; and its
// place among the window's destinations.

#pragma once

#include "Korvane/Transcription/TranscriptionContent.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include <QPointer>
#include <QWidget>

class QProgressBar;
class QStackedWidget;

namespace Korvane {

// The entry point of the destination "transcription": an indeterminate progress indicator until the model has been
// obtained, then the content built with it.
class TranscriptionScreen : public QWidget {
    Q_OBJECT

public:
    using Inputs = TranscriptionContent::Inputs;
    TranscriptionScreen(Inputs inputs, L10n& l10n, QWidget* parent = nullptr);

    // Takes the model of the context's user and tenant (the shared one when the inputs keep a registry), starts it
    // and shows the content; each appearance runs it again and starts the same model.
    void loadModel();
    // None until the model has been obtained.
    TranscriptionContent* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Inputs inputs_;
    L10n& l10n_;
    std::shared_ptr<TranscriptionModel> model_;
    QStackedWidget* pages_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QPointer<TranscriptionContent> content_;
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
    // For tests: a shorter wait for cloud files in processing, and where exports are saved.
    void setProcessingWait(std::chrono::milliseconds wait) { processingWait_ = wait; }
    void setExportDestination(std::function<QString(const QString&)> choose) { chooseDestination_ = std::move(choose); }
    void setPlayback(MediaPlaybackFactory playback) { playback_ = std::move(playback); }
    void setFreeSpace(std::function<std::optional<std::int64_t>()> freeSpace) { freeSpace_ = std::move(freeSpace); }
    void setMicrophoneSettings(std::function<void()> open) { openMicrophoneSettings_ = std::move(open); }
    // The account setting "languagePreference" of a signed-in user, when it is a text.
    void setLanguagePreference(std::function<std::optional<std::string>(const SignedInContext&)> preference)
    {
        languagePreference_ = std::move(preference);
    }
    Destination::Kind destination() const override { return Destination::Kind::transcription; }
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override;

private:
    std::filesystem::path folder_;
    LocalRecordingStore::KeyProvider key_;
    AudioCaptureFactory capture_;
    std::chrono::milliseconds processingWait_{15000};
    std::function<QString(const QString&)> chooseDestination_;
    MediaPlaybackFactory playback_;
    std::function<std::optional<std::int64_t>()> freeSpace_;
    std::function<void()> openMicrophoneSettings_;
    std::function<std::optional<std::string>(const SignedInContext&)> languagePreference_;
    // One model per user and tenant for as long as the program runs.
    std::shared_ptr<TranscriptionModel::Registry> models_ = std::make_shared<TranscriptionModel::Registry>();
};

} // namespace Korvane
