// The recorder panel over the transcript's detail: records from the microphone, pauses, resumes and stops, and
// shows the recording's time, level, size on disk and warnings.

#pragma once

#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Transcription/TranscriptionSheet.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace Korvane {

class L10n;
class LevelMeter;

class RecorderPanel : public QWidget {
    Q_OBJECT

public:
    // `setSheet`: the screen's sheet, which the record button sets to the recording context.
    RecorderPanel(TranscriptionModel& model, L10n& l10n, std::function<void()> openMicrophoneSettings,
                  std::function<void(std::optional<TranscriptionSheet>)> setSheet, QWidget* parent = nullptr);

    // Asks for the kind of recording; nothing while one runs, the model is busy or the feature is locked.
    void openRecordingContext();
    void refresh();

Q_SIGNALS:
    void pausedOrResumed();

private:
    TranscriptionModel& model_;
    L10n& l10n_;
    std::function<void()> openMicrophoneSettings_;
    std::function<void(std::optional<TranscriptionSheet>)> setSheet_;
    QVariantAnimation* panelTint_ = nullptr;
    QLabel* storageIcon_ = nullptr;
    QWidget* microphoneRow_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* stop_ = nullptr;
    LevelMeter* meter_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* storage_ = nullptr;
    QLabel* silence_ = nullptr;
    QLabel* lowDisk_ = nullptr;
    QLabel* microphone_ = nullptr;
    QPushButton* microphoneSettings_ = nullptr;
};

} // namespace Korvane
