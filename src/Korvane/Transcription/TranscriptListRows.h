// The rows of the transcription list: cloud transcripts and local recordings.

#pragma once

#include "Korvane/Transcription/TranscriptionModel.h"

#include <QWidget>

#include <optional>

class QToolButton;

namespace Korvane {

class L10n;

// One cloud transcript in the list: the red dot while it is being recorded and its title, over
// when it was made, how long it lasts, whether it has minutes and a spinner while it is worked on.
class TranscriptRow : public QWidget {
    Q_OBJECT

public:
    TranscriptRow(const TranscriptRecord& record, bool recording, bool working, L10n& l10n, QWidget* parent = nullptr);
    // The texts it shows as one read-out: the title line, then the details line.
    const QString& readOut() const { return readOut_; }

private:
    QString readOut_;
};

// One recording kept on this computer: its symbol, name, details and state, then either how far
// its processing is or the buttons that send it (again) and delete it.
class LocalRecordingRow : public QWidget {
    Q_OBJECT

public:
    LocalRecordingRow(const LocalRecording& recording, const std::optional<TranscriptionModel::Progress>& progress, bool busy,
                          L10n& l10n, QWidget* parent = nullptr);
    QToolButton* processButton() const { return process_; }
    QToolButton* deleteButton() const { return delete_; }

Q_SIGNALS:
    void processRequested();
    void deleteRequested();

private:
    QToolButton* process_ = nullptr;
    QToolButton* delete_ = nullptr;
};

} // namespace Korvane
