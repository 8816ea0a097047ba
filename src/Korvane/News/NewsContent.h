// What the news place shows of a feed it has: the cards in one centred column, further pages, the category switch, refresh.

#pragma once

#include "Korvane/News/NewsActions.h"
#include "Korvane/News/NewsModel.h"

#include <QWidget>

#include <string_view>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class NewsCard;
class SegmentedPicker;
class WorkspaceModel;

// A news feed that exists: its cards in one centred column, further pages as the last card comes
// into view, the category switch and a refresh. The model outlives it.
class NewsContent : public QWidget {
    Q_OBJECT

public:
    NewsContent(NewsModel& model, NewsActions::Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~NewsContent() override;

    NewsModel& model() const { return model_; }
    QList<NewsCard*> cards() const;
    QPushButton* categoryButton(NewsModel::Category category) const;
    QToolButton* refreshButton() const { return refresh_; }
    QLabel* placeholder() const { return placeholder_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The sheet a button opened (video or web page); none while closed.
    QDialog* sheet() const { return actions_->sheet(); }
    // What a card's button does.
    void performAction(const NativeContentItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void syncState();
    void checkLastCard();
    QString text(std::string_view key) const;

    NewsModel& model_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* placeholderBox_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QToolButton* refresh_ = nullptr;
    SegmentedPicker* categories_ = nullptr;
    std::size_t shownItems_ = 0;
    NewsActions* actions_ = nullptr;
};

} // namespace Korvane
