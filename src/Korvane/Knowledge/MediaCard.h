// The knowledge hub's picture cards for videos and courses, their adaptive grid and the latest video's row.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Widgets/LineLimitedLabel.h"

#include "DesktopCore/HttpClient.h"

#include <QAbstractButton>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QScrollArea;
class QToolButton;

namespace Korvane {

class ContentImage;
class L10n;

// A date as the locale writes it abbreviated: month name shortened, day and year in the locale's
// order, no weekday and no time.
QString abbreviatedDate(const QDate& date, const std::string& language);

// The symbol a card's picture shows while it has none, by the entry's link type.
std::string_view cardPlaceholder(const KnowledgeEntry& entry);
// The help text key of a card's Open button, by the entry's link type.
std::string_view openHelpKey(const KnowledgeEntry& entry);

// What the cards ask of the hub that shows them.
struct KnowledgeCardActions {
    std::function<void(const KnowledgeEntry&)> open;
    std::function<void(const KnowledgeEntry&)> togglePin;
    std::function<bool(const KnowledgeEntry&)> pinned;
    // Gives the picture its address: the entry's own https picture, or its media reference resolved.
    std::function<void(ContentImage&, const KnowledgeEntry&)> loadPicture;
    std::shared_ptr<DesktopCore::HttpClient> http;
};

// One video or course: its 16:9 picture, title and date with the pin, the preview badge, the
// description, the tags and, at the bottom, Open. A double click anywhere opens it too.
class MediaCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int padding = 12;
    static constexpr int spacing = 8;
    static constexpr qreal cornerRadius = 12;
    static constexpr qreal pictureRadius = 8;

    MediaCard(const KnowledgeEntry& entry, const KnowledgeCardActions& actions, L10n& l10n, QWidget* parent = nullptr);

    const KnowledgeEntry& entry() const { return entry_; }
    ContentImage* picture() const { return picture_; }
    LineLimitedLabel* titleLabel() const { return title_; }
    QLabel* dateLabel() const { return date_; }
    QLabel* badge() const { return badge_; }
    LineLimitedLabel* descriptionLabel() const { return description_; }
    QLabel* tagLine() const { return tags_; }
    QToolButton* pinButton() const { return pin_; }
    QPushButton* openButton() const { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    KnowledgeEntry entry_;
    std::function<void(const KnowledgeEntry&)> opener_;
    ContentImage* picture_ = nullptr;
    LineLimitedLabel* title_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* badge_ = nullptr;
    LineLimitedLabel* description_ = nullptr;
    QLabel* tags_ = nullptr;
    QToolButton* pin_ = nullptr;
    QPushButton* open_ = nullptr;
};

// Cards in as many columns as fit, each 240 to 340 points wide, 16 apart either way, centred; the
// cards of a row share its height. Cards are made only as they come near the visible area of the
// scroll area the grid is followed in.
class MediaCards : public QWidget {
    Q_OBJECT

public:
    static constexpr int minColumn = 240;
    static constexpr int maxColumn = 340;
    static constexpr int gap = 16;
    using Maker = std::function<QWidget*(const KnowledgeEntry&, QWidget* parent)>;

    MediaCards(std::vector<KnowledgeEntry> entries, Maker make, QWidget* parent = nullptr);

    // Columns and their width for a grid `width` wide.
    static int columnsFor(int width);
    static int columnWidthFor(int width);

    std::size_t entryCount() const { return entries_.size(); }
    const std::vector<QWidget*>& cards() const { return cards_; }
    // Makes cards, a row at a time, until they reach `bottom` (grid coordinates) or all are made.
    void buildUntil(int bottom);
    // Makes the cards the scroll area's visible area, and a screen more, needs; again as it scrolls.
    void follow(QScrollArea* area);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void fillVisible();

    std::vector<KnowledgeEntry> entries_;
    Maker make_;
    std::vector<QWidget*> cards_;
    QPointer<QScrollArea> area_;
    bool building_ = false;
};

// The latest video: its 420 by 236 picture under a play symbol, which opens it, beside its title,
// description and pin.
class LatestVideoRow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize pictureSize{420, 236};

    LatestVideoRow(const KnowledgeEntry& entry, const KnowledgeCardActions& actions, L10n& l10n, QWidget* parent = nullptr);

    QAbstractButton* pictureButton() const { return button_; }
    ContentImage* picture() const { return picture_; }
    QLabel* playSymbol() const { return play_; }
    QToolButton* pinButton() const { return pin_; }

private:
    QAbstractButton* button_ = nullptr;
    ContentImage* picture_ = nullptr;
    QLabel* play_ = nullptr;
    QToolButton* pin_ = nullptr;
};

// The platform's content-unavailable view: a large symbol over its title, centred.
QWidget* unavailableView(std::string_view symbol, const QString& title, QWidget* parent);

} // namespace Korvane
