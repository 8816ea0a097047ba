// The knowledge screen's videos and courses as picture cards, the latest video, and a sidebar link.

#include "Korvane/Knowledge/KnowledgeContent.h"

#include "Korvane/Knowledge/ContentImageLoading.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/ContentImage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "KnowledgeContentParts.h"

namespace Korvane {

namespace {

QLabel* sectionHeading(const QString& title, QWidget* parent)
{
    auto* heading = new QLabel(title, parent);
    heading->setObjectName(QStringLiteral("knowledgeMediaHeading"));
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    return heading;
}

} // namespace

KnowledgeCardActions KnowledgeContent::cardActions()
{
    KnowledgeCardActions actions;
    const QPointer<KnowledgeContent> screen(this);
    // Later, not now: opening or pinning may rebuild the page whose button was pressed.
    actions.open = [screen](const KnowledgeEntry& entry) {
        QTimer::singleShot(0, screen, [screen, entry] {
            if (screen) screen->open(entry);
        });
    };
    actions.togglePin = [screen](const KnowledgeEntry& entry) {
        QTimer::singleShot(0, screen, [screen, entry] {
            if (screen) screen->model_.toggleFavorite(entry);
        });
    };
    actions.pinned = [screen](const KnowledgeEntry& entry) { return screen && screen->model_.state().pins.contains(entry.key); };
    actions.http = http_;
    actions.loadPicture = [media = media_](ContentImage& picture, const KnowledgeEntry& entry) {
        const auto address = entry.imageURL();
        loadImage(picture, entry.content, entry.imageReference(), address ? std::optional(QUrl(qt(*address))) : std::nullopt, media);
    };
    return actions;
}

void KnowledgeContent::showMediaPage(QWidget* canvas)
{
    int kept = 0;
    if (!mediaPage_) {
        mediaPage_ = new QScrollArea(rows_->parentWidget());
        mediaPage_->setObjectName(QStringLiteral("knowledgeMedia"));
        mediaPage_->setWidgetResizable(true);
        mediaPage_->setFrameShape(QFrame::NoFrame);
        mediaPage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(mediaPage_, 1);
    } else {
        kept = mediaPage_->verticalScrollBar()->value();
    }
    // Later, not now: the redraw may come from a press on one of the old cards.
    if (auto* old = mediaPage_->takeWidget()) {
        kept = old->property("view") == canvas->property("view") ? kept : 0;
        old->hide();
        old->deleteLater();
    }
    mediaPage_->setWidget(canvas);
    for (auto* grid : canvas->findChildren<KnowledgeCardGrid*>()) grid->follow(mediaPage_);
    rows_->hide();
    mediaPage_->show();
    // A pin or a reload keeps the place the person scrolled to.
    if (kept > 0)
        QTimer::singleShot(0, mediaPage_, [page = QPointer<QScrollArea>(mediaPage_), kept] {
            if (page) page->verticalScrollBar()->setValue(kept);
        });
}

void KnowledgeContent::fillLatest()
{
    const auto& state = model_.state();
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("knowledgeNewView"));
    canvas->setProperty("view", qt(rawValue(KnowledgeView::latest)));
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    const auto actions = cardActions();
    if (state.latestVideo) {
        column->addWidget(sectionHeading(text("KENNISBANK.LATEST_VIDEO"), canvas));
        column->addWidget(new KnowledgeLatestVideoRow(*state.latestVideo, actions, l10n_, canvas));
    }
    const auto more = state.entriesOf(KnowledgeView::latest);
    if (!more.empty()) {
        column->addWidget(sectionHeading(text("KENNISBANK.MORE_NEW_VIDEOS"), canvas));
        column->addWidget(new KnowledgeCardGrid(
            more, [this, actions](const KnowledgeEntry& entry, QWidget* parent) { return new KnowledgeMediaCard(entry, actions, l10n_, parent); },
            canvas));
    }
    if (!state.latestVideo && more.empty()) column->addWidget(unavailableView("sparkles.tv", text("KENNISBANK.EMPTY_VIEW"), canvas));
    column->addStretch(1);
    showMediaPage(canvas);
}

void KnowledgeContent::fillMediaGrid(const std::vector<KnowledgeEntry>& entries)
{
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("knowledgeMediaGrid"));
    canvas->setProperty("view", qt(rawValue(view_)));
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    const auto actions = cardActions();
    column->addWidget(new KnowledgeCardGrid(
        entries, [this, actions](const KnowledgeEntry& entry, QWidget* parent) { return new KnowledgeMediaCard(entry, actions, l10n_, parent); },
        canvas));
    if (entries.empty()) {
        column->addSpacing(60);
        column->addWidget(unavailableView("play.rectangle", text("KENNISBANK.EMPTY_VIEW"), canvas));
    }
    column->addStretch(1);
    showMediaPage(canvas);
}

void KnowledgeContent::openSidebarLink(const KnowledgeEntry& entry)
{
    const auto* stored = textMember(entry.data, "link");
    const auto link = stored ? qt(*stored).trimmed() : QString();
    if (link.isEmpty()) return;
    const QUrl address(link, QUrl::StrictMode);
    // An address with a scheme opens on the desktop when it is a web or mail address; any other
    // scheme opens nothing, so that a record's link cannot open local files or start programs.
    if (address.isValid() && !address.scheme().isEmpty()) {
        if (const auto accepted = validatedLinkURL(address)) Korvane::openAddress(*accepted, this, l10n_);
        return;
    }
    // Anything else is a path of the web application, which the window follows.
    if (openWebAppPath_) openWebAppPath_(link.toStdString());
}

} // namespace Korvane
