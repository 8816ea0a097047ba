// How the video sheet chooses its player or media file and plays it.

#include "Korvane/Knowledge/VideoSheet.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/PlaybackBar.h"

#include "MediaPlayers/MediaPlayers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// Holds the video area at 16:9, as large as the room allows, centred, its corners rounded.
class VideoFrame : public QWidget {
public:
    using QWidget::QWidget;
    // Only the pointer is kept and nothing is laid out here; the next resize places the area. Its
    // geometry is set in this frame's coordinates, so the area has to be a child of the frame.
    void setArea(QWidget* area) { area_ = area; }
    QSize sizeHint() const override { return {640, 360}; }
    QSize minimumSizeHint() const override { return {160, 90}; }

protected:
    // Fits the area into the new size and then cuts its corners. Both depend on the fitted size,
    // so the mask is rebuilt at each resize rather than once.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (!area_) return;
        // The tighter side decides. A frame of 680 by 400 would need a width of 711 to use its
        // full height, so the width wins: the picture becomes 680 by 382, at x 0 and y 9.
        const auto fitted = QSize(16, 9).scaled(size(), Qt::KeepAspectRatio);
        const QRect place(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        area_->setGeometry(place);
        QPainterPath corners;
        // The path starts at the origin because a widget's mask is measured in its own
        // coordinates, not in the frame's.
        corners.addRoundedRect(QRectF(QPointF(), QSizeF(fitted)), 10, 10);
        area_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }

private:
    QWidget* area_ = nullptr;
};

} // namespace

std::optional<std::string> videoFileReference(const NativeContentItem& item, std::string_view language)
{
    // The record maps a two-letter language to its media. A field that is missing or is not a map
    // ends the search here, since there is no map to look in.
    const auto* files = member(item.data, "videoFiles");
    const auto* byLanguage = files ? files->mapValue() : nullptr;
    if (!byLanguage) return std::nullopt;
    // A tag such as "en-GB" is cut to "en" before the lookup. An entry without identifiers counts
    // as absent, so an empty English list still falls through to the Dutch one; of several
    // identifiers the first is taken.
    for (const auto key : {language.substr(0, 2), std::string_view("nl")}) {
        const auto ids = mediaIdentifiers(member(*byLanguage, key));
        if (!ids.empty()) return ids.front();
    }
    return std::nullopt;
}

// Delegates to the waiting sheet first, so every widget loadVideo touches exists by the time it
// runs.
VideoSheet::VideoSheet(const QString& title, const NativeContentItem& item, const VideoSource& source,
                       std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent)
    : VideoSheet(title, std::move(media), l10n, parent)
{
    loadVideo(item, source);
}

// Builds the header, the black area with its stacked pages and the controls, but picks no video.
// loadVideo and fail later switch the page of `stack_`, and loadVideo appends the description to
// this same layout.
VideoSheet::VideoSheet(const QString& title, std::shared_ptr<NativeContentMedia> media, L10n& l10n, QWidget* parent)
    : QDialog(parent), media_(std::move(media)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoSheet"));
    setWindowTitle(title);
    setMinimumSize(720, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    auto font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    // At the leading edge whatever the title's own direction, so a Dutch title in Arabic starts at the right.
    heading->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    header->addWidget(heading, 1);
    // Escape closes the sheet as this button does.
    close_ = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("videoSheetClose"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then close
    // the sheet.
    close_->setAutoDefault(false);
    // Through reject the click also reaches done(), where playback is paused.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* frame = new VideoFrame(this);
    area_ = new QWidget(frame);
    area_->setObjectName(QStringLiteral("videoArea"));
    // A plain child widget does not paint its palette's window colour unless this is on; without
    // it the black set below would not show.
    area_->setAutoFillBackground(true);
    auto palette = area_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    area_->setPalette(palette);
    frame->setArea(area_);
    stack_ = new QStackedLayout(area_);
    // While the source is found: a white progress indicator on the black area.
    auto* waiting = new QWidget(area_);
    auto* centred = new QVBoxLayout(waiting);
    busy_ = new QProgressBar(waiting);
    busy_->setObjectName(QStringLiteral("videoProgress"));
    // An equal minimum and maximum make the bar run without a percentage, as the length of the
    // search is unknown.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    busy_->setAccessibleName(qt(l10n.text("KENNISBANK.LOADING")));
    auto tint = busy_->palette();
    tint.setColor(QPalette::Highlight, Qt::white);
    tint.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
    busy_->setPalette(tint);
    centred->addWidget(busy_, 0, Qt::AlignCenter);
    status_ = new QLabel(area_);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    // Null when no player is available. `player_` is then left null too, and an empty widget takes
    // the picture's place so that the stack keeps its three pages.
    players_ = MediaPlayers::playersOrNone("Knowledge");
    if (players_) {
        player_ = players_->create(this);
        video_ = players_->videoArea(player_, area_);
    } else {
        video_ = new QWidget(area_);
    }
    // A stacked layout shows the first page it is given, so the progress has to be added before
    // the others.
    stack_->addWidget(waiting);
    stack_->addWidget(status_);
    stack_->addWidget(video_);
    layout->addWidget(frame, 1);

    // Under the picture the player's controls, as a video player has them.
    controls_ = players_ ? new PlaybackBar(*player_, *players_, this) : new QWidget(this);
    // `controls_` is set with or without a player, so loadVideo and fail hide it without a null
    // check.
    layout->addWidget(controls_);
    // The player view here has no state of its own to show, so a file it cannot play says so in the area.
    if (players_)
        players_->follow(player_, this,
                         {.playingChanged = {},
                          .durationChanged = {},
                          .positionChanged = {},
                          .ended = {},
                          .failed = [this, failure = qt(localizedDescription(FileFailure::processing))] { fail(failure); }});
}

void VideoSheet::loadVideo(const NativeContentItem& item, const VideoSource& source)
{
    // Cleared before any branch, so reading() is false whether the source plays, fails or is still
    // being resolved.
    reading_ = false;
    auto& l10n = l10n_;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The description comes before the choice of source because several branches below return
    // early; a video that fails thus still shows its text.
    if (const auto text = item.localizedText("beschrijving"); !text.empty()) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("videoDescription"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(160);
        // A bar that is always present keeps the text's width the same whether or not it
        // overflows, so the lines do not wrap anew when it would appear.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        description_ = new MarkdownView(scroll);
        description_->setSource(qt(text));
        scroll->setWidget(description_);
        layout->addWidget(scroll);
    }

    switch (source.kind) {
    case VideoSource::Kind::youtube:
    case VideoSource::Kind::webPage: {
        // The bar drives `player_`, which gets no source for an embedded page.
        controls_->hide();
        const auto engine = WebViews::engine();
        if (!engine) {
            fail(qt(l10n.text("DOCUMENTATIE.ERROR_OCCURRED")));
            return;
        }
        // Off the record: no cookies or cache outlive the sheet.
        web_ = std::make_unique<WebView>(**engine, source.address, this, area_, this);
        web_->widget()->setObjectName(QStringLiteral("videoWebView"));
        stack_->addWidget(web_->widget());
        stack_->setCurrentWidget(web_->widget());
        return;
    }
    case VideoSource::Kind::none:
        fail(qt(l10n.text("DOCUMENTATIE.ERROR_OCCURRED")));
        return;
    case VideoSource::Kind::mediaFile:
        break;
    }
    // Checked only for media files: `media_` turns the reference into an address and `players_`
    // plays it, while the web kinds above need neither.
    if (!media_ || !players_) {
        fail(qt(localizedDescription(FileFailure::unavailable)));
        return;
    }
    // The task owns copies of the item and the reference and shares the media, so it does not
    // depend on the caller's arguments. The sheet travels as a guarded pointer because it may be
    // deleted while the address is resolved.
    inBackground([guard = QPointer<VideoSheet>(this), media = media_, item, reference = source.reference, l10n = &l10n] {
        auto address = media->resolveURL(reference, item);
        onMainThread(guard, [address = std::move(address), l10n](VideoSheet& sheet) {
            if (address) {
                sheet.play(*address);
                return;
            }
            sheet.fail(QString::fromStdString(friendlyErrorMessage(address.error(), *l10n)));
        });
    });
}

// The page goes (with its view) before its profile, a child of the sheet.
VideoSheet::~VideoSheet() = default;

// Null until loadVideo has made a page, and for good when the video is a media file or failed
// before that.
QWebEngineView* VideoSheet::webView() const
{
    return web_ ? web_->engineView() : nullptr;
}

QString VideoSheet::error() const
{
    return failed_ ? status_->text() : QString();
}

// Needs `players_`, which loadVideo checks before it starts resolving. The picture replaces the
// progress first, then the source is set and started.
void VideoSheet::play(const QUrl& address)
{
    stack_->setCurrentWidget(video_);
    players_->setSource(player_, address);
    players_->play(player_);
}

// Ends the wait from any state: before a source is known, while resolving, or when the player
// reports a failure midway, in which case the message covers the picture. A later failure replaces
// the text of an earlier one.
void VideoSheet::fail(const QString& text)
{
    failed_ = true;
    reading_ = false;
    controls_->hide();
    status_->setText(text);
    stack_->setCurrentWidget(status_);
}

// Accept, reject and the window's own close button all end here. `player_` is set only together
// with `players_`, so one check covers both.
void VideoSheet::done(int result)
{
    if (player_) players_->pause(player_);
    QDialog::done(result);
}

} // namespace Korvane
