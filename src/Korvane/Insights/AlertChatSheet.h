// The sheet that shows the chat an alert came from, fetched page by page when it opens.

#pragma once

#include "Korvane/Insights/AiAlertsModel.h"

#include <QDialog>

#include <vector>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The chat an alert came from, fetched page by page when shown; a cut list says so.
class AlertChatSheet : public QDialog {
    Q_OBJECT

public:
    AlertChatSheet(AiAlertsModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    const std::vector<InspectedMessage>& messages() const { return messages_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* cutLabel() const { return cut_; }

private:
    void showMessages();

    L10n& l10n_;
    bool loading_ = true;
    bool failed_ = false;
    std::vector<InspectedMessage> messages_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* cut_ = nullptr;
};

} // namespace Korvane
