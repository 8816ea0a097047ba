// The strip under the history table: the chat count, the selection, progress, the model's notice,
// the month's usage gauges and the button that loads more chats.

#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;

namespace Korvane {

class HistoryModel;
class L10n;
class UsageGauge;

// Holds no state of its own besides the notice's fade: show lays it out again from the model, the
// number of listed rows and whether an export is being written.
class HistoryStatusBar : public QWidget {
    Q_OBJECT

public:
    HistoryStatusBar(HistoryModel& model, L10n& l10n, QWidget* parent = nullptr);
    void show(int count, bool exporting);
    // The fixed texts again, after a change of language.
    void refreshTexts();

private:
    void fadeNotice(const std::optional<std::string>& notice);

    HistoryModel& model_;
    L10n& l10n_;
    QLabel* count_ = nullptr;
    QLabel* selected_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* generating_ = nullptr;
    QLabel* notice_ = nullptr;
    QPropertyAnimation* noticeFade_ = nullptr;
    bool noticeLeaving_ = false;
    UsageGauge* chatGauge_ = nullptr;
    UsageGauge* imageGauge_ = nullptr;
    QPushButton* loadMore_ = nullptr;
};

} // namespace Korvane
