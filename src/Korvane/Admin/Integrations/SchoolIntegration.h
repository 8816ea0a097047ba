// One school's connection to Somtoday or Edu-V: its configuration, the partner's state and runs, and its actions.

#pragma once

#include "Korvane/Admin/Integrations/SchoolSyncRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

// One school's connection to Somtoday (eduV false) or Edu-V (true): the edited configuration, the
// partner's state and runs, discovery, the connection test, confirmed actions and the following of
// a running synchronisation. Main thread; the backend work runs on the pool. One operation at a
// time (`busy`); a second one while it runs does nothing.
class SchoolIntegration : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds followInterval{5};

    SchoolIntegration(NativeAdminModel& model, AdminManagedRecord school, bool eduV, SyncText text,
                      std::shared_ptr<const DesktopCore::Clock> clock = {}, QObject* parent = nullptr);
    ~SchoolIntegration() override;

    NativeAdminModel& model() const { return *model_; }
    const AdminManagedRecord& school() const { return school_; }
    bool eduV() const { return eduV_; }
    const std::optional<AdminManagedRecord>& original() const { return original_; }
    const Record& config() const { return config_; }
    const std::optional<Record>& savedEduV() const { return savedEduV_; }
    const Record& state() const { return state_; }
    const std::vector<AdminManagedRecord>& runs() const { return runs_; }
    const std::vector<AdminSchool>& choices() const { return choices_; }
    const std::vector<Record>& partners() const { return partners_; }
    const std::vector<Record>& changes() const { return changes_; }
    const std::optional<std::string>& selectedRun() const { return selectedRun_; }
    const std::optional<std::string>& cursor() const { return cursor_; }
    const std::optional<Record>& connectionTest() const { return connectionTest_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& pending() const { return pending_; }
    bool moreRuns() const { return moreRuns_; }
    bool dirty() const { return dirty_; }
    bool busy() const { return busy_; }
    // Either this screen or the console is at work: the screen takes no input meanwhile.
    bool anyBusy() const { return busy_ || model_->busy(); }
    // Loads that completed (for following).
    int loads() const { return loads_; }

    bool isConfigValid() const;
    bool eduVConnectionLocked() const;
    bool isSyncRunning() const;
    bool canSave() const { return isConfigValid() && dirty_; }
    bool canStart() const;
    bool canTest() const;
    bool canDiscover() const;

    // Two-way bindings on one key of the configuration, as the fields use them. Reading gives the
    // value, or "" / false when it is missing or of another type; writing stores the value as typing
    // would: it marks the configuration edited and applies the change rules.
    struct ConfigTextBinding {
        SchoolIntegration* screen;
        std::string key;
        std::string get() const;
        void set(const std::string& value) const;
    };
    struct ConfigBoolBinding {
        SchoolIntegration* screen;
        std::string key;
        bool get() const;
        void set(bool value) const;
    };
    ConfigTextBinding configTextBinding(std::string key) { return {this, std::move(key)}; }
    ConfigBoolBinding configBoolBinding(std::string key) { return {this, std::move(key)}; }

    // Opening: the first load replacing the configuration, and the following of a running sync.
    void start();
    // A refresh keeps unsaved edits (and the record they started from).
    void refresh() { load(!dirty_); }
    void load(bool replaceConfig);
    // The action that waits for "Yes".
    void ask(std::string key);
    void runConfirmedAction();
    void discoverSchools();
    void testConnection();
    void loadChanges(const std::string& runID, bool more);
    void loadMoreRuns();
    // Follows a running synchronisation: every followInterval on the clock a reload that keeps the
    // configuration, skipped while this screen or the console is busy, until the run ends. Following
    // again cancels the previous follow and waits anew; a load that finds the run started or ended does so.
    void followSync();
    // The screen closed: no further reloads, even when a load still under way finds the run going.
    void stopFollowing();

Q_SIGNALS:
    void changed();

private:
    using Reply = AdminResult<Record>;
    void call(std::string name, Record payload, std::function<void(SchoolIntegration&, Reply)> done);
    void finish(std::optional<std::string> error);
    void followChanged(bool wasRunning);
    // One wait of the follow and the reload after it.
    void scheduleFollow();
    void saveSomtoday();

    QPointer<NativeAdminModel> model_;
    AdminManagedRecord school_;
    bool eduV_;
    SyncText text_;
    std::shared_ptr<const DesktopCore::Clock> clock_;

    std::optional<AdminManagedRecord> original_;
    Record config_;
    std::optional<Record> savedEduV_;
    Record state_;
    std::vector<AdminManagedRecord> runs_;
    bool syncActive_ = false;
    std::map<std::string, std::string> choiceTypes_;
    std::vector<AdminSchool> choices_;
    std::vector<Record> partners_;
    std::vector<Record> changes_;
    std::optional<std::string> selectedRun_;
    std::optional<std::string> cursor_;
    bool moreRuns_ = false;
    bool dirty_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> pending_;
    std::optional<Record> connectionTest_;
    int loads_ = 0;
    bool followStopped_ = false;
    DesktopCore::CancellationToken follow_;
};

} // namespace Korvane::Admin
