// The sheet of one school's Somtoday or Edu-V connection, opened from the school's row.

#pragma once

#include "Korvane/Admin/Integrations/SchoolIntegration.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

class QFormLayout;

namespace Korvane::Admin {

// A run's issues as received, one row each under their heading: the severity's symbol, the issue's line, its
// kind's explanation and its example. An empty list shows nothing, not even the heading.
QWidget* issueList(const std::vector<Record>& issues, const SyncText& text, QWidget* parent);

// A connection test's reply as its result rows: each state's symbol in its colour, the title in the headline
// font, the status line, the explanation in the caption size and a message smaller still, fixed-pitch and
// secondary.
QWidget* connectionTestView(const Record& reply, const SyncText& text, QWidget* parent);

// One school's Somtoday or Edu-V screen, opened from the school's row: the configuration with
// discovery, the actions (asked first) and connection test, and the history of runs with the
// changes of the one picked. While edited it closes only after a question; busy, it takes no input.
class NativeSchoolIntegrationView : public QDialog {
    Q_OBJECT

public:
    NativeSchoolIntegrationView(NativeAdminModel& model, AdminManagedRecord school, bool eduV, L10n& l10n,
                           std::shared_ptr<const DesktopCore::Clock> clock = {}, QWidget* parent = nullptr);

    SchoolIntegration& integration() const { return *integration_; }
    // Asks "Yes"/"Cancel" for the pending action; true when confirmed (tests answer it themselves).
    std::function<bool(const QString& title, const QString& message)> confirm;

    void reject() override;
    // However the sheet closes, it stops following a running synchronisation.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void fillHistory();
    void askFor(const std::string& key);
    // Refresh, start, stop and (Somtoday) the connection test, with the test's results below them.
    QLayout* actionSection(bool eduV);
    // A labelled field or picker written through the configuration's text binding on `key`.
    QLineEdit* textField(QFormLayout& form, const char* objectName, const char* key, const char* label);
    QComboBox* picker(QFormLayout& form, const char* objectName, const char* key, const char* label);
    // Somtoday: the environment, the organisation and location UUIDs, then the discovery control.
    void somtodayIdentifiers(QFormLayout& form);
    // The discover button and, once something was found, the school picker.
    void discoveryControl(QFormLayout& form);

    SchoolIntegration* integration_ = nullptr;
    L10n& l10n_;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* notice_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* sections_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QComboBox* partner_ = nullptr;
    QComboBox* environment_ = nullptr;
    QLineEdit* organisation_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLineEdit* orgID_ = nullptr;
    QComboBox* orgType_ = nullptr;
    QCheckBox* filter_ = nullptr;
    QPushButton* discover_ = nullptr;
    QComboBox* choices_ = nullptr;
    QLabel* choicesLabel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* close_ = nullptr;
    QVBoxLayout* testRows_ = nullptr;
    QVBoxLayout* history_ = nullptr;
    bool filling_ = false;
    std::optional<std::string> consoleError_;
    std::optional<std::string> consoleNotice_;
};

} // namespace Korvane::Admin
