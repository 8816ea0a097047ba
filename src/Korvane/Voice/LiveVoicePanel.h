// The floating window of a live voice conversation and the host that opens and closes it.

#pragma once

#include "Korvane/Voice/LiveVoiceController.h"

#include "DesktopCore/UserDefaults.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QTimer;
class QPropertyAnimation;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QFrame;

namespace Korvane {

class L10n;

// The microphone level meter: the microphone symbol (crossed out while muted) beside a gauge of the
// level that glides to each new value; read to assistive technology as one element whose value is its percent.
class VoiceLevelMeter final : public QWidget {
    Q_OBJECT

public:
    VoiceLevelMeter(const L10n& l10n, QWidget* parent = nullptr);

    // The session's input level (0 to 1) and whether it is muted.
    void setLevel(double level, bool muted);
    double level() const { return level_; }
    bool muted() const { return muted_; }
    // What assistive technology reads as the meter's value: its percent, or the muted text.
    const QString& accessibleValue() const { return accessibleValue_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    const L10n& l10n_;
    double level_ = 0;
    bool muted_ = false;
    QString accessibleValue_;
    QLabel* symbol_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QPropertyAnimation* motion_ = nullptr;
};

// The content of the live voice panel: title and status, the level meter, the tool in use, the
// current utterance and answer, microphone notes and errors, and the controls (switch to the text
// chat, mute, end or start again). Reads the controller and its session; every button calls one of
// their operations.
class LiveVoicePanelView : public QWidget {
    Q_OBJECT

public:
    LiveVoicePanelView(LiveVoiceController& controller, const L10n& l10n, QWidget* parent = nullptr);

    void refresh();
    // The last text announced to assistive technology (status or error).
    const QString& lastAnnouncement() const { return lastAnnouncement_; }

    // What the panel shows, worked out anew on every refresh from the controller and its session.
    bool isConnecting() const;
    QString statusText() const;
    // The controller's notice wins over the session's error.
    std::optional<QString> errorText() const;
    QString toolLabel(const std::string& toolName) const;

private:
    QString text(std::string_view key) const;
    void announce(const QString& text);
    void drawHeaderSymbol();

    LiveVoiceController& controller_;
    const L10n& l10n_;
    QLabel* symbol_ = nullptr;
    QTimer* symbolEffect_ = nullptr;
    std::size_t effectStep_ = 0;
    std::string headerSymbol_;
    bool headerConnected_ = false;
    QLabel* title_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* showChat_ = nullptr;
    VoiceLevelMeter* meter_ = nullptr;
    QFrame* toolRow_ = nullptr;
    QLabel* toolLabel_ = nullptr;
    QScrollArea* transcript_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* userBubble_ = nullptr;
    QWidget* userRow_ = nullptr;
    QLabel* assistant_ = nullptr;
    QWidget* microphonePromptRow_ = nullptr;
    QLabel* microphonePromptSymbol_ = nullptr;
    QLabel* microphonePrompt_ = nullptr;
    QLabel* deniedSymbol_ = nullptr;
    QLabel* deniedTitle_ = nullptr;
    QLabel* deniedText_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorSymbol_ = nullptr;
    QWidget* microphoneDenied_ = nullptr;
    QPushButton* microphoneSettings_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QToolButton* textChat_ = nullptr;
    QToolButton* mute_ = nullptr;
    QPushButton* end_ = nullptr;
    QPushButton* start_ = nullptr;
    QString shownStatus_;
    std::string shownUserTranscript_;
    std::string shownAssistantTranscript_;
    bool followEnd_ = false;
    std::optional<QString> shownError_;
    bool firstRefresh_ = true;
    QString lastAnnouncement_;
};

// The panel's window around its view: the title, the interface language's direction (mirrored for
// right-to-left languages) and locale, followed when the language changes. The colour scheme is the
// application's, which follows the appearance setting.
class LiveVoicePanelRoot : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{360, 440};
    static constexpr QSize minimumSize{300, 340};

    LiveVoicePanelRoot(LiveVoiceController& controller, const L10n& l10n, QWidget* parent = nullptr);

    // The user closed the window: asked before it goes.
    std::function<void()> onUserClose;

    LiveVoicePanelView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyLanguage();

    const L10n& l10n_;
    LiveVoicePanelView* view_ = nullptr;
};

// Shows and closes the controller's panel: one window at a time, floating beside the main window
// (its saved frame when there is one), shown without taking the focus. Closing the window by hand
// stops the conversation exactly once.
class LiveVoicePanelController final : public VoicePanelHost {
public:
    LiveVoicePanelController(LiveVoiceController& controller, const L10n& l10n, QWidget* mainWindow,
                             std::shared_ptr<DesktopCore::UserDefaults> defaults);
    ~LiveVoicePanelController() override;

    void show() override;
    void close() override;
    LiveVoicePanelRoot* panel() const { return panel_; }

private:
    LiveVoiceController& controller_;
    const L10n& l10n_;
    QPointer<QWidget> mainWindow_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    QPointer<LiveVoicePanelRoot> panel_;
    bool closing_ = false;
};

} // namespace Korvane
