#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The window's passing notice: a capsule near the bottom of the area it floats over, with a close
// button. It follows the workspace's notice; it keeps no text of its own.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    NoticeBanner(WorkspaceModel& workspace, L10n& l10n, QWidget* over);

    // Floats above `widget` (the composer) while it is shown in the area, so its controls stay in reach.
    void keepClearOf(QWidget* widget);

    QLabel* text() const { return text_; }
    QToolButton* closeButton() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void place();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    QPointer<QWidget> clearOf_;
};

} // namespace Korvane
