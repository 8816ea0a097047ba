#include "Korvane/Messages/SoundPreview.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString clock(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

} // namespace

bool SoundPreview::handles(const QString& suffix)
{
    static const QStringList sounds{QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                    QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("flac")};
    return sounds.contains(suffix);
}

SoundPreview::SoundPreview(const QString& path, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* name = new QLabel(QFileInfo(path).fileName(), this);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* row = new QHBoxLayout;
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("soundPlay"));
    play_->setIcon(symbolIcon("play.fill"));
    play_->setToolTip(translated("NATIVE.TRANSCRIPTION.PLAY"));
    play_->setAccessibleName(play_->toolTip());
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("soundPosition"));
    slider_->setEnabled(false);
    time_ = new QLabel(clock(0), this);
    time_->setObjectName(QStringLiteral("soundTime"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);
    layout->addLayout(row);
    layout->addStretch(1);

    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(this);
    player_->setAudioOutput(output_);
    player_->setSource(QUrl::fromLocalFile(path));
    connect(play_, &QToolButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
        else player_->play();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        play_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill"));
        play_->setToolTip(translated(playing ? "NATIVE.TRANSCRIPTION.PAUSE" : "NATIVE.TRANSCRIPTION.PLAY"));
        play_->setAccessibleName(play_->toolTip());
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        slider_->setRange(0, static_cast<int>(duration));
        slider_->setEnabled(duration > 0);
        showPosition();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(position));
        showPosition();
    });
    connect(slider_, &QSlider::sliderMoved, player_, [this](int value) { player_->setPosition(value); });
}

void SoundPreview::showPosition()
{
    time_->setText(clock(player_->position()) + QStringLiteral(" / ") + clock(player_->duration()));
}

} // namespace Korvane
