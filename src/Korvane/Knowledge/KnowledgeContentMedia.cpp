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

// The size is taken from the label's own font, so the heading follows the desktop's font setting:
// a 10 point font gives 12.5 points. Callers add the returned label to a layout themselves.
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

// A leading-aligned column padded 20 on every side, the canvas a media view scrolls.
QWidget* paddedColumn(const QString& name, KnowledgeView view, int spacing, QVBoxLayout*& column)
{
    // The canvas starts without a parent; showMediaPage gives it to the scroll area, which owns it
    // from then on.
    auto* canvas = new QWidget;
    canvas->setObjectName(name);
    // The view's raw value goes along as a property, so that showMediaPage can tell a redraw of
    // the same view from a change to another one.
    canvas->setProperty("view", qt(rawValue(view)));
    column = new QVBoxLayout(canvas);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return canvas;
}

} // namespace

KnowledgeCardActions KnowledgeContent::cardActions()
{
    KnowledgeCardActions actions;
    const QPointer<KnowledgeContent> screen(this);
    // Later, not now: opening or pinning may rebuild the page whose button was pressed.
    actions.open = [screen](const KnowledgeEntry& entry) {
        // The entry is copied into the queued call, because the card that passed it by reference
        // may be gone when the call runs. The screen is tested again at that moment for the same
        // reason.
        QTimer::singleShot(0, screen, [screen, entry] {
            if (screen) screen->open(entry);
        });
    };
    actions.togglePin = [screen](const KnowledgeEntry& entry) {
        QTimer::singleShot(0, screen, [screen, entry] {
            if (screen) screen->model_.toggleFavorite(entry);
        });
    };
    // Pins are looked up at each call rather than copied, so a card asks for the present state;
    // once the screen is gone the answer is false.
    actions.pinned = [screen](const KnowledgeEntry& entry) { return screen && screen->model_.state().pins.contains(entry.key); };
    actions.http = http_;
    // What media() returns is fetched once and kept in the callback, so loading a picture does not
    // go through the screen, unlike opening and pinning.
    actions.loadPicture = [media = media()](ContentImage& picture, const KnowledgeEntry& entry) {
        const auto address = entry.imageURL();
        loadImage(picture, entry.content, entry.imageReference(), address ? std::optional(QUrl(qt(*address))) : std::nullopt, media);
    };
    return actions;
}

// Takes over the canvas and puts it in place of the one shown before. The scroll area is made at
// the first call and reused afterwards, which is what lets a redraw keep its scroll position.
void KnowledgeContent::showMediaPage(QWidget* canvas)
{
    int kept = 0;
    if (!mediaPage_) {
        mediaPage_ = new QScrollArea(rows_->parentWidget());
        mediaPage_->setObjectName(QStringLiteral("knowledgeMedia"));
        mediaPage_->setWidgetResizable(true);
        mediaPage_->setFrameShape(QFrame::NoFrame);
        // A bar that is always there keeps the width left for the cards the same, whether or not
        // the content is taller than the page.
        mediaPage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The cast relies on the parent of rows_ having a box layout; stretch 1 lets the page take
        // the height that the hidden rows leave.
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(mediaPage_, 1);
    } else {
        // Read before the swap, because a newly set widget starts at the top.
        kept = mediaPage_->verticalScrollBar()->value();
    }
    // Later, not now: the redraw may come from a press on one of the old cards.
    if (auto* old = mediaPage_->takeWidget()) {
        // The place counts only within one view: scrolled to 340 in the videos, a redraw of the
        // videos returns to 340, while a change to the courses starts at 0.
        kept = old->property("view") == canvas->property("view") ? kept : 0;
        old->hide();
        old->deleteLater();
    }
    mediaPage_->setWidget(canvas);
    // The grids were built before they stood in a scroll area, so they are told about it here,
    // after setWidget.
    for (auto* grid : canvas->findChildren<MediaCards*>()) grid->follow(mediaPage_);
    rows_->hide();
    mediaPage_->show();
    // A pin or a reload keeps the place the person scrolled to.
    if (kept > 0)
        QTimer::singleShot(0, mediaPage_, [page = QPointer<QScrollArea>(mediaPage_), kept] {
            // The bar knows the new canvas's height only after layout, hence the wait. It also
            // limits the value to its range, so a canvas that became shorter ends at its bottom.
            if (page) page->verticalScrollBar()->setValue(kept);
        });
}

MediaCard* KnowledgeContent::mediaCard(const KnowledgeEntry& entry, QWidget* parent) { return new MediaCard(entry, cardActions(), l10n_, parent); }

MediaCards* KnowledgeContent::mediaCards(std::vector<KnowledgeEntry> entries, QWidget* parent)
{
    // The grid makes its cards through this callback, so mediaCard stays the one place where the
    // screen builds a card.
    return new MediaCards(
        std::move(entries), [this](const KnowledgeEntry& entry, QWidget* cardParent) { return mediaCard(entry, cardParent); }, parent);
}

LatestVideoRow* KnowledgeContent::latestVideoRow(const KnowledgeEntry& entry, QWidget* parent)
{
    return new LatestVideoRow(entry, cardActions(), l10n_, parent);
}

void KnowledgeContent::newViewFrame()
{
    QVBoxLayout* column = nullptr;
    auto* canvas = paddedColumn(QStringLiteral("knowledgeNewView"), KnowledgeView::latest, 18, column);
    newViewContent(*column, canvas);
    // The stretch takes up the spare height, so a few cards stay at the top instead of spreading
    // over the page.
    column->addStretch(1);
    showMediaPage(canvas);
}

void KnowledgeContent::newViewContent(QBoxLayout& column, QWidget* canvas)
{
    const auto& state = model_.state();
    if (state.latestVideo) {
        column.addWidget(sectionHeading(text("KENNISBANK.LATEST_VIDEO"), canvas));
        column.addWidget(latestVideoRow(*state.latestVideo, canvas));
    }
    const auto more = model_.entries(KnowledgeView::latest);
    if (!more.empty()) {
        column.addWidget(sectionHeading(text("KENNISBANK.MORE_NEW_VIDEOS"), canvas));
        column.addWidget(mediaCards(more, canvas));
    }
    // The empty message needs both parts to be missing: a latest video alone already counts as
    // content.
    if (!state.latestVideo && more.empty()) column.addWidget(unavailableView("sparkles.tv", text("KENNISBANK.EMPTY_VIEW"), canvas));
}

void KnowledgeContent::mediaFrame(const std::vector<KnowledgeEntry>& entries)
{
    QVBoxLayout* column = nullptr;
    auto* canvas = paddedColumn(QStringLiteral("knowledgeMediaGrid"), view_, 16, column);
    mediaGrid(entries, *column, canvas);
    column->addStretch(1);
    showMediaPage(canvas);
}

void KnowledgeContent::mediaGrid(const std::vector<KnowledgeEntry>& entries, QBoxLayout& column, QWidget* canvas)
{
    // The category row is built apart from the filtered entries, so it stays above an empty grid
    // and the way back to all videos remains. It may be null when no video names a category.
    if (view_ == KnowledgeView::videos)
        if (auto* categories = videoCategoryRow(canvas)) column.addWidget(categories);
    column.addWidget(mediaCards(entries, canvas));
    if (entries.empty()) {
        column.addSpacing(60);
        column.addWidget(unavailableView("play.rectangle", text("KENNISBANK.EMPTY_VIEW"), canvas));
    }
}

QString KnowledgeContent::videoCategoryLabel(const std::string& category) const
{
    // A category "intro" is looked up as DOCUMENTATIE.TABS.INTRO; without a text for that key the
    // category is shown as it is stored.
    const auto key = "DOCUMENTATIE.TABS." + qt(category).toUpper().toStdString();
    return l10n_.hasText(key) ? qt(l10n_.text(key)) : qt(category);
}

QWidget* KnowledgeContent::videoCategoryRow(QWidget* parent)
{
    // Every category of the view, not only the shown ones: choosing one keeps the others offered.
    std::vector<std::string> found;
    for (const auto& entry : model_.entries(KnowledgeView::videos))
        if (const auto* category = textMember(entry.data, "categorie")) found.push_back(*category);
    // Sorting comes first because unique drops only neighbouring duplicates: b, a, b becomes a, b,
    // b and then a, b. Spellings that differ in case stay separate, as the filter in viewEntries
    // also compares exactly.
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty()) return nullptr;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("knowledgeVideoCategories"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // A picker's title stands before it, as a titled picker shows it.
    videoCategoryTitle_ = new QLabel(text("KENNISBANK.CATEGORY"), row);
    videoCategoryTitle_->setObjectName(QStringLiteral("knowledgeVideoCategoryTitle"));
    videoCategoryTitle_->setTextFormat(Qt::PlainText);
    videoCategoryPicker_ = new SegmentedPicker(row);
    videoCategoryPicker_->setObjectName(QStringLiteral("knowledgeVideoCategory"));
    videoCategoryTitle_->setBuddy(videoCategoryPicker_);
    // This item carries an empty category, with which viewEntries leaves no video out.
    videoCategoryPicker_->addItem(text("KENNISBANK.ALL"), QString());
    for (const auto& category : found) videoCategoryPicker_->addItem(videoCategoryLabel(category), qt(category));
    const int chosen = videoCategoryPicker_->findData(qt(videoCategory_));
    videoCategoryPicker_->setCurrentIndex(chosen);
    videoCategoryPicker_->setToolTip(text("KENNISBANK.CATEGORY"));
    videoCategoryPicker_->setAccessibleName(text("KENNISBANK.CATEGORY"));
    // The handler keeps the picker it was made for, since the member points to a newer one after
    // the next redraw.
    connect(videoCategoryPicker_, &SegmentedPicker::activated, this, [this, picker = videoCategoryPicker_](int index) {
        if (!picker) return;
        // Stored before the redraw, because fillRows filters by this member and the new picker
        // takes its choice from it.
        videoCategory_ = picker->itemData(index).toString().toStdString();
        // The frame this picker stands in is replaced later, never under its own press.
        fillRows();
    });
    line->addWidget(videoCategoryTitle_);
    line->addWidget(videoCategoryPicker_);
    line->addStretch(1);
    return row;
}

// A blank or absent link does nothing, an address with a scheme goes to the desktop, and the rest
// goes to the web application: " /taken " is trimmed to "/taken", has no scheme and is passed on
// as a path.
void KnowledgeContent::openSidebarLink(const KnowledgeEntry& entry)
{
    const auto* stored = textMember(entry.data, "link");
    const auto link = stored ? qt(*stored).trimmed() : QString();
    if (link.isEmpty()) return;
    const QUrl address(link, QUrl::StrictMode);
    // An address with a scheme opens on the desktop when it is a web or mail address; any other
    // scheme opens nothing, so that a record's link cannot open local files or start programs.
    if (address.isValid() && !address.scheme().isEmpty()) {
        // The return stands outside this test, so an address that is refused ends here and is not
        // tried as a path of the web application.
        if (const auto accepted = validatedLinkURL(address)) Korvane::openAddress(*accepted, this, l10n_);
        return;
    }
    // Anything else is a path of the web application, which the window follows.
    if (openWebAppPath_) openWebAppPath_(link.toStdString());
}

} // namespace Korvane
