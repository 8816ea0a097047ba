// The open alert beside the alerts table: its fields, status actions, note and audit trail.

#pragma once

#include "Korvane/Insights/AiAlertsModel.h"

#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace Korvane {

class L10n;

// The open alert beside the table: its fields, status actions, note and audit trail.
class AlertDetailPane : public QWidget {
    Q_OBJECT

public:
    AlertDetailPane(AiAlertsModel& model, L10n& l10n, std::function<void(const NativeInsightRecord&)> openChat,
                    QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QPushButton* button(std::string_view name) const;
    QPlainTextEdit* noteEditor() const { return note_; }
    QPushButton* addNoteButton() const { return addNote_; }
    QLabel* noteCounter() const { return counter_; }

private:
    void refresh();
    void refreshTexts();
    QString text(std::string_view key) const;

    AiAlertsModel& model_;
    L10n& l10n_;
    std::function<void(const NativeInsightRecord&)> openChat_;
    QStackedWidget* stack_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* fields_ = nullptr;
    QPushButton* openChatButton_ = nullptr;
    QPushButton* seen_ = nullptr;
    QPushButton* assign_ = nullptr;
    QPushButton* resolve_ = nullptr;
    QPushButton* falsePositive_ = nullptr;
    QPushButton* reopen_ = nullptr;
    QLabel* noteHeading_ = nullptr;
    QLabel* auditHeading_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* addNote_ = nullptr;
    QWidget* audit_ = nullptr;
};

} // namespace Korvane
