// The interface to Qt Multimedia's players, which live in a module opened on first use.

#pragma once

#include <QString>
#include <QtGlobal>

#include <expected>
#include <functional>
#include <string>

class QMediaPlayer;
class QObject;
class QUrl;
class QWidget;

namespace MediaPlayers {

// Qt Multimedia links PulseAudio, which links libsndfile and its codecs (FLAC, Vorbis, Opus, mpg123,
// LAME): a dozen libraries loaded and relocated at every start for a window that plays nothing. They
// stay in the module below, which the first sound preview, video or transcript playback opens; the
// program itself calls nothing of Qt Multimedia, it only holds the players the module makes.

// What a player reports, each on the main thread while `context` lives; any may be left empty.
struct Events {
    std::function<void(bool playing)> playingChanged;
    std::function<void(qint64 milliseconds)> durationChanged;
    std::function<void(qint64 milliseconds)> positionChanged;
    std::function<void()> ended;
    std::function<void()> failed;
};

class Players {
public:
    virtual ~Players() = default;
    // A player with its audio output, owned by `parent` (none: the caller's).
    virtual QMediaPlayer* create(QObject* parent) const = 0;
    // The area the player shows its picture in, owned by `parent`.
    virtual QWidget* videoArea(QMediaPlayer* player, QWidget* parent) const = 0;
    virtual void follow(QMediaPlayer* player, QObject* context, Events events) const = 0;
    virtual void setSource(QMediaPlayer* player, const QUrl& source) const = 0;
    virtual void play(QMediaPlayer* player) const = 0;
    virtual void pause(QMediaPlayer* player) const = 0;
    virtual void stop(QMediaPlayer* player) const = 0;
    virtual void setPosition(QMediaPlayer* player, qint64 milliseconds) const = 0;
    virtual bool isPlaying(const QMediaPlayer* player) const = 0;
    virtual qint64 position(const QMediaPlayer* player) const = 0;
    virtual qint64 duration(const QMediaPlayer* player) const = 0;
};

// The module's players, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Players*, QString> players();
// The same players, or none with why logged under the application's `area`: each caller then goes on
// without playback.
const Players* playersOrNone(std::string area);

} // namespace MediaPlayers
