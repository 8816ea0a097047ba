// One card of the news feed: its picture, date, category, tags, texts and the button its link asks for.

#pragma once

#include "Korvane/News/NewsModel.h"

#include <QFrame>
#include <QUrl>

class QPaintEvent;
class QPushButton;
class QWidget;

namespace Korvane {

class ContentImage;
class L10n;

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

} // namespace Korvane
