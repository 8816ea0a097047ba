// The news place, its cards, and what a card's button does wherever the card stands.

#pragma once

#include "Korvane/News/NewsModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace DesktopCore {
class HttpClient;
}

namespace Korvane {

class SegmentedPicker;

class ContentImage;
class L10n;
class WorkspaceModel;

// One item of the feed: picture, date and category, tags, title, subtitle, body, closing line and
// the button the record's link asks for.
class NewsCard : public QFrame {
    Q_OBJECT

public:
    NewsCard(const NativeContentItem& item, bool imageLeading, L10n& l10n, QWidget* parent = nullptr);
    const NativeContentItem& item() const { return item_; }
    // None when the record has nothing to follow.
    QPushButton* button() const { return button_; }
    ContentImage* picture() const { return picture_; }

Q_SIGNALS:
    void actionRequested(const NativeContentItem& item);
    // A web or mail address in the body was clicked.
    void linkRequested(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NativeContentItem item_;
    QPushButton* button_ = nullptr;
    ContentImage* picture_ = nullptr;
};

// What a card's button does wherever the card stands (the news place, the knowledge hub): a video
// or web sheet over its host, an address outside, or a link into the application. What it cannot
// open it tells through `notice`.
class NewsActions : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<NativeContentMedia> media;
        // A news record's video document; none when it does not exist. Blocks, off the main thread.
        std::function<std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>(
            const DesktopCore::DocumentReference& reference)>
            videoDocument;
        // The edition's web application; empty: links into it open nothing.
        std::string webAppURL;
        // Opens an address outside the application.
        std::function<void(const QUrl&)> openURL;
    };

    NewsActions(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* host);

    const Services& services() const { return services_; }
    // A card of `item` whose button and links act here and whose picture loads through the media.
    NewsCard* card(const NativeContentItem& item, bool imageLeading, QWidget* parent);
    void perform(const NativeContentItem& item);
    // The sheet a button opened (video or web page); none while closed.
    QDialog* sheet() const { return sheet_; }

Q_SIGNALS:
    // Empty when a new press clears what the last one could not open.
    void notice(const QString& text);

private:
    void openVideo(const NativeContentItem& item);

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    QWidget* host_;
    QPointer<QDialog> sheet_;
};

// The workspace's "news" place: the feed's cards in one centred column, further pages as the last
// card comes into view, the category switch and a refresh.
class NewsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services : NewsActions::Services {
        NewsServices news;
    };

    NewsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~NewsScreen() override;

    NewsModel& model() const { return *model_; }
    QList<NewsCard*> cards() const;
    QPushButton* categoryButton(NewsCategory category) const;
    QToolButton* refreshButton() const { return refresh_; }
    QLabel* placeholder() const { return placeholder_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The sheet a button opened (video or web page); none while closed.
    QDialog* sheet() const { return actions_->sheet(); }
    // The last thing pressing a button could not open, shown under the toolbar.
    QLabel* notice() const { return notice_; }

    // What a card's button does.
    void perform(const NativeContentItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void syncState();
    void checkLastCard();
    void showNotice(const QString& text);
    QString text(std::string_view key) const;

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<NewsModel> model_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* placeholderBox_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* notice_ = nullptr;
    QToolButton* refresh_ = nullptr;
    SegmentedPicker* categories_ = nullptr;
    std::size_t shownItems_ = 0;
    NewsActions* actions_ = nullptr;
    std::shared_ptr<DesktopCore::HttpClient> http_;
};

} // namespace Korvane
