// The console's access times screen: running accesses and the selected target's availability and hours.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/AccessTimes.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <QDateTime>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace Korvane::Admin {

class AdminPolicyTargetList;

// The console's access times: the targets on the left; on the right the accesses running anywhere
// in the organisation, the selected target's availability and weekly hours (the organisation with
// its time zone), and for a school, group or pupil temporary access and planned windows. Every
// countdown on the screen follows one 1 s timer on the workspace's clock, stopped while hidden.
// Main thread.
class AdminAccessTimesView : public QWidget {
    Q_OBJECT

public:
    AdminAccessTimesView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // What an answered load shows: the targets (the organisation left out unless a board or super
    // administrator signed in) and the running accesses, the selection kept or chosen afresh.
    void present(std::vector<NativeAiPolicyTarget> targets, std::vector<ActiveAccessEntry> active);
    // The load's steps as their reads answer. The targets are listed at once (the organisation left
    // out unless a board or super administrator signed in); then the limits record is stored. A
    // failed read shows the failure's general line and stops the load (false): the record stays as
    // it was, targets already read stay listed.
    bool takeTargets(AdminResult<std::vector<NativeAiPolicyTarget>> targets);
    void storeTargets(std::vector<NativeAiPolicyTarget> targets);
    bool takeLimits(AdminResult<std::optional<AdminManagedRecord>> limits);
    // Makes the target with that identity the selected one and fills the editing state from its records.
    void selectTarget(const std::string& identity);
    void save();
    void setMode(const std::string& mode);
    void setDayStart(const std::string& day, int hour);
    void setDayEnd(const std::string& day, int hour);
    void startTemporaryAccess(int minutes);
    void stopSelectedAccess();
    void schedulePlannedWindow();
    void removePlannedWindow(const StoredAccessWindow& window);
    // "stop" for the entry's own target, whichever is selected; nothing without its type and id.
    void stopListedAccess(const ActiveAccessEntry& entry);

    NativeAdminModel& model() const { return model_; }
    bool loading() const { return loading_; }
    // A load (the first or a later one) has not answered yet.
    bool refreshing() const { return refreshing_; }
    bool dirty() const { return dirty_; }
    // Signed in with the "badmin" or "super" claim: the organisation is listed and selected first.
    bool isBoardOrSuper() const;
    bool isTenantSelected() const;
    bool canEditPolicy() const;
    bool canManageAccess() const;
    const std::vector<NativeAiPolicyTarget>& targets() const { return targets_; }
    const std::optional<AdminManagedRecord>& limits() const { return limits_; }
    std::optional<NativeAiPolicyTarget> selectedTarget() const;
    const AccessTimesState& state() const { return state_; }
    const std::vector<ActiveAccessEntry>& active() const { return active_; }
    // The restrictions sent with "start", "extend" and "schedule": the blocked features as false and
    // the limits held to 1-100; the fields keep what was typed.
    PolicyMap sessionRestrictions() const;
    // The selected target's "aiPolicy" → "availability"; empty without a target or when it is no map.
    PolicyMap selectedAvailability() const;
    // The availability's "activeSession" when it is a map; none otherwise.
    std::optional<PolicyMap> activeSession() const;
    // The target's stored "aiPolicy" with "enabled" and "availability" set for the mode (the weekly
    // hours only for "scheduled"); every other key (the running session, the planned windows) kept
    // as loaded.
    PolicyMap policyForSave(const NativeAiPolicyTarget& target, const std::string& mode) const;
    // All seven days of the edited hours as {"van", "tot"} integers.
    PolicyMap hoursForSave() const;
    // The end of the selected target's running session as of now; none when no session runs.
    std::optional<AdminDate> activeSessionExpiry() const;
    // The time left from `now` to `end`, or the expired text once `end` is reached.
    QString countdownText(AdminDate now, AdminDate end) const;

    // The pieces of the three access sections, built into `parent` from the current state.
    // One overview entry: its symbol and label, its countdown when it has an end, its stop button.
    QWidget* activeAccessRow(const ActiveAccessEntry& entry, QWidget* parent);
    // The temporary-access section's content: the session row, the toggles, the limits, the buttons.
    void temporaryAccessControls(QWidget* section);
    // One start (or extend) button per duration, then the stop button while a session runs.
    QWidget* durationButtons(QWidget* parent);
    // A label counting down to `end`, ticking with the screen's shared timer.
    QLabel* sessionCountdown(AdminDate end, QWidget* parent);
    // The planned-access section's content: one row per stored window, the two pickers, the add button.
    void plannedWindowsContent(QWidget* section);
    // One stored window: its start and end as far as they read, and its remove button.
    QWidget* plannedWindowRow(const StoredAccessWindow& window, QWidget* parent);

    AdminPolicyTargetList* targetList() const { return list_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* durationButton(int minutes) const;
    QPushButton* stopButton() const { return stop_; }
    QPushButton* addWindowButton() const { return addWindow_; }
    QLineEdit* contextLimitField() const { return contextLimit_; }
    QDateTimeEdit* windowStartEdit() const { return windowStartPicker_; }
    QDateTimeEdit* windowEndEdit() const { return windowEndPicker_; }
    // The countdown labels in screen order: the overview's rows, then the running session's.
    std::vector<QLabel*> countdownLabels() const;
    // One tick of the shared timer, as the timer runs it.
    void tick();
    bool ticking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Countdown {
        QPointer<QLabel> label;
        AdminDate end;
    };
    void rebuild();
    // The texts in the language now chosen, drawn from the screen's state, which stays as it is.
    void retranslate();
    void rebuildOverview();
    void sync();
    // The end of a load whose read failed: the error shown, nothing loading any more; always false.
    bool stopLoad(const AdminError& error);
    // One access action for the selected target; nothing without one. Success replaces the admin
    // model's notice with the screen's own and loads again.
    void runSelectedTargetAction(const std::string& action, const PolicyMap& payload);
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    AdminDate now() const;

    AdminWorkspace& workspace_;
    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<NativeAiPolicyTarget> targets_;
    // The tenant's limits record: the organisation's hours and time zone, which every target
    // without hours of its own shows, whoever the administrator is.
    std::optional<AdminManagedRecord> limits_;
    std::optional<std::string> selectedID_;
    AccessTimesState state_;
    // The block toggles and limits of temporary access as the person set them.
    TeacherPolicyForm sessionForm_;
    // The window about to be added, from the screen's creation on: neither a load nor a rebuild moves it.
    QDateTime windowStart_;
    QDateTime windowEnd_;
    std::vector<ActiveAccessEntry> active_;
    bool loading_ = true;
    bool refreshing_ = false;
    bool dirty_ = false;
    int generation_ = 0;

    AdminPolicyTargetList* list_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* readOnly_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QVBoxLayout* overview_ = nullptr;
    QGroupBox* hours_ = nullptr;
    QWidget* days_ = nullptr;
    std::vector<std::pair<QSpinBox*, QSpinBox*>> daySteppers_;
    QGroupBox* temporary_ = nullptr;
    QGroupBox* planned_ = nullptr;
    QWidget* sessionRow_ = nullptr;
    QCheckBox* blockInternet_ = nullptr;
    QCheckBox* blockImages_ = nullptr;
    QCheckBox* blockCode_ = nullptr;
    QCheckBox* blockMcp_ = nullptr;
    QLineEdit* contextLimit_ = nullptr;
    QLineEdit* sessionLimit_ = nullptr;
    std::vector<QPushButton*> durations_;
    QPushButton* stop_ = nullptr;
    QDateTimeEdit* windowStartPicker_ = nullptr;
    QDateTimeEdit* windowEndPicker_ = nullptr;
    QPushButton* addWindow_ = nullptr;
    // In the order they were built: the overview's rows, then the running session's.
    std::vector<Countdown> countdowns_;
    QTimer* timer_ = nullptr;
};

// Registers the screen for the console's route "toegangstijden".
void registerAccessTimes(AdminConsoleDestination& console);

} // namespace Korvane::Admin
