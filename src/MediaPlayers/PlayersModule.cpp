// The media players module's entry point, the one symbol the programs look up in it: Qt Multimedia.

#include "MediaPlayers/MediaPlayers.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

namespace {

// Implements the players interface with Qt Multimedia and hands one shared instance out through a
// C entry point. The object keeps no state of its own, so one instance can serve many players:
// what matters is held by the QMediaPlayer passed in. A player comes from create, may get a
// picture area from videoArea and callbacks from follow, and is then driven by the short
// forwarding methods.
class QtPlayers final : public MediaPlayers::Players {
public:
    QMediaPlayer* create(QObject* parent) const override
    {
        auto* player = new QMediaPlayer(parent);
        // A Qt 6 player is silent until it has an audio output; as the player's child, the output
        // is deleted with it.
        player->setAudioOutput(new QAudioOutput(player));
        return player;
    }
    QWidget* videoArea(QMediaPlayer* player, QWidget* parent) const override
    {
        auto* video = new QVideoWidget(parent);
        player->setVideoOutput(video);
        return video;
    }
    void follow(QMediaPlayer* player, QObject* context, MediaPlayers::Events events) const override
    {
        // An unset callback gets no connection. Qt drops the connections when the context object
        // is destroyed, so callbacks do not outlive it.
        if (events.playingChanged)
            QObject::connect(player, &QMediaPlayer::playbackStateChanged, context,
                             [changed = std::move(events.playingChanged)](QMediaPlayer::PlaybackState state) {
                                 // Paused and stopped both arrive as false, so going from paused
                                 // to stopped reports false twice in a row.
                                 changed(state == QMediaPlayer::PlayingState);
                             });
        if (events.durationChanged) QObject::connect(player, &QMediaPlayer::durationChanged, context, std::move(events.durationChanged));
        if (events.positionChanged) QObject::connect(player, &QMediaPlayer::positionChanged, context, std::move(events.positionChanged));
        if (events.ended)
            QObject::connect(player, &QMediaPlayer::mediaStatusChanged, context,
                             [ended = std::move(events.ended)](QMediaPlayer::MediaStatus status) {
                                 if (status == QMediaPlayer::EndOfMedia) ended();
                             });
        if (events.failed)
            QObject::connect(player, &QMediaPlayer::errorOccurred, context, [failed = std::move(events.failed)] { failed(); });
    }
    void setSource(QMediaPlayer* player, const QUrl& source) const override { player->setSource(source); }
    void play(QMediaPlayer* player) const override { player->play(); }
    void pause(QMediaPlayer* player) const override { player->pause(); }
    void stop(QMediaPlayer* player) const override { player->stop(); }
    void setPosition(QMediaPlayer* player, qint64 milliseconds) const override { player->setPosition(milliseconds); }
    bool isPlaying(const QMediaPlayer* player) const override { return player->playbackState() == QMediaPlayer::PlayingState; }
    qint64 position(const QMediaPlayer* player) const override { return player->position(); }
    qint64 duration(const QMediaPlayer* player) const override { return player->duration(); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneMediaPlayers()
{
    static QtPlayers players;
    // A void pointer may only be cast back to the type it was made from, so it is turned into the
    // interface first.
    return static_cast<MediaPlayers::Players*>(&players);
}
