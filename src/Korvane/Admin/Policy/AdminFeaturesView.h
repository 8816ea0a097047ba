// The console's feature switches screen.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/FeatureSwitches.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace Korvane {
class SegmentedPicker;
}

namespace Korvane::Admin {

class AdminPolicyTargetList;
class AdminWorkspace;
class ConsoleMessageLine;

// The console's feature switches: the targets on the left, per feature inherit / allow / block for
// staff (organisation only) and pupils on the right, each with the outcome a save gives and the
// level that decides it. Main thread.
class AdminFeaturesView : public QWidget {
    Q_OBJECT

public:
    AdminFeaturesView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    // Only the newest load answers; `then` runs once it has ended, told whether it read the targets,
    // unless a newer one was started meanwhile.
    void load(std::function<void(bool)> then = {});
    void select(const std::string& identity);
    void save();
    void choose(bool staff, const std::string& key, const std::string& choice);
    NativeAdminModel& model() const { return model_; }
    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    const std::vector<NativeAiPolicyTarget>& targets() const { return targets_; }
    std::optional<NativeAiPolicyTarget> selectedTarget() const;
    AdminPolicyTargetList* targetList() const { return list_; }
    QPushButton* saveButton() const { return save_; }
    // The picker of a feature row, for staff or pupils.
    SegmentedPicker* picker(bool staff, const std::string& key) const;
    QLabel* status(bool staff, const std::string& key) const;
    // The organisation's desktop capability switch of a limits-record key, when shown.
    QCheckBox* capability(const std::string& key) const;
    void setCapability(const std::string& key, bool on);
    const DesktopCapabilities& capabilities() const { return desktop_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void sync();
    void readCapabilities();
    bool isEnvironmentAdmin() const;
    bool editor() const;
    QString text(std::string_view key) const;

    AdminWorkspace& workspace_;
    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<NativeAiPolicyTarget> targets_;
    std::optional<std::string> selectedID_;
    FeatureSelection selection_;
    bool loading_ = false;
    int generation_ = 0;
    bool dirty_ = false;
    AdminPolicyTargetList* list_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* save_ = nullptr;
    std::map<std::string, SegmentedPicker*> pickers_;
    std::map<std::string, QLabel*> statuses_;
    // The outcome's symbol beside each status text.
    std::map<std::string, QLabel*> marks_;
    // The loaded limits record's capabilities; none shown or written without a record.
    bool hasLimits_ = false;
    DesktopCapabilities desktop_;
    std::map<std::string, QCheckBox*, std::less<>> capabilities_;
};

// Registers the screen for the console's route "features".
void registerFeatures(AdminConsoleDestination& console);

} // namespace Korvane::Admin
