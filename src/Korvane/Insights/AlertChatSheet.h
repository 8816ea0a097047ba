// The sheet that shows the chat an alert came from, fetched page by page when it opens.

#pragma once

#include "Korvane/Insights/AiAlertsModel.h"

#include <QDialog>

#include <vector>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The chat an alert came from, fetched page by page when shown. A message's rows are built only
// as they come into view: a long chat holds many Markdown views.
class AlertChatSheet : public QDialog {
    Q_OBJECT

public:
    AlertChatSheet(AiAlertsModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent = nullptr);
    ~AlertChatSheet() override;

    // Every way of closing the sheet ends here: the fetch stops with it.
    void done(int result) override;

    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    const std::vector<InspectedMessage>& messages() const { return messages_; }
    QLabel* stateLabel() const { return state_; }
    // How many messages have their rows built so far.
    std::size_t builtMessages() const { return built_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMessages();
    // Builds the rows of further messages until they fill the visible part and one more screen.
    void buildRowsInView();
    void appendRows(const InspectedMessage& message);
    void placeOverlay();

    L10n& l10n_;
    // The fetch lives as long as the sheet is open.
    DesktopCore::CancellationToken fetch_;
    bool loading_ = true;
    bool failed_ = false;
    std::vector<InspectedMessage> messages_;
    std::size_t built_ = 0;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* busy_ = nullptr;
};

} // namespace Korvane
