// How one school's Somtoday or Edu-V connection loads, tests, runs actions and follows a synchronisation.

#include "Korvane/Admin/Integrations/SchoolIntegration.h"

#include "Korvane/Admin/Integrations/IntegrationConfig.h"
#include "Korvane/Admin/Integrations/SchoolSyncStore.h"
#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Backend/ModelThreads.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// A text of the configuration, "" when missing or of another type.
std::string textIn(const Record& config, const std::string& key)
{
    // A missing key and a value of another type both end as a null pointer here, so callers see
    // one case, the empty string.
    const auto found = config.find(key);
    const auto* text = found == config.end() ? nullptr : found->second.stringValue();
    return text ? *text : std::string();
}

} // namespace

// Stores its arguments without loading; `start` does the first load. The console's `busyChanged`
// is passed on as `changed` because `anyBusy` and what the sheet lets the user do depend on the
// console as well as on `busy_`.
SchoolIntegration::SchoolIntegration(NativeAdminModel& model, AdminManagedRecord school, bool eduV, SyncText text,
                                     std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), model_(&model), school_(std::move(school)), eduV_(eduV), text_(std::move(text)), clock_(std::move(clock))
{
    // `scheduleFollow` calls through the clock without a null check, so the default has to be in
    // place before a follow can begin.
    if (!clock_) clock_ = DesktopCore::SystemClock::shared();
    connect(&model, &NativeAdminModel::busyChanged, this, &SchoolIntegration::changed);
}

// A wait may still be sleeping on the pool with its copy of the token. Cancelling makes `sleepFor`
// return false, so the worker ends early instead of sitting out the interval.
SchoolIntegration::~SchoolIntegration() { follow_.cancel(); }

bool SchoolIntegration::isConfigValid() const { return eduV_ ? eduVConfigValid(config_) : somtodayConfigValid(config_); }

// Tests only that the connection map has a `config` key, whatever its value. `canDiscover` relies
// on this: Edu-V discovery is open until a connection has been stored.
bool SchoolIntegration::eduVConnectionLocked() const
{
    if (!eduV_) return false;
    const auto connection = state_.find("connection");
    return connection != state_.end() && connection->second.mapValue() && connection->second.mapValue()->contains("config");
}

// The two partners report a run differently. Edu-V names it in `currentRunId` of the loaded state,
// where anything but a text means no run; Somtoday has the flag that `load` derives from the
// school record. Both are as fresh as the last completed load.
bool SchoolIntegration::isSyncRunning() const
{
    if (!eduV_) return syncActive_;
    const auto connection = state_.find("connection");
    if (connection == state_.end() || !connection->second.mapValue()) return false;
    const auto* run = (*connection->second.mapValue()).find("currentRunId") != connection->second.mapValue()->end()
                          ? connection->second.mapValue()->at("currentRunId").stringValue()
                          : nullptr;
    return run != nullptr;
}

// Unsaved edits block a start because the start call in `runConfirmedAction` sends an empty
// payload: edits held only here would not reach it. An `enabled` that is missing or not a boolean
// counts as off.
bool SchoolIntegration::canStart() const
{
    const auto enabled = config_.find("enabled");
    const bool on = enabled != config_.end() && enabled->second.boolValue() == true;
    return !dirty_ && on && !isSyncRunning();
}

bool SchoolIntegration::canTest() const { return !eduV_ && somtodayConfigTestable(config_); }

// For Somtoday, discovery asks for the locations of one organisation, so that UUID has to be
// filled in first. Edu-V searches by partner and environment instead.
bool SchoolIntegration::canDiscover() const { return eduV_ ? !eduVConnectionLocked() : !textIn(config_, "organizationUuid").empty(); }

std::string SchoolIntegration::ConfigTextBinding::get() const { return textIn(screen->config_, key); }

bool SchoolIntegration::ConfigBoolBinding::get() const
{
    const auto found = screen->config_.find(key);
    return found != screen->config_.end() && found->second.boolValue().value_or(false);
}

// On a fresh object no run is known yet, so `followSync` only renews the token. The actual follow
// begins when the load completes and `followChanged` sees a run that was not there before.
void SchoolIntegration::start()
{
    load(true);
    followSync();
}

// Reads the school, plus the Edu-V state or the first page of Somtoday runs, on the pool and
// applies the result on the main thread. With `replaceConfig` false, only what surrounds the
// configuration is renewed: the edits, the dirty mark and the original record stay.
void SchoolIntegration::load(bool replaceConfig)
{
    if (busy_ || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    // Taken before the worker starts, because the completion overwrites the state that
    // `isSyncRunning` reads; `followChanged` needs the old answer next to the new one.
    const bool wasRunning = isSyncRunning();
    struct Loaded {
        AdminManagedRecord school;
        Record state;
        std::vector<AdminManagedRecord> runs;
    };
    // The worker gets copies of all it needs and does not touch the object's fields off the main
    // thread. The `QPointer` is handed to `onMainThread`, since the sheet may be gone when the
    // reply arrives.
    inBackground([scope = model_->scope(), schools = model_->schools(), id = school_.id, eduV = eduV_, replaceConfig, wasRunning,
                  guard = QPointer<SchoolIntegration>(this)] {
        // An immediately called lambda: a failing step can return early with its error, while the
        // hop to the main thread below still happens and clears `busy_`.
        auto loaded = [&]() -> AdminResult<Loaded> {
            // Read for Edu-V too, since `original_` and the Somtoday running flag are set from
            // this record for both partners.
            auto school = loadIntegrationSchool(*scope, schools, id);
            if (!school) return std::unexpected(school.error());
            Loaded made{std::move(*school), {}, {}};
            if (eduV) {
                auto state = callSyncFunction(*scope, schools, "getEduVState", id, {});
                if (!state) return std::unexpected(state.error());
                made.state = std::move(*state);
            } else {
                // No last id means the first page; `loadMoreRuns` passes the id of the last listed
                // run to get the next one.
                auto runs = loadSomtodaySyncLogs(*scope, id, std::nullopt);
                if (!runs) return std::unexpected(runs.error());
                made.runs = std::move(*runs);
            }
            return made;
        }();
        onMainThread(guard, [loaded = std::move(loaded), replaceConfig, wasRunning](SchoolIntegration& screen) mutable {
            // A failed load leaves the configuration, runs and state as they were and does not
            // count in `loads_`. The follow is not touched either, so a running synchronisation is
            // tried again at the next interval.
            if (!loaded) {
                screen.busy_ = false;
                screen.error_ = userMessage(loaded.error());
                Q_EMIT screen.changed();
                return;
            }
            if (screen.eduV_) {
                screen.state_ = std::move(loaded->state);
                screen.partners_ = eduVPartnersOf(screen.state_);
                screen.runs_ = eduVRunsOf(screen.state_);
                // `savedEduV_` moves together with `config_`. Renewing it alone would send a newer
                // `expectedConfig` along with edits that began from an older one.
                if (replaceConfig) {
                    auto config = eduVConfigOf(screen.state_);
                    screen.config_ = std::move(config.config);
                    screen.savedEduV_ = std::move(config.saved);
                }
            } else {
                // A full page is taken as a sign that more may follow. If the runs fill exactly
                // one page, this is true and the next page simply comes back empty. The list
                // starts again at the first page on every completed Somtoday load.
                screen.moreRuns_ = static_cast<std::int64_t>(loaded->runs.size()) == syncLogPageSize;
                screen.runs_ = std::move(loaded->runs);
                if (replaceConfig) screen.config_ = somtodayConfigOf(loaded->school.data);
            }
            // The marker sits inside `somtodayConfig`, but `somtodayConfigOf` does not copy it, so
            // it is read from the raw record. Only a text counts as a run in progress.
            const auto marker = valueAtDottedPath(loaded->school.data, "somtodayConfig.syncInProgressBy");
            screen.syncActive_ = marker && marker->stringValue();
            // `saveSomtoday` hands this record over as the one the edits started from. A reload
            // that keeps the edits must therefore keep the old record, or a change made elsewhere
            // in between would look like part of the starting point.
            if (replaceConfig || !screen.original_) screen.original_ = loaded->school;
            if (replaceConfig) screen.dirty_ = false;
            screen.error_.reset();
            screen.busy_ = false;
            ++screen.loads_;
            // Runs after the new state is stored, as it compares that state with `wasRunning`.
            screen.followChanged(wasRunning);
            Q_EMIT screen.changed();
        });
    });
}

// Cancelling alone is not enough: a load still under way ends in `followChanged`, which could
// reach `followSync` and begin a new wait. The flag makes `followSync` return at once and is not
// reset.
void SchoolIntegration::stopFollowing()
{
    followStopped_ = true;
    follow_.cancel();
}

void SchoolIntegration::followChanged(bool wasRunning)
{
    // A run still going keeps its follow; a run that started or ended starts it anew.
    if (isSyncRunning() && wasRunning) return;
    // Reached when a run started, ended, or was absent both times. For a run that ended,
    // `followSync` cancels the pending wait and schedules nothing; for one that started, it
    // schedules the first wait.
    followSync();
}

void SchoolIntegration::followSync()
{
    if (followStopped_) return;
    follow_.cancel();
    // A cancelled token is replaced rather than reused. The old worker keeps its copy and sees the
    // cancellation, while the next wait needs a token that is not cancelled.
    follow_ = DesktopCore::CancellationToken();
    if (isSyncRunning()) scheduleFollow();
}

// Each wait is a separate task that schedules its successor from the main thread, so one follow
// has one wait at a time and no timer to stop.
void SchoolIntegration::scheduleFollow()
{
    inBackground([guard = QPointer<SchoolIntegration>(this), clock = clock_, token = follow_] {
        // Returns false when the token is cancelled during the wait; the chain then ends without
        // going to the main thread.
        if (!clock->sleepFor(followInterval, token)) return;
        onMainThread(guard, [token](SchoolIntegration& screen) {
            // Checked again because the follow may have been cancelled between the end of the
            // sleep and this call on the main thread.
            if (token.isCancelled() || !screen.isSyncRunning()) return;
            // When busy, only this turn's reload is skipped; the next wait is still scheduled. The
            // reload passes false so that it does not overwrite what the user is typing.
            if (!screen.anyBusy()) screen.load(false);
            // A load that ends the run cancels this token; otherwise the next wait starts now.
            if (!token.isCancelled()) screen.scheduleFollow();
        });
    });
}

void SchoolIntegration::ConfigTextBinding::set(const std::string& value) const
{
    auto& config = screen->config_;
    // Both the old text and whether there was one are read before the write. `get` gives "" for a
    // missing key as well, so without `had` a first write of "" would look unchanged and skip the
    // rules below.
    const auto before = get();
    const bool had = config.contains(key) && config.at(key).stringValue();
    config[key] = AnyValue(value);
    screen->dirty_ = true;
    // Writing the same text again still marks the configuration edited, but does not throw away
    // the discovered schools.
    if (!had || before != value) {
        const bool eduV = screen->eduV_;
        // The discovered locations belong to the organisation and environment they were asked for,
        // so changing either makes the list out of date.
        if (!eduV && (key == "environment" || key == "organizationUuid")) screen->choices_.clear();
        // Choosing a known partner also sets the environment to the one that partner lists, or
        // "test" if it lists none as text, and drops the schools found for the previous choice. An
        // id absent from `partners_` leaves both alone.
        if (eduV && key == "partner") {
            const auto& partners = screen->partners_;
            const auto match = std::ranges::find_if(partners, [&](const Record& partner) {
                const auto found = partner.find("id");
                return found != partner.end() && found->second.stringValue() && *found->second.stringValue() == value;
            });
            if (match != partners.end()) {
                const auto environment = match->find("environment");
                config["environment"] = environment != match->end() && environment->second.stringValue()
                                            ? environment->second
                                            : AnyValue("test");
                screen->choices_.clear();
            }
        }
        // The type belongs to the identifier: discovery recorded it in `choiceTypes_`, and picking
        // that school fills it in. An id that was not discovered keeps the type already set.
        if (eduV && key == "orgId")
            if (const auto type = screen->choiceTypes_.find(value); type != screen->choiceTypes_.end())
                config["orgIdType"] = AnyValue(type->second);
    }
    Q_EMIT screen->changed();
}

// Unlike the text binding, no other key depends on a boolean one, so the value is stored without
// further rules.
void SchoolIntegration::ConfigBoolBinding::set(bool value) const
{
    screen->config_[key] = AnyValue(value);
    screen->dirty_ = true;
    Q_EMIT screen->changed();
}

// Only records the key. Nothing is sent until `runConfirmedAction`, which reads it back from
// `pending_`.
void SchoolIntegration::ask(std::string key)
{
    pending_ = std::move(key);
    Q_EMIT changed();
}

// Shared path of the partner calls. The caller sets `busy_` first, and `done` must end in `finish`
// on every path, or the object stays busy and later operations return at once.
void SchoolIntegration::call(std::string name, Record payload, std::function<void(SchoolIntegration&, Reply)> done)
{
    inBackground([scope = model_->scope(), schools = model_->schools(), id = school_.id, name = std::move(name),
                  payload = std::move(payload), done = std::move(done), guard = QPointer<SchoolIntegration>(this)]() mutable {
        auto reply = callSyncFunction(*scope, schools, name, id, std::move(payload));
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](SchoolIntegration& screen) mutable {
            done(screen, std::move(reply));
        });
    });
}

// Passing no error leaves an earlier `error_` in place; callers that want it gone reset it
// themselves before calling.
void SchoolIntegration::finish(std::optional<std::string> error)
{
    if (error) error_ = std::move(error);
    busy_ = false;
    Q_EMIT changed();
}

void SchoolIntegration::runConfirmedAction()
{
    if (!pending_ || busy_ || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    // The order matters: `finish` has to clear `busy_` before `load(true)`, which returns at once
    // while busy. The reload then replaces the configuration with what the backend holds, after
    // starting and stopping as well as after saving.
    const auto completed = [](SchoolIntegration& screen, Reply reply) {
        if (!reply) return screen.finish(userMessage(reply.error()));
        screen.dirty_ = false;
        screen.finish(std::nullopt);
        screen.load(true);
    };
    if (*pending_ == "EDUV.SAVE") {
        // `expectedConfig` carries the configuration as last loaded, so the backend has both the
        // new values and the ones they started from. It is null when no connection was stored yet.
        Record payload{{"config", AnyValue(config_)}, {"expectedConfig", savedEduV_ ? AnyValue(*savedEduV_) : AnyValue()}};
        return call("saveEduVConfig", std::move(payload), completed);
    }
    if (*pending_ == "SOMTODAY.CONFIG.SAVE") return saveSomtoday();
    // Both saves are handled above, because `confirmedActionFunction` maps any key it does not
    // know to a cancel call.
    call(confirmedActionFunction(*pending_), {}, completed);
}

// Entered with `busy_` already set by `runConfirmedAction`, so each way out has to pass through
// `finish`. The write goes through the model's `performWithScope` instead of `call`, which lets
// success set the console's notice.
void SchoolIntegration::saveSomtoday()
{
    if (!original_) return finish(std::nullopt);
    // The work gets copies of the configuration, the original record and both texts, already
    // translated here, so it needs neither this object nor `text_`.
    const bool started = model_->performWithScope(
        [scope = model_->scope(), schools = model_->schools(), config = config_, original = *original_,
         saved = text_ ? text_("SOMTODAY.SETTINGS_SAVED", {}) : std::string("SOMTODAY.SETTINGS_SAVED"),
         changed = text_ ? text_(changedElsewhereKey, {}) : std::string(changedElsewhereKey)]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = saveSomtodayConfig(*scope, schools, config, original.id, original.data, changed); !written)
                return std::unexpected(written.error());
            return [saved](NativeAdminModel& model) { model.setNotice(saved); };
        },
        [guard = QPointer<SchoolIntegration>(this)](bool success) {
            if (!guard) return;
            // The write's error was returned to `performWithScope`, so none is stored here. The
            // edits and the dirty mark stay, and the user can try again.
            if (!success) return guard->finish(std::nullopt);
            guard->dirty_ = false;
            guard->finish(std::nullopt);
            guard->load(true);
        });
    // When the model did not take the work, nothing else will clear `busy_`.
    if (!started) finish(std::nullopt);
}

void SchoolIntegration::discoverSchools()
{
    if (busy_ || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    // A key missing from the configuration is sent as "", so the payload has the same keys every
    // time.
    const auto value = [&](const char* key) { return config_.contains(key) ? config_.at(key) : AnyValue(""); };
    Record payload = eduV_ ? Record{{"partner", value("partner")}, {"environment", value("environment")}}
                           : Record{{"organizationUuid", value("organizationUuid")}, {"environment", value("environment")}};
    call(eduV_ ? "discoverEduVSchools" : "fetchSomtodayVestigingen", std::move(payload), [](SchoolIntegration& screen, Reply reply) {
        if (!reply) return screen.finish(userMessage(reply.error()));
        if (screen.eduV_) {
            // Also refills `choiceTypes_`, which the text binding consults once a school is picked
            // as `orgId`.
            screen.choices_ = eduVSchoolChoices(*reply, screen.choiceTypes_);
        } else {
            // A new set for each reply: duplicates are dropped within one result, while a repeated
            // discovery lists everything again.
            std::set<std::string> seen;
            const auto found = reply->find("vestigingen");
            screen.choices_ = vestigingChoices(found == reply->end() ? nullptr : &found->second, seen);
        }
        screen.error_.reset();
        screen.finish(std::nullopt);
    });
}

void SchoolIntegration::testConnection()
{
    if (busy_ || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    // Sends the values now in the fields, so a configuration can be tested before it is saved.
    call("testSomtodayConnection", {{"config", AnyValue(connectionTestConfig(config_))}}, [](SchoolIntegration& screen, Reply reply) {
        if (!reply) {
            // Drops the previous result, so old rows do not stand beside the new error. An
            // endpoint that failed inside a received reply is not an error here; it becomes a row
            // of the result.
            screen.connectionTest_.reset();
            const auto failed = screen.text_ ? screen.text_("SOMTODAY.CONNECTION_TEST.FAILED", {}) : std::string("SOMTODAY.CONNECTION_TEST.FAILED");
            return screen.finish(failed + " " + userMessage(reply.error()));
        }
        screen.connectionTest_ = std::move(*reply);
        screen.error_.reset();
        screen.finish(std::nullopt);
    });
}

// With `more` the next page of the chosen run is added, otherwise its first page replaces the
// list. A failed call leaves the changes, the selection and the cursor as they were.
void SchoolIntegration::loadChanges(const std::string& runID, bool more)
{
    if (busy_ || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    Record payload{{eduV_ ? "runId" : "syncLogId", AnyValue(runID)}};
    if (more && cursor_) payload["cursor"] = AnyValue(*cursor_);
    call(eduV_ ? "getEduVChanges" : "getSomtodaySyncChanges", std::move(payload), [runID, more](SchoolIntegration& screen, Reply reply) {
        if (!reply) return screen.finish(userMessage(reply.error()));
        // A page is a list made wholly of maps; anything else is an empty page.
        const auto found = reply->find("changes");
        auto page = wholeListOfMaps(found == reply->end() ? nullptr : &found->second);
        // Appends only when the page belongs to the run already shown. Asking for more of run B
        // while A is selected replaces A's changes instead of mixing the two.
        if (more && screen.selectedRun_ == runID) screen.changes_.insert(screen.changes_.end(), page.begin(), page.end());
        else screen.changes_ = std::move(page);
        screen.selectedRun_ = runID;
        const auto next = reply->find("nextCursor");
        // The cursor is the sole sign of a further page; a reply without a text here ends the
        // list.
        if (next != reply->end() && next->second.stringValue()) screen.cursor_ = *next->second.stringValue();
        else screen.cursor_.reset();
        screen.finish(std::nullopt);
    });
}

void SchoolIntegration::loadMoreRuns()
{
    if (busy_ || runs_.empty() || !model_) return;
    busy_ = true;
    Q_EMIT changed();
    inBackground([scope = model_->scope(), id = school_.id, last = runs_.back().id, guard = QPointer<SchoolIntegration>(this)] {
        auto page = loadSomtodaySyncLogs(*scope, id, last);
        onMainThread(guard, [page = std::move(page)](SchoolIntegration& screen) mutable {
            if (!page) return screen.finish(userMessage(page.error()));
            // The ids already listed, so that a run returned a second time is not shown twice.
            std::set<std::string> listed;
            for (const auto& run : screen.runs_) listed.insert(run.id);
            // Judged on the page as received, before duplicates are dropped; counting only the
            // added runs could end the paging too early.
            screen.moreRuns_ = static_cast<std::int64_t>(page->size()) == syncLogPageSize;
            for (auto& run : *page)
                if (!listed.contains(run.id)) screen.runs_.push_back(std::move(run));
            screen.finish(std::nullopt);
        });
    });
}

} // namespace Korvane::Admin
