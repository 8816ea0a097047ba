#include "Korvane/Knowledge/VideoSheet.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/PlaybackBar.h"

#include <QAudioOutput>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace Korvane {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

std::optional<std::string> videoFileReference(const NativeContentItem& item, std::string_view language)
{
    const auto* files = member(item.data, "videoFiles");
    const auto* byLanguage = files ? files->mapValue() : nullptr;
    if (!byLanguage) return std::nullopt;
    for (const auto key : {language.substr(0, 2), std::string_view("nl")}) {
        const auto ids = mediaReferenceIDs(member(*byLanguage, key));
        if (!ids.empty()) return ids.front();
    }
    return std::nullopt;
}

VideoSheet::VideoSheet(const QString& title, const NativeContentItem& item, const std::string& reference,
                       std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent)
    : QDialog(parent), media_(std::move(media))
{
    setObjectName(QStringLiteral("videoSheet"));
    setWindowTitle(title);
    setMinimumSize(720, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, this);
    auto font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    auto* area = new QWidget(this);
    area->setAutoFillBackground(true);
    auto palette = area->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    area->setPalette(palette);
    area_ = new QStackedLayout(area);
    status_ = new QLabel(qt(l10n.text("KENNISBANK.LOADING")), area);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    video_ = new QVideoWidget(area);
    area_->addWidget(status_);
    area_->addWidget(video_);
    layout->addWidget(area, 1);
    const auto description = item.localizedText("beschrijving");
    if (!description.empty()) {
        auto* text = new QLabel(qt(description), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setMaximumHeight(160);
        layout->addWidget(text);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(new QAudioOutput(player_));
    player_->setVideoOutput(video_);
    // Under the picture the player's controls, as a video player has them.
    controls_ = new PlaybackBar(*player_, this);
    layout->insertWidget(layout->indexOf(area) + 1, controls_);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this, failure = qt(localizedDescription(FileFailure::processing))] { fail(failure); });

    if (reference.empty()) {
        fail(qt(l10n.text("DOCUMENTATIE.ERROR_OCCURRED")));
        return;
    }
    if (!media_) {
        fail(qt(localizedDescription(FileFailure::unavailable)));
        return;
    }
    // The texts are taken here, on the main thread.
    const auto unavailable = qt(localizedDescription(FileFailure::unavailable));
    const auto invalidName = qt(localizedDescription(FileFailure::invalidName));
    const auto failure = qt(l10n.text("DOCUMENTATIE.ERROR_OCCURRED"));
    inBackground([guard = QPointer<VideoSheet>(this), media = media_, item, reference, unavailable, invalidName, failure] {
        auto address = media->resolve(reference, item);
        onMainThread(guard, [address = std::move(address), unavailable, invalidName, failure](VideoSheet& sheet) {
            if (address) {
                sheet.play(*address);
                return;
            }
            const auto& error = address.error();
            sheet.fail(error.failure == FileFailure::invalidName ? invalidName : error.failure ? unavailable : failure);
        });
    });
}

QString VideoSheet::error() const
{
    return failed_ ? status_->text() : QString();
}

void VideoSheet::play(const QUrl& address)
{
    area_->setCurrentWidget(video_);
    player_->setSource(address);
    player_->play();
}

void VideoSheet::fail(const QString& text)
{
    failed_ = true;
    controls_->hide();
    status_->setText(text);
    area_->setCurrentWidget(status_);
}

void VideoSheet::done(int result)
{
    player_->pause();
    QDialog::done(result);
}

} // namespace Korvane
