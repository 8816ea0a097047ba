// How an automation-service workflow's intake form is described, evaluated, filled and started.

#include "Korvane/WorkflowRuns/N8nIntakeModel.h"

#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Runs/WorkflowRuns.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/JSONValue.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Null stands both for a missing key and for a value that is not text. The pointer refers into the
// map, so it lasts only as long as that entry.
const std::string* textAt(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : found->second.stringValue();
}

// Only the session's own main-thread timer: a model gone before it fires is never touched.
N8nIntakeModel::Schedule timerSchedule(QObject* owner)
{
    // Returns a scheduler whose result is the cancel function for the one timer it started.
    // Cancelling after the timer has fired and been deleted does nothing, because the guard is
    // null by then.
    return [owner](std::chrono::milliseconds delay, std::function<void()> task) -> std::function<void()> {
        auto* timer = new QTimer(owner);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, owner, [timer, task = std::move(task)] {
            timer->deleteLater();
            task();
        });
        timer->start(delay);
        return [guard = QPointer<QTimer>(timer)] {
            if (!guard) return;
            // Deletion waits for the event loop, so the timer is stopped first; otherwise it could
            // still fire in between.
            guard->stop();
            guard->deleteLater();
        };
    };
}

} // namespace

// The request id is made once per model, so a start repeated after a failure sends the same id
// again.
N8nIntakeModel::N8nIntakeModel(Environment environment, NativeFileService* files, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), files_(files),
      requestId_(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString())
{
    // Must be filled before the connections below, since scheduleEvaluation calls the scheduler
    // without checking it.
    if (!environment_.schedule) environment_.schedule = timerSchedule(this);
    if (files_) {
        // The file service becomes a child of this model and is destroyed with it.
        files_->setParent(this);
        // Uploads and imports move the start condition; the selection also changes which names the
        // form may refer to, so it is evaluated again.
        connect(files_, &NativeFileService::changed, this, &N8nIntakeModel::changed);
        connect(files_, &NativeFileService::selectionChanged, this, &N8nIntakeModel::scheduleEvaluation);
    }
}

N8nIntakeModel::~N8nIntakeModel()
{
    if (cancelEvaluation_) cancelEvaluation_();
}

std::string N8nIntakeModel::text(std::string_view key) const
{
    return environment_.text ? environment_.text(key) : std::string(key);
}

void N8nIntakeModel::setError(std::optional<std::string> error)
{
    // An unchanged error emits nothing. Where several members change together, load, evaluate and
    // start write their members directly and emit changed themselves.
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void N8nIntakeModel::setValues(Map values)
{
    // New answers that differ from the validated ones turn canStart off at once, and it stays off
    // until an evaluation has accepted them. With {"a":1} validated, setting a to 2 blocks the
    // start until then.
    values_ = std::move(values);
    Q_EMIT changed();
    scheduleEvaluation();
}

std::string N8nIntakeModel::valuesJSON() const
{
    return canonicalJSON(values_);
}

void N8nIntakeModel::assignValues(Map values)
{
    // For answers replaced by code rather than typed: the values are stored before valuesReplaced
    // goes out, so its receivers read the new ones.
    setValues(std::move(values));
    Q_EMIT valuesReplaced();
}

std::string N8nIntakeModel::title() const
{
    // A title in the form is used even when it is empty text; the configured name and then the
    // workflow id serve only when the form has no textual title.
    if (form_)
        if (const auto* shown = textAt(*form_, "title")) return *shown;
    return environment_.name.empty() ? environment_.workflowId : environment_.name;
}

std::string N8nIntakeModel::description() const
{
    if (form_)
        if (const auto* shown = textAt(*form_, "description")) return *shown;
    return {};
}

std::string N8nIntakeModel::canonicalJSON(const Map& map)
{
    // Stored and validated answers both pass through this one writer, so evaluate and canStart can
    // compare them as plain text.
    auto written = DesktopCore::JSONValue::fromAny(AnyValue(map)).write();
    return written ? std::move(*written) : std::string();
}

void N8nIntakeModel::load()
{
    // loading_ stays true until the reply has been handled, which keeps canStart false throughout.
    loading_ = true;
    Q_EMIT changed();
    if (!environment_.call) {
        setError(text("ERRORS.FRIENDLY.OFFLINE"));
        loading_ = false;
        Q_EMIT changed();
        return;
    }
    environment_.call("triggerCustomN8nWorkflow",
                      {{"workflowId", environment_.workflowId}, {"action", "describe"}, {"locale", environment_.tenant},
                       {"language", environment_.language}},
                      120.0, [guard = QPointer<N8nIntakeModel>(this)](N8nRunModel::Reply reply) {
                          // The reply can arrive after the model is gone; it is then dropped.
                          if (!guard) return;
                          auto& self = *guard;
                          const AnyValue* revision = reply ? (*reply)["revision"] : nullptr;
                          const AnyValue* form = reply ? (*reply)["surveyJson"] : nullptr;
                          if (!reply) {
                              self.setError(WorkflowRuns::friendlyError(reply.error(), self.environment_.text));
                          } else if (!revision || !revision->stringValue() || !form || !form->mapValue()) {
                              // Revision and form are taken together or not at all; a reply
                              // lacking either, or holding the wrong kind of value, leaves the
                              // earlier pair in place.
                              self.setError(self.text("ASSISTANTS.OWNERSHIP.ERROR"));
                          } else {
                              // start sends this revision back, so it has to belong to the form
                              // stored beside it.
                              self.revision_ = *revision->stringValue();
                              self.form_ = *form->mapValue();
                              Q_EMIT self.changed();
                              self.evaluate();
                          }
                          self.loading_ = false;
                          Q_EMIT self.changed();
                      });
}

void N8nIntakeModel::evaluate()
{
    // Answers or files that change before the form has arrived are not evaluated here; load
    // evaluates them once it has the form.
    if (!form_) return;
    std::optional<SurveyEngineError> failure;
    // The engine is created on first use and kept. If creation fails, the member stays empty and
    // the next evaluation tries again.
    if (!engine_) {
        auto made = environment_.makeEngine ? environment_.makeEngine() : NativeSurveyEngine::create();
        if (made) engine_ = std::move(*made);
        else failure = made.error();
    }
    std::optional<NativeSurveyResult> result;
    if (engine_) {
        const Map definition{{"id", environment_.workflowId},
                             {"surveyJson", AnyValue(*form_)},
                             {"fields", AnyValue(AnyValue::Array{})},
                             {"nativeSurveyMode", "n8n"}};
        std::vector<std::string> available;
        if (files_)
            for (const auto& attachment : files_->selected()) available.push_back(attachment.fileName);
        auto evaluated = engine_->evaluate(definition, values_, available, environment_.language, {}, {});
        if (evaluated) result = std::move(*evaluated);
        else failure = evaluated.error();
    }
    if (!result) {
        // Dropping the old result makes canStart false, so a form that failed to evaluate cannot
        // be started on an earlier success.
        survey_.reset();
        const auto shown = failure.value_or(FileFailure::unavailable);
        // A known file failure is shown through its message key, any other engine error by its own
        // description.
        error_ = shown.failure ? text(messageKey(*shown.failure)) : shown.description;
        Q_EMIT changed();
        return;
    }
    survey_ = std::move(result);
    error_.reset();
    // Records the answers the engine returned, not the ones it was given. If it turns "5" into 5,
    // the assignment below makes the stored answers match this text, so canStart need not wait for
    // the evaluation scheduled after it.
    validated_ = canonicalJSON(survey_->values);
    Q_EMIT changed();
    // The engine's normalised answers become the form's; the evaluation that follows finds them equal.
    if (validated_ != valuesJSON()) assignValues(survey_->values);
}

void N8nIntakeModel::scheduleEvaluation()
{
    // Each call replaces the pending one, so three quick edits lead to one evaluation, a full
    // delay after the last.
    if (cancelEvaluation_) std::exchange(cancelEvaluation_, {})();
    const QPointer<N8nIntakeModel> guard(this);
    cancelEvaluation_ = environment_.schedule(evaluationDelay, [guard] {
        if (!guard) return;
        // Cleared before evaluate, which may schedule again through assignValues; clearing it
        // afterwards would lose the new cancel function.
        guard->cancelEvaluation_ = {};
        guard->evaluate();
    });
}

bool N8nIntakeModel::hasFileField() const
{
    return survey_ && std::ranges::any_of(survey_->fields, [](const NativeTemplateField& field) { return field.type == "file"; });
}

N8nIntakeModel::Files N8nIntakeModel::filesState() const
{
    // Without a file service the state stays empty, which canStart reads as nothing pending.
    Files state;
    if (!files_) return state;
    state.selected = files_->selected();
    // A null upload counts as not attached and so holds back the start.
    for (const auto& upload : files_->uploads()) state.uploadsAttached.push_back(upload && upload->attachment().has_value());
    state.preparingPhotos = files_->preparingPhotos();
    state.importing = files_->importing();
    return state;
}

bool N8nIntakeModel::canStart(const std::optional<NativeSurveyResult>& survey, bool loading, bool starting, bool evaluated,
                              const Files& files)
{
    if (!survey || !survey->valid || loading || starting || !evaluated || files.preparingPhotos || files.importing) return false;
    // An empty list passes, so a form without uploads is not held back.
    if (!std::ranges::all_of(files.uploadsAttached, [](bool attached) { return attached; })) return false;
    // Each file the answers name must still be selected: answers naming a.pdf while only b.pdf is
    // selected give false.
    return std::ranges::all_of(survey->fileNames, [&](const std::string& name) {
        return std::ranges::any_of(files.selected, [&](const NativeAttachment& a) { return a.fileName == name; });
    });
}

bool N8nIntakeModel::canStart() const
{
    return canStart(survey_, loading_, starting_, validated_ == valuesJSON(), filesState());
}

std::expected<N8nIntakeModel::Map, FileFailure> N8nIntakeModel::withFileIds(Map data, const std::vector<NativeTemplateField>& fields,
                                                                           const std::vector<NativeAttachment>& selected)
{
    // Replaces the answer of each file field with a list of file ids. With a.pdf selected under id
    // f1, [{"name":"a.pdf"}] becomes ["f1"]; other fields pass through unchanged.
    for (const auto& field : fields) {
        if (field.type != "file") continue;
        const auto found = data.find(field.name);
        const AnyValue::Array* entries = found == data.end() ? nullptr : found->second.arrayValue();
        // Only a list of maps names files; a list holding anything else reads as no files.
        if (entries &&
            !std::all_of(entries->begin(), entries->end(), [](const AnyValue& entry) { return entry.mapValue(); }))
            entries = nullptr;
        AnyValue::Array ids;
        if (entries) {
            // The limit applies to each field on its own, and a list of exactly the maximum size
            // still passes.
            if (entries->size() > maximumFilesPerField) return std::unexpected(FileFailure::tooLarge);
            for (const auto& entry : *entries) {
                const std::string* name = entry["name"] ? entry["name"]->stringValue() : nullptr;
                const NativeAttachment* match = nullptr;
                int matches = 0;
                if (name)
                    for (const auto& attachment : selected)
                        if (attachment.fileName == *name) ++matches, match = &attachment;
                // The name must fit exactly one selected file. Two files both called a.pdf give
                // two matches, and an entry without a name gives none; both are refused. The count
                // is tested first because match is null when nothing fitted.
                if (matches != 1 || !CloudBackend::isValidPathSegmentID(match->fileId)) return std::unexpected(FileFailure::unavailable);
                ids.emplace_back(match->fileId);
            }
        }
        // Also runs for a file field without an answer, which is then sent as an empty list.
        data.insert_or_assign(field.name, AnyValue(std::move(ids)));
    }
    return data;
}

std::optional<std::string> N8nIntakeModel::startedChat(const AnyValue& reply, const std::string& tenant,
                                                       const std::optional<std::string>& currentUid, const std::string& uid)
{
    // The user signed in when the reply arrives must be the one who started the run; after a
    // change of account the chat id is withheld.
    if (!currentUid || *currentUid != uid || !reply.mapValue()) return std::nullopt;
    const AnyValue* repliedTenant = reply["tenant"];
    const AnyValue* chatId = reply["chatId"];
    if (!repliedTenant || !repliedTenant->stringValue() || *repliedTenant->stringValue() != tenant) return std::nullopt;
    if (!chatId || !chatId->stringValue() || !CloudBackend::isValidPathSegmentID(*chatId->stringValue())) return std::nullopt;
    return *chatId->stringValue();
}

bool N8nIntakeModel::start(std::function<void(std::optional<std::string>)> done)
{
    // A start refused here returns false without calling done or setting an error, unlike the file
    // failure below, which does both.
    if (!canStart() || !survey_ || !revision_ || !environment_.call) return false;
    // Set before changed is emitted, so a receiver that asks canStart already gets false and
    // cannot start a second run.
    starting_ = true;
    error_.reset();
    Q_EMIT changed();
    // Sends the engine's submission, not the raw answers, with file names resolved against the
    // current selection.
    auto data = withFileIds(survey_->submission, survey_->fields, files_ ? files_->selected() : std::vector<NativeAttachment>{});
    if (!data) {
        error_ = text(messageKey(data.error()));
        starting_ = false;
        Q_EMIT changed();
        if (done) done(std::nullopt);
        return false;
    }
    environment_.call("triggerCustomN8nWorkflow",
                      {{"workflowId", environment_.workflowId},
                       {"nativeRevision", *revision_},
                       {"nativeRequestId", requestId_},
                       {"data", AnyValue(std::move(*data))},
                       {"locale", environment_.tenant},
                       {"language", environment_.language}},
                      120.0, [guard = QPointer<N8nIntakeModel>(this), tenant = environment_.tenant, uid = environment_.uid,
                              currentUid = environment_.currentUid, done = std::move(done)](N8nRunModel::Reply reply) {
                          // A sheet closed meanwhile still learns of the run it started.
                          std::optional<std::string> chatId;
                          // Tenant and user id were copied at the start, while currentUid is asked
                          // only now, so the check works without the model.
                          if (reply) chatId = startedChat(*reply, tenant, currentUid ? currentUid() : std::nullopt, uid);
                          if (guard) {
                              auto& self = *guard;
                              if (!reply) self.error_ = WorkflowRuns::friendlyError(reply.error(), self.environment_.text);
                              else if (!chatId) self.error_ = self.text("ASSISTANTS.OWNERSHIP.ERROR");
                              self.starting_ = false;
                              Q_EMIT self.changed();
                          }
                          // Called last, once starting_ is cleared and changed emitted, and
                          // nothing touches the model afterwards. No chat id means the start
                          // failed or its reply was not accepted.
                          if (done) done(chatId);
                      });
    // True means only that the request was handed over; the outcome comes through done.
    return true;
}

} // namespace Korvane
