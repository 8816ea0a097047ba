// The sheet in which an answer is reported.

#pragma once

#include "Korvane/Messages/MessageReport.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace Korvane {

// Sends the "reportAiContent" call with its payload; the reply, or nothing when the call failed.
using ReportSender = std::function<void(const DesktopCore::AnyValue::Map& payload,
                                        std::function<void(std::optional<DesktopCore::AnyValue> reply)> done)>;

// Asks for a reason and an optional explanation, sends one report and closes when the backend
// confirms it; a failure keeps the sheet open with what was entered.
class MessageReportSheet : public QDialog {
    Q_OBJECT
public:
    MessageReportSheet(std::string messageID, std::string chatID, std::string locale, ReportSender sender,
                       std::function<void()> onSent, QWidget* parent = nullptr);

    void chooseReason(ChatReportReason reason);
    void setDetails(const QString& text);
    QString details() const;
    void send();

    bool isSending() const { return m_sending; }
    bool hasFailed() const { return m_failed; }
    QPushButton* sendButton() const { return m_send; }

    // Closing is refused while a report is on its way.
    void reject() override;

private:
    void refresh();

    std::string m_messageID;
    std::string m_chatID;
    std::string m_locale;
    ReportSender m_sender;
    std::function<void()> m_onSent;
    std::optional<ChatReportReason> m_reason;
    bool m_sending = false;
    bool m_failed = false;
    QWidget* m_form = nullptr;
    QList<QRadioButton*> m_reasons;
    QPlainTextEdit* m_details;
    QLabel* m_failure;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_send;
};

} // namespace Korvane
