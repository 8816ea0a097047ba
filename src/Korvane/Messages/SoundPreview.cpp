// Which files the sound preview plays, and how it is laid out.

#include "Korvane/Messages/SoundPreview.h"

#include "Korvane/Messages/PlaybackBar.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

bool SoundPreview::handles(const QString& suffix)
{
    static const QStringList sounds{QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                    QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("flac")};
    return sounds.contains(suffix);
}

SoundPreview::SoundPreview(const QString& path, QWidget* parent) : QWidget(parent)
{
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(new QAudioOutput(player_));
    player_->setSource(QUrl::fromLocalFile(path));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* name = new QLabel(QFileInfo(path).fileName(), this);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addWidget(new PlaybackBar(*player_, this));
    layout->addStretch(1);
}

} // namespace Korvane
