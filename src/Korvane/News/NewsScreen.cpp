// How the news place lays out its cards and carries out their buttons.

#include "Korvane/News/NewsScreen.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeScreen.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/News/NewsLinks.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/HttpClient.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* wrapped(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    return label;
}

// A Markdown text as a label shows it. In a mirrored layout each left-to-right paragraph is isolated
// as `mirroredContent` does it: it stands at the layout's start and keeps its full stop at its end.
// Marks put before the Markdown could change what it means, so they go into the rendered blocks.
void setMarkdownBody(QLabel* label, const QString& markdown, bool rightToLeftLayout)
{
    if (!rightToLeftLayout) {
        label->setTextFormat(Qt::MarkdownText);
        label->setText(markdown);
        return;
    }
    QTextDocument document;
    document.setMarkdown(markdown);
    for (auto block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty() || block.text().isRightToLeft()) continue;
        QTextCursor start(block);
        start.insertText(QStringLiteral("\u200F\u2068"));
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        end.insertText(QStringLiteral("\u2069"));
    }
    // The document's default font would be fixed in the body's style; the label's own font stays in charge.
    static const QRegularExpression bodyStyle(QStringLiteral("<body style=\"[^\"]*\">"));
    label->setTextFormat(Qt::RichText);
    label->setText(document.toHtml().replace(bodyStyle, QStringLiteral("<body>")));
}

// A symbol and a text side by side, as the meta line shows them.
QWidget* symbolLabel(std::string_view symbol, const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    showSymbol(icon, symbol, 14);
    layout->addWidget(icon);
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return box;
}

QFont scaled(QFont font, double factor, bool bold)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

NewsCard::NewsCard(const NativeContentItem& item, bool imageLeading, L10n& l10n, QWidget* parent) : QFrame(parent), item_(item)
{
    setObjectName(QStringLiteral("nieuws-") + qt(item.sourceID));
    // The card paints its own rounded background.
    setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(20);

    picture_ = new ContentImage("newspaper", {}, this);
    // Dutch or English content in a mirrored card stands at the card's start and keeps its full stop at its end.
    const bool rightToLeft = TranslationLanguage::isRightToLeft(l10n.language()->value());
    const auto content = [rightToLeft](std::string_view text) { return qt(mirroredContent(text, rightToLeft)); };
    picture_->setObjectName(QStringLiteral("newsPicture"));
    picture_->setAccessibleName(qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE")));
    picture_->setFixedSize(240, 180);
    picture_->setCornerRadius(10);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    const auto* date = textMember(item.data, "datum");
    if (date && !date->empty()) meta->addWidget(symbolLabel("calendar", qt(*date), this));
    if (const auto category = item.category(); !category.empty())
        meta->addWidget(symbolLabel(category == "Update" ? "arrow.triangle.2.circlepath" : "newspaper", content(category), this));
    meta->addStretch(1);
    texts->addLayout(meta);

    if (const auto tags = item.tags(); !tags.empty()) {
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        for (const auto& name : tags) {
            auto* badge = new QLabel(content(name), this);
            badge->setObjectName(QStringLiteral("newsTag"));
            badge->setTextFormat(Qt::PlainText);
            const auto accent = palette().color(QPalette::Highlight);
            badge->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 6px; padding: 1px 6px; }")
                                     .arg(accent.name()));
            badges->addWidget(badge);
        }
        badges->addStretch(1);
        texts->addLayout(badges);
    }

    auto* title = wrapped(content(item.localizedText("titel")), this);
    title->setObjectName(QStringLiteral("newsTitle"));
    title->setFont(scaled(title->font(), 1.45, true));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    if (const auto subtitle = item.localizedText("subtitel"); !subtitle.empty()) {
        auto* label = wrapped(content(subtitle), this);
        label->setFont(scaled(label->font(), 1.1, true));
        label->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(label);
    }
    if (const auto body = item.localizedText("beschrijving"); !body.empty()) {
        auto* label = wrapped(QString(), this);
        setMarkdownBody(label, qt(body), rightToLeft);
        label->setObjectName(QStringLiteral("newsBody"));
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Links inside the text leave the application only as web or mail addresses.
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            if (const auto url = validatedLinkURLFromText(link)) Q_EMIT linkRequested(*url);
        });
        texts->addWidget(label);
    }
    if (const auto closing = item.localizedText("afsluiting"); !closing.empty()) {
        auto* label = wrapped(content(closing), this);
        auto font = label->font();
        font.setItalic(true);
        label->setFont(font);
        texts->addWidget(label);
    }
    if (const auto action = newsButton(item, l10n.text("NIEUWS.READ_MORE"))) {
        button_ = new QPushButton(symbolIcon(action->symbol, style()), qt(action->caption), this);
        button_->setObjectName(QStringLiteral("newsAction"));
        button_->setProperty("symbol", qt(action->symbol));
        button_->setDefault(true);
        connect(button_, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(item_); });
        auto* line = new QHBoxLayout;
        line->addWidget(button_);
        line->addStretch(1);
        texts->addLayout(line);
    }
    texts->addStretch(1);

    if (imageLeading) row->addWidget(picture_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    if (!imageLeading) row->addWidget(picture_, 0, Qt::AlignTop);
}

void NewsCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    painter.end();
    QFrame::paintEvent(event);
}

NewsScreen::NewsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), workspace_(workspace), l10n_(l10n),
      model_(std::make_unique<NewsModel>(services_.news, services_.media)), http_(std::make_shared<DesktopCore::HttpClient>())
{
    setObjectName(QStringLiteral("newsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: the title, the category switch in the middle, the refresh at the end.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("newsToolbar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    auto* title = new QLabel(text("NIEUWS.TITLE"), bar);
    title->setObjectName(QStringLiteral("newsHeading"));
    title->setFont(scaled(title->font(), 1.3, true));
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    categories_ = new SegmentedPicker(bar);
    categories_->setObjectName(QStringLiteral("newsCategories"));
    categories_->setAccessibleName(text("NIEUWS.CATEGORY"));
    for (const auto category : allNewsCategories()) {
        categories_->addItem(text(category == NewsCategory::news ? "NIEUWS.FILTER_NEWS" : "NIEUWS.FILTER_UPDATES"),
                             static_cast<int>(category));
        categories_->segment(categories_->count() - 1)->setObjectName(QStringLiteral("newsCategory-") + qt(rawValue(category)));
    }
    categories_->setCurrentIndex(categories_->findData(static_cast<int>(model_->category())));
    connect(categories_, &SegmentedPicker::activated, this,
            [this](int index) { model_->setCategory(static_cast<NewsCategory>(categories_->itemData(index).toInt())); });
    barLayout->addWidget(categories_);
    barLayout->addStretch(1);
    refresh_ = new QToolButton(bar);
    refresh_->setObjectName(QStringLiteral("newsRefresh"));
    refresh_->setIcon(symbolIcon("arrow.clockwise", style()));
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setAccessibleName(text("COMMON.REFRESH"));
    refresh_->setAutoRaise(true);
    connect(refresh_, &QToolButton::clicked, this, [this] { model_->refresh(); });
    barLayout->addWidget(refresh_);
    auto* ctrlR = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    ctrlR->setContext(Qt::WidgetWithChildrenShortcut);
    connect(ctrlR, &QShortcut::activated, this, [this] { model_->refresh(); });
    layout->addWidget(bar);

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("newsNotice"));
    notice_->setWordWrap(true);
    notice_->setContentsMargins(16, 0, 16, 6);
    notice_->hide();
    layout->addWidget(notice_);
    actions_ = new NewsActions(services_, workspace_, l10n_, this);
    connect(actions_, &NewsActions::notice, this, &NewsScreen::showNotice);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("newsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget(scroll_);
    auto* centred = new QHBoxLayout(canvas);
    centred->setContentsMargins(28, 28, 28, 28);
    column_ = new QWidget(canvas);
    column_->setObjectName(QStringLiteral("newsColumn"));
    column_->setMaximumWidth(920);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(22);
    cardsLayout_ = new QVBoxLayout;
    cardsLayout_->setSpacing(22);
    columnLayout->addLayout(cardsLayout_);
    auto* busy = new QProgressBar(column_);
    busy->setObjectName(QStringLiteral("newsSpinner"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    spinner_ = busy;
    columnLayout->addWidget(spinner_, 0, Qt::AlignHCenter);
    // The empty column: the newspaper over its title, 80 points down.
    placeholderBox_ = new QWidget(column_);
    auto* placeholderLayout = new QVBoxLayout(placeholderBox_);
    placeholderLayout->setContentsMargins(0, 80, 0, 0);
    placeholderLayout->setSpacing(10);
    auto* placeholderSymbol = new QLabel(placeholderBox_);
    placeholderSymbol->setObjectName(QStringLiteral("newsPlaceholderSymbol"));
    showSymbol(placeholderSymbol, "newspaper", 48, QPalette::PlaceholderText);
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(placeholderSymbol);
    placeholder_ = new QLabel(placeholderBox_);
    placeholder_->setObjectName(QStringLiteral("newsPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setFont(scaled(placeholder_->font(), 1.2, true));
    placeholderLayout->addWidget(placeholder_);
    columnLayout->addWidget(placeholderBox_);
    columnLayout->addStretch(1);
    centred->addWidget(column_, 1);
    scroll_->setWidget(canvas);
    layout->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &NewsScreen::checkLastCard);
    canvas->installEventFilter(this);

    connect(model_.get(), &NewsModel::itemsChanged, this, &NewsScreen::rebuild);
    connect(model_.get(), &NewsModel::stateChanged, this, &NewsScreen::syncState);
    connect(model_.get(), &NewsModel::categoryChanged, this, [this] {
        categories_->setCurrentIndex(categories_->findData(static_cast<int>(model_->category())));
    });
    syncState();
    model_->refresh();
}

NewsScreen::~NewsScreen() = default;

QString NewsScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

QList<NewsCard*> NewsScreen::cards() const
{
    QList<NewsCard*> found;
    for (int n = 0; n < cardsLayout_->count(); ++n)
        if (auto* card = qobject_cast<NewsCard*>(cardsLayout_->itemAt(n)->widget())) found.push_back(card);
    return found;
}

QPushButton* NewsScreen::categoryButton(NewsCategory category) const
{
    const int index = categories_->findData(static_cast<int>(category));
    return index < 0 ? nullptr : categories_->segment(index);
}

void NewsScreen::rebuild()
{
    const auto& items = model_->items();
    // Pages only ever append; anything else (a refresh, another category) starts the column anew.
    if (items.size() < shownItems_ || items.empty()) {
        while (auto* entry = cardsLayout_->takeAt(0)) {
            if (auto* widget = entry->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete entry;
        }
        shownItems_ = 0;
    }
    for (auto index = shownItems_; index < items.size(); ++index) {
        const auto& item = items[index];
        cardsLayout_->addWidget(actions_->card(item, index % 2 == 0, column_));
    }
    shownItems_ = items.size();
    syncState();
    QMetaObject::invokeMethod(this, &NewsScreen::checkLastCard, Qt::QueuedConnection);
}

void NewsScreen::syncState()
{
    spinner_->setVisible(model_->loading());
    const bool empty = !model_->loading() && model_->items().empty();
    placeholderBox_->setVisible(empty);
    if (empty) placeholder_->setText(model_->error() ? qt(*model_->error()) : text("NIEUWS.NO_NEWS"));
}

void NewsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QMetaObject::invokeMethod(this, &NewsScreen::checkLastCard, Qt::QueuedConnection);
}

bool NewsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->widget() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &NewsScreen::checkLastCard, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void NewsScreen::checkLastCard()
{
    const auto shown = cards();
    if (shown.isEmpty() || !isVisible()) return;
    // Cards just added have no place until the scroll area has grown the column to hold them; until
    // then every new card would count as shown. The column's resize asks again.
    auto* canvas = scroll_->widget();
    if (canvas->height() < canvas->minimumSizeHint().height()) return;
    auto* last = shown.back();
    if (last->height() <= 0) return;
    const auto top = last->mapTo(scroll_->viewport(), QPoint(0, 0)).y();
    // Shown: inside the viewport and not clipped away. The model ignores the call while a page
    // loads or once the feed has ended.
    if (top < scroll_->viewport()->height() && top + last->height() > 0 && !last->visibleRegion().isEmpty()) model_->loadMore();
}

void NewsScreen::showNotice(const QString& message)
{
    notice_->setText(message);
    notice_->setVisible(!message.isEmpty());
}

void NewsScreen::perform(const NativeContentItem& item) { actions_->perform(item); }

NewsActions::NewsActions(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* host)
    : QObject(host), services_(std::move(services)), workspace_(workspace), l10n_(l10n), host_(host)
{
}

NewsCard* NewsActions::card(const NativeContentItem& item, bool imageLeading, QWidget* parent)
{
    auto* card = new NewsCard(item, imageLeading, l10n_, parent);
    connect(card, &NewsCard::actionRequested, this, &NewsActions::perform);
    connect(card, &NewsCard::linkRequested, this, [this](const QUrl& url) {
        if (services_.openURL) services_.openURL(url);
    });
    if (const auto reference = item.imagePath(); reference && services_.media) {
        // The picture's address is resolved off the main thread; the card may be gone by then.
        QPointer<ContentImage> picture(card->picture());
        inBackground([picture, media = services_.media, reference = *reference, item] {
            auto address = media->resolveURL(reference, item);
            if (!address) return;
            onMainThread(picture, [url = *address](ContentImage& shown) { shown.setAddress(url); });
        });
    }
    return card;
}

void NewsActions::perform(const NativeContentItem& item)
{
    Q_EMIT notice({});
    const auto action = newsAction(item);
    const auto title = qt(item.localizedText("titel"));
    switch (action.kind) {
    case NewsAction::Kind::none:
        return;
    case NewsAction::Kind::video:
        openVideo(item);
        return;
    case NewsAction::Kind::web:
        if (WebEngineSandbox::refusesToStart()) {
            if (services_.openURL) services_.openURL(action.url);
            return;
        }
        if (sheet_) sheet_->close();
        sheet_ = new WebSheet(title, action.url, l10n_, host_);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
        return;
    case NewsAction::Kind::external:
        if (services_.openURL) services_.openURL(action.url);
        return;
    case NewsAction::Kind::appLink:
        if (!openAppLink(action.link, workspace_, services_.webAppURL, services_.openURL))
            Q_EMIT notice(qt(l10n_.text("NIEUWS.NO_WEB_APP")));
        return;
    }
}

void NewsActions::openVideo(const NativeContentItem& item)
{
    const auto link = NewsLink::of(item);
    if (!link.videoReference || !services_.videoDocument) return;
    const auto title = qt(item.localizedText("titel"));
    QPointer<NewsActions> guard(this);
    inBackground([guard, read = services_.videoDocument, reference = *link.videoReference, language = item.language, title] {
        auto document = read(reference);
        onMainThread(guard, [document = std::move(document), reference, language, title](NewsActions& actions) {
            const auto slash = reference.path.rfind('/');
            const auto id = slash == std::string::npos ? reference.path : reference.path.substr(slash + 1);
            const auto database = reference.database == "(default)" || reference.database.empty() ? std::string("default") : reference.database;
            if (actions.sheet_) actions.sheet_->close();
            // The hub's rule: a failed read or a missing document shows in the sheet's video area.
            actions.sheet_ = videoSheetForDocument(title, id, database, document, language, actions.services_.media, actions.l10n_,
                                                   actions.host_, actions.services_.openURL);
            if (!actions.sheet_) return;
            actions.sheet_->setAttribute(Qt::WA_DeleteOnClose);
            actions.sheet_->open();
        });
    });
}

} // namespace Korvane
