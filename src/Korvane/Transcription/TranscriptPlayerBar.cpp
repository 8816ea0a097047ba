// How the transcript's player bar follows Qt Multimedia's player for one part.

#include "Korvane/Transcription/TranscriptPlayerBar.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "MediaPlayers/MediaPlayers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <string>

namespace Korvane {

namespace {

class QtMediaPlayback final : public MediaPlayback {
public:
    // The player is created under owner_ in the initialiser list, which works only because owner_
    // is declared before player_: members are initialised in the order of their declaration.
    // `players` is kept by reference and must outlive the playback.
    QtMediaPlayback(const MediaPlayers::Players& players, const QUrl& url, Events events)
        : players_(players), player_(players.create(&owner_))
    {
        // The player speaks in milliseconds and the events in seconds: 1500 becomes 1.5. The
        // handlers keep copies of the callbacks, since `events` ends with the constructor.
        players_.follow(player_, context_.get(),
                        {.playingChanged = {},
                         .durationChanged = [duration = events.duration](qint64 ms) { duration(double(ms) / 1000.0); },
                         .positionChanged = [time = events.time](qint64 ms) { time(double(ms) / 1000.0); },
                         .ended = events.ended,
                         .failed = {}});
        // Set after the handlers are in place, so that a notification caused by loading already
        // finds them.
        players_.setSource(player_, url);
    }
    ~QtMediaPlayback() override
    {
        // Nothing of a released part reaches the transcript's player.
        context_.reset();
        players_.stop(player_);
    }
    void play() override { players_.play(player_); }
    void pause() override { players_.pause(player_); }
    // Rounded to the nearest millisecond: 12.3456 seconds become 12346.
    void seek(double seconds) override { players_.setPosition(player_, qint64(std::llround(seconds * 1000.0))); }

private:
    const MediaPlayers::Players& players_;
    // The player's parent: it goes with the playback.
    QObject owner_;
    // What the player's notifications are delivered to, gone first.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    QMediaPlayer* player_;
};

} // namespace

// Null means that there is nothing to play with, so the result must be checked before use. The
// address is parsed strictly, so a malformed one is refused rather than repaired.
std::unique_ptr<MediaPlayback> makeQtMediaPlayback(const std::string& url, MediaPlayback::Events events)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid()) return nullptr;
    // Without Qt Multimedia's module there is nothing to play with, as for an address it cannot take.
    const auto* players = MediaPlayers::playersOrNone("Transcription");
    if (!players) return nullptr;
    return std::make_unique<QtMediaPlayback>(*players, parsed, std::move(events));
}

// Player and translations are held by reference and must outlive the bar. User actions go to the
// player, and its `changed` signal brings the new state back through refresh.
AudioPlayerBar::AudioPlayerBar(TranscriptAudioPlayer& player, L10n& l10n, QWidget* parent)
    : QFrame(parent), player_(player), l10n_(l10n)
{
    setObjectName(QStringLiteral("audioPlayerBar"));
    setStyleSheet(QStringLiteral("#audioPlayerBar { background: palette(midlight); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("playButton"));
    // Digits of one width in the caption size, so the times do not jitter as they count.
    const QFont digits = captionFont(monospacedFont(font()));
    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("playerPosition"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("playerSlider"));
    slider_->setAccessibleName(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.AUDIO_RECORDING")));
    length_ = new QLabel(this);
    length_->setObjectName(QStringLiteral("playerLength"));
    for (auto* label : {position_, length_}) {
        label->setFont(digits);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // The part picker stands with its title before it.
    pickerTitle_ = new QLabel(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.PART")), this);
    pickerTitle_->setObjectName(QStringLiteral("partPickerTitle"));
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("partPicker"));
    picker_->setToolTip(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.PART")));
    picker_->setAccessibleName(picker_->toolTip());
    row->addWidget(play_);
    row->addWidget(position_);
    row->addWidget(slider_, 1);
    row->addWidget(length_);
    row->addWidget(pickerTitle_);
    row->addWidget(picker_);
    // Positions are kept in milliseconds on the slider.
    connect(slider_, &QSlider::valueChanged, this, [this](int ms) { player_.seek(double(ms) / 1000.0); });
    connect(play_, &QToolButton::clicked, this, [this] {
        // Also keeps the subtraction below from wrapping round at size 0. An index past the end
        // falls back to the last part: index 5 with two parts plays part 1, counted from 0.
        if (parts_.empty()) return;
        player_.toggle(parts_[std::min(parts_.size() - 1, player_.partIndex())]);
    });
    // `activated` comes only from a choice by the user, so the setCurrentIndex in refresh cannot
    // end up here and stop the playback.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // Picking the current part again leaves it playing.
        if (index < 0 || std::size_t(index) == player_.partIndex()) return;
        player_.setPartIndex(std::size_t(index));
        player_.stop();
    });
    connect(&player_, &TranscriptAudioPlayer::changed, this, &AudioPlayerBar::refresh);
    // Gives the bar its icon, times and hidden picker before a record is set.
    refresh();
}

void AudioPlayerBar::setRecord(const TranscriptRecord& record)
{
    const auto parts = player_.playableParts(record);
    storedDuration_ = record.duration;
    // The same record with the same parts keeps playing, for instance after a mere rename; only
    // the stored length is taken over above. A change of either one stops the player and fills the
    // picker anew.
    if (record.id != recordID_ || parts != parts_) {
        recordID_ = record.id;
        parts_ = parts;
        player_.stop();
        TranscriptRecord trusted = record;
        // The preferred index is worked out over the playable parts, because the picker and the
        // play button count in that list. Counted in the record's full list, it could point at
        // another part once playableParts leaves one out.
        trusted.audioURLs = parts_;
        player_.setPartIndex(trusted.preferredPartIndex());
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        const auto count = std::to_string(parts_.size());
        for (std::size_t i = 0; i < parts_.size(); ++i)
            picker_->addItem(QString::fromStdString(
                l10n_.text("%lld / %lld", {{"count", std::to_string(i + 1)}, {"limit", count}})));
    }
    refresh();
}

// The player's length wins once it is above 0; until then the length stored with the record stands
// in.
double AudioPlayerBar::knownLength() const { return player_.duration() > 0 ? player_.duration() : storedDuration_; }

void AudioPlayerBar::refresh()
{
    const bool playing = player_.isPlaying();
    play_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill"));
    const QString tip = QString::fromStdString(l10n_.text(playing ? "NATIVE.TRANSCRIPTION.PAUSE" : "NATIVE.TRANSCRIPTION.PLAY"));
    play_->setToolTip(tip);
    play_->setAccessibleName(tip);
    position_->setText(QString::fromStdString(TranscriptText::formatSegmentTime(player_.time())));
    length_->setText(QString::fromStdString(TranscriptText::formatSegmentTime(knownLength())));
    // Without this, setting the slider to the playing position would emit valueChanged and make
    // the player seek to where it already is.
    const QSignalBlocker quiet(slider_);
    // The range comes before the value, which the slider cuts to it. A length of 0 gives a range
    // of 1000, 90.5 seconds give 90500, and the upper bound keeps the conversion within an int.
    slider_->setRange(0, int(std::clamp(std::max(1.0, knownLength()) * 1000.0, 1000.0, 2147483647.0)));
    // While the user drags the handle, the playing position does not pull it away.
    if (!slider_->isSliderDown()) slider_->setValue(int(std::clamp(player_.time() * 1000.0, 0.0, 2147483647.0)));
    picker_->setVisible(parts_.size() >= 2);
    pickerTitle_->setVisible(parts_.size() >= 2);
    if (!parts_.empty()) picker_->setCurrentIndex(int(std::min(parts_.size() - 1, player_.partIndex())));
}

} // namespace Korvane
