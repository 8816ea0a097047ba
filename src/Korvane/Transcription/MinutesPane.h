// The pane that shows the minutes as rendered Markdown while they stream in, or invites their generation.

#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

namespace Korvane {

class L10n;
class MarkdownView;

// The minutes as rendered Markdown, also while they stream in (at most 30 repaints a second), or
// an invitation to generate them.
class MinutesPane : public QWidget {
    Q_OBJECT
public:
    explicit MinutesPane(L10n& l10n, QWidget* parent = nullptr);

    // The minutes shown (streamed while generating, else stored), whether a generation runs, and
    // whether the generate button may be pressed.
    void show(const QString& minutes, bool generating, bool canGenerate);
    const QString& shownSource() const { return pending_; }
    MarkdownView* view() const { return view_; }

    static constexpr int maximumRepaintsPerSecond = 30;

Q_SIGNALS:
    void generateRequested();

private:
    void render();

    QStackedWidget* pages_ = nullptr;
    QLabel* placardTitle_ = nullptr;
    QLabel* placardText_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* generate_ = nullptr;
    QWidget* generatingRow_ = nullptr;
    QLabel* generating_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    MarkdownView* view_ = nullptr;
    QTimer* coalesce_ = nullptr;
    QString pending_;
};

} // namespace Korvane
