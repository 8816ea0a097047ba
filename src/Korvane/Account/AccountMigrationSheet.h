// The sheet in which the user chooses what a migration copies from a former platform's account.

#pragma once

#include "Korvane/Account/AccountModel.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <string_view>

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace Korvane {

class L10n;

// Every migration choice on: what a source row opens the sheet with.
std::map<std::string, bool> defaultMigrationChoices();

// What the user copies from a former platform's account, chosen before the migration starts. The
// choices are the account form's, which the sheet shows and writes.
class AccountMigrationSheet : public QDialog {
    Q_OBJECT

public:
    AccountMigrationSheet(AccountModel& model, std::string source, std::map<std::string, bool>& choices, L10n& l10n,
                          QWidget* parent = nullptr);

    const std::map<std::string, bool>& choices() const { return choices_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* choiceBox(std::string_view key) const;

    // Escape and the window's close button cancel like Cancel, and not while the migration runs.
    void reject() override;

private:
    void refresh();
    void startMigration();

    AccountModel& model_;
    std::string source_;
    std::map<std::string, bool>& choices_;
    std::map<std::string, QCheckBox*, std::less<>> boxes_;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* start_ = nullptr;
};

} // namespace Korvane
