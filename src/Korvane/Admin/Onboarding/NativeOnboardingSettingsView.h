// The console's screen of the first-login pop-ups per audience.

#pragma once

#include "Korvane/Admin/Onboarding/OnboardingPopups.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class AdminMessages;

// The route "waarschuwingen": per audience of the edition the first-login pop-up's text, how often
// it shows, the interval in months and a mandatory video; saved after a question, refused when
// another administrator saved since the load. Main thread.
class NativeOnboardingSettingsView : public QWidget {
    Q_OBJECT
    // The console asks before leaving the route while this holds.
    Q_PROPERTY(bool unsavedEdits READ dirty)

public:
    // `inspiration` gives the language the videos' titles are read in.
    NativeOnboardingSettingsView(NativeAdminModel& model, std::shared_ptr<NativeInspirationModel> inspiration, L10n& l10n,
                     QWidget* parent = nullptr);

    void load();
    void requestSave();
    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    bool canEdit() const;
    const std::optional<NativeAiPolicyTarget>& target() const { return target_; }
    const PopupMap& values() const { return values_; }
    QPlainTextEdit* textField(const std::string& audience) const;
    QComboBox* frequencyPicker(const std::string& audience) const;
    QLineEdit* intervalField(const std::string& audience) const;
    QPushButton* saveButton() const { return save_; }
    QMessageBox* confirmation() const { return confirm_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* leaveQuestion() const { return leave_; }
    AdminMessages* messages() const { return messages_; }

private:
    struct Section {
        QPlainTextEdit* text = nullptr;
        QComboBox* frequency = nullptr;
        QWidget* interval = nullptr;
        QLineEdit* months = nullptr;
        QComboBox* video = nullptr;
    };
    void rebuild();
    void sync();
    void set(const std::string& key, DesktopCore::AnyValue value);
    void writeNow();
    void requestClose();
    void dismiss();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    std::shared_ptr<NativeInspirationModel> inspiration_;
    L10n& l10n_;
    std::optional<NativeAiPolicyTarget> target_;
    PopupMap values_;
    std::vector<NativeContentItem> videos_;
    bool loading_ = false;
    bool dirty_ = false;
    std::optional<std::string> loadError_;

    AdminMessages* messages_ = nullptr;
    QLabel* readOnly_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QPushButton* save_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* leave_ = nullptr;
    std::map<std::string, Section> sections_;
};

void registerOnboarding(AdminConsoleDestination& console);

} // namespace Korvane::Admin
