// The knowledge hub's passing notice, floating over its detail pane.

#pragma once

#include <QLabel>

namespace Korvane {

// A capsule centred 18 points above the bottom of the pane it floats over, its text 16 points in from
// the sides and 10 from top and bottom. It follows the pane's size and keeps above the pane's pages.
class KnowledgeNoticeBanner : public QLabel {
public:
    static constexpr int bottomGap = 18;

    explicit KnowledgeNoticeBanner(QWidget* over);

    // Shows `text`, or hides the banner when it is empty.
    void show(const QString& text);
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Korvane
