// The console screen for the organisation's personal-data protection: on or off, and what is done per category.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/PrivacySettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::Admin {

// The organisation's personal-data protection in its limits record: on or off, and per category
// what is done with it. Main thread.
class AdminPiiView : public QWidget {
    Q_OBJECT

public:
    AdminPiiView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void save();
    void setActive(bool on);
    void choose(const std::string& category, const std::string& action);
    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    bool saved() const { return saved_; }
    const std::optional<AdminManagedRecord>& record() const { return record_; }
    const PiiSettings& settings() const { return settings_; }
    QCheckBox* activeToggle() const { return active_; }
    QComboBox* picker(const std::string& category) const;
    QPushButton* saveButton() const { return save_; }

private:
    void rebuild();
    void sync();
    bool editable() const;
    QString text(std::string_view key) const;

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QPointer<NativeAdminModel> model_;
    std::optional<AdminManagedRecord> record_;
    PiiSettings settings_;
    bool loading_ = true;
    bool dirty_ = false;
    bool saved_ = false;
    int generation_ = 0;
    QWidget* readOnly_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* savedLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* formLayout_ = nullptr;
    QCheckBox* active_ = nullptr;
    // What switching off means, shown only while it is off.
    QLabel* hint_ = nullptr;
    QGroupBox* how_ = nullptr;
    QGroupBox* actions_ = nullptr;
    QPushButton* save_ = nullptr;
    std::map<std::string, QComboBox*> pickers_;
    std::map<std::string, QLabel*> icons_;
};

} // namespace Korvane::Admin
