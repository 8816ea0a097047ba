// Which files the sound preview plays, and how it is laid out.

#include "Korvane/Messages/SoundPreview.h"

#include "Korvane/Messages/PlaybackBar.h"

#include "MediaPlayers/MediaPlayers.h"

#include <QFileInfo>
#include <QLabel>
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
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* name = new QLabel(QFileInfo(path).fileName(), this);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    // Without Qt Multimedia's module the name stands alone, as with no controls to offer.
    if (const auto* players = MediaPlayers::playersOrNone("Messages")) {
        player_ = players->create(this);
        players->setSource(player_, QUrl::fromLocalFile(path));
        layout->addWidget(new PlaybackBar(*player_, *players, this));
    }
    layout->addStretch(1);
}

} // namespace Korvane
