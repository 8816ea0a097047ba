// The transcription screen's right-hand column: the chosen transcript's header, player, progress, tabs with their
// actions, and its text, minutes or editor; an invitation when nothing is chosen.

#pragma once

#include "Korvane/Transcription/TranscriptAudioPlayer.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Transcription/TranscriptionSheet.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QFrame;
class QIcon;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace Korvane {

class L10n;
class AudioPlayerBar;
class ContentPlacard;
class MarkdownEditor;
class MinutesPane;
class TranscriptPane;

// Everything it shows is read from the model; what it does is a call into the model, a change of the screen's
// sheet or pending deletion, or of its own editing state.
class TranscriptDetailColumn : public QWidget {
    Q_OBJECT

public:
    struct Bindings {
        // Sets the sheet the screen presents.
        std::function<void(std::optional<TranscriptionSheet>)> sheet;
        // Hands the screen a transcript for its delete confirmation.
        std::function<void(const TranscriptRecord&)> deleting;
        // The model a new chat would use, for minutes; none when there is none.
        std::function<std::optional<std::string>()> modelIdentifier;
    };
    TranscriptDetailColumn(TranscriptionModel& model, L10n& l10n, Bindings bindings, MediaPlaybackFactory playback,
                           std::string storageHost, QWidget* parent = nullptr);

    using Tab = TranscriptionModel::Tab;
    Tab tab() const { return model_.tab(); }
    void setTab(Tab tab);
    bool isEditing() const { return editing_.has_value(); }
    void startEditing();
    TranscriptAudioPlayer& player() const { return *player_; }
    // The model for generating minutes or improving; none when there is none.
    std::optional<std::string> chosenModel() const;

    // The actions, as the buttons run them.
    void generateMinutes();
    void openImprove();
    void openRename();
    void openExport(const std::string& format);
    void copyShown();
    void clearTranscript();
    void deleteTranscript();

    // The detail follows the model's selection, listed or not.
    void showSelection();
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The title starts where the layout starts, whatever its own script.
    void alignHeading();
    QString currentText() const;
    QIcon spinnerIcon() const;
    // The placard of a transcript without text: being recorded (or paused), being finished, or empty.
    void showPlacard(const TranscriptRecord& record);

    TranscriptionModel& model_;
    L10n& l10n_;
    Bindings bindings_;
    std::optional<Tab> editing_;
    std::string shownID_;
    QLabel* heading_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* chip_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QLabel* progress_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QFrame* headerDivider_ = nullptr;
    QFrame* tabDivider_ = nullptr;
    TranscriptAudioPlayer* player_ = nullptr;
    AudioPlayerBar* playerBar_ = nullptr;
    QToolButton* rename_ = nullptr;
    QWidget* tabBar_ = nullptr;
    QPushButton* transcriptTab_ = nullptr;
    QPushButton* minutesTab_ = nullptr;
    QWidget* actions_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* improve_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* export_ = nullptr;
    QToolButton* generate_ = nullptr;
    QToolButton* more_ = nullptr;
    QTimer* spinner_ = nullptr;
    int spinStep_ = 0;
    QStackedWidget* content_ = nullptr;
    MinutesPane* minutes_ = nullptr;
    MarkdownEditor* editor_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    TranscriptPane* transcript_ = nullptr;
    ContentPlacard* empty_ = nullptr;
    ContentPlacard* invitation_ = nullptr;
    QPushButton* inviteRecord_ = nullptr;
    QPushButton* invitePick_ = nullptr;
};

} // namespace Korvane
