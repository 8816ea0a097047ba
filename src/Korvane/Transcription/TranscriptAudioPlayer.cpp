// How the open transcript's audio parts are loaded from the storage host and played.

#include "Korvane/Transcription/TranscriptAudioPlayer.h"

#include "Korvane/Backend/WebAddress.h"
#include "Korvane/FileRules/FileNames.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace Korvane {

// Plays one audio address at a time through a playback made by the factory, and mirrors its
// position, length and playing state for listeners of changed. playFrom and toggle both go through
// load, which takes only addresses that pass the storage host check. Each playback's callbacks
// carry the generation_ they were made under, so reports from a replaced one are dropped.
TranscriptAudioPlayer::TranscriptAudioPlayer(MediaPlaybackFactory factory, std::string storageHost, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), storageHost_(std::move(storageHost))
{
}

// Releases the playback while the other members still exist, as its callbacks may reach them.
TranscriptAudioPlayer::~TranscriptAudioPlayer() { playback_.reset(); }

// Keeps the record's order but closes gaps: if the first of three addresses is refused, index 0
// means the second.
std::vector<std::string> TranscriptAudioPlayer::playableParts(const TranscriptRecord& record) const
{
    std::vector<std::string> parts;
    for (const auto& url : record.audioURLs)
        if (isPlayable(url)) parts.push_back(url);
    return parts;
}

bool TranscriptAudioPlayer::isPlayable(const std::string& url) const
{
    const DesktopCore::AnyValue value(url);
    return trustedStorageURL(&value, storageHost_).has_value();
}

void TranscriptAudioPlayer::setPartIndex(std::size_t index)
{
    if (partIndex_ == index) return;
    partIndex_ = index;
    Q_EMIT changed();
}

void TranscriptAudioPlayer::load(const std::string& url)
{
    // Loading the same address again keeps its playback and position, which lets toggle pause and
    // continue.
    if (loadedURL_ == url) return;
    if (!isPlayable(url) || !factory_) return;
    stop();
    // Taken after stop(), which raises the counter too. The QPointer covers the other case, a
    // callback arriving once the player is gone.
    const std::uint64_t generation = ++generation_;
    const QPointer<TranscriptAudioPlayer> self(this);
    const auto current = [self, generation] { return self && self->generation_ == generation ? self.data() : nullptr; };
    playback_ = factory_(url, {.time =
                                   [current](double seconds) {
                                       if (auto* player = current()) player->setTime(std::isfinite(seconds) ? seconds : 0);
                                   },
                               .duration =
                                   [current](double seconds) {
                                       // A length that is zero, negative or not finite leaves the
                                       // known duration as it was.
                                       if (auto* player = current(); player && std::isfinite(seconds) && seconds > 0)
                                           player->setDuration(seconds);
                                   },
                               .ended =
                                   [current] {
                                       // The position stays at the end; the next part is not started.
                                       if (auto* player = current()) player->setPlaying(false);
                                   }});
    // loadedURL_ is still empty here, so a later load of the same address tries again.
    if (!playback_) return;
    loadedURL_ = url;
    Q_EMIT changed();
}

void TranscriptAudioPlayer::playFrom(double seconds, const TranscriptRecord& record)
{
    const auto parts = playableParts(record);
    if (parts.empty()) return;
    // If the loaded address belongs to this record, the chosen part index stands; otherwise the
    // record's preferred part is taken.
    if (!loadedURL_ || std::find(parts.begin(), parts.end(), *loadedURL_) == parts.end()) {
        TranscriptRecord trusted = record;
        // The preferred index must count in the same filtered list that it is used on below.
        trusted.audioURLs = parts;
        setPartIndex(trusted.preferredPartIndex());
    }
    // An index left over from a longer list falls back to the last part: 5 with two parts gives 1.
    // The empty check above keeps size() - 1 from wrapping.
    load(parts[std::min(parts.size() - 1, partIndex_)]);
    // Must follow load, which resets the time to 0 when it replaces the playback.
    seek(seconds);
    if (!playback_) return;
    playback_->play();
    setPlaying(true);
}

void TranscriptAudioPlayer::toggle(const std::string& url)
{
    load(url);
    if (!playback_) return;
    if (playing_) {
        playback_->pause();
        setPlaying(false);
    } else {
        playback_->play();
        setPlaying(true);
    }
}

void TranscriptAudioPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (playback_) playback_->seek(seconds);
    setTime(seconds);
}

void TranscriptAudioPlayer::stop()
{
    // Raised first, so callbacks set off by pausing or releasing the playback no longer count.
    ++generation_;
    if (playback_) playback_->pause();
    playback_.reset();
    const bool wasLoaded = loadedURL_.has_value();
    loadedURL_.reset();
    setPlaying(false);
    setTime(0);
    setDuration(0);
    if (wasLoaded) Q_EMIT changed();
}

void TranscriptAudioPlayer::setPlaying(bool playing)
{
    if (playing_ == playing) return;
    playing_ = playing;
    Q_EMIT changed();
}

void TranscriptAudioPlayer::setTime(double seconds)
{
    // NaN never equals itself and would emit on each call; the callers here pass finite values.
    if (time_ == seconds) return;
    time_ = seconds;
    Q_EMIT changed();
}

void TranscriptAudioPlayer::setDuration(double seconds)
{
    if (duration_ == seconds) return;
    duration_ = seconds;
    Q_EMIT changed();
}

} // namespace Korvane
