// How a lesson's worksheet is read, revised with AI, saved and downloaded from its screen.

#include "Korvane/Lessons/LessonWorksheetModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Lessons/LibraryWorksheetDownload.h"
#include "Korvane/Localisation/L10n.h"


#include <QFileInfo>
#include <QString>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

namespace {

// Returns a pointer into `map` itself, or null when the key is absent, so the map must outlive the
// result.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// A missing key and a value that isn't a boolean both read as false, so a reply that leaves a flag
// out counts as "not set".
bool flag(const AnyValue::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->boolValue() && *value->boolValue();
}

// Goes through QString, so the trimming follows Unicode white space; text made of white space
// alone comes back empty.
std::string trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

} // namespace

LessonWorksheetModel::LessonWorksheetModel(SignedInContext context, std::shared_ptr<CloudBackend::Functions> functions, AssistantItem item,
                                           const L10n& l10n, Options options, QObject* parent)
    : QObject(parent), context_(std::move(context)), functions_(std::move(functions)), item_(std::move(item)), l10n_(l10n),
      options_(std::move(options))
{
    // load() calls the clock without checking it, so an absent one is replaced here.
    if (!options_.clock) options_.clock = DesktopCore::SystemClock::shared();
    // Every edit of the draft is passed on as the model's own change, so a screen needs to listen
    // to one signal only.
    connect(&draft_, &WorksheetDraft::changed, this, &LessonWorksheetModel::changed);
}

LessonWorksheetModel::~LessonWorksheetModel()
{
    // Wakes the hint's wait at once.
    if (makingWait_) makingWait_->cancel();
}

// One filled id is enough: an empty "werkbladTemplateId" beside an "antwoordenTemplateId" of "a1"
// gives true. A missing "lesvorm", or an id that isn't a string, counts as empty.
bool LessonWorksheetModel::hasWordTemplate() const
{
    const auto* form = member(item_.data, "lesvorm");
    if (!form || !form->mapValue()) return false;
    const auto text = [&](std::string_view key) {
        const auto* value = member(*form->mapValue(), key);
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    return !text("werkbladTemplateId").empty() || !text("antwoordenTemplateId").empty();
}

// The keys that the read, AI and save calls share; each caller adds its own to the copy it gets.
LessonWorksheetModel::Map LessonWorksheetModel::basePayload() const
{
    return {{"tenant", AnyValue(context_.tenant.tenant)}, {"id", AnyValue(item_.recordID)}, {"env", AnyValue("production")}};
}

// Starts two background jobs: the read itself, and a timer that turns on `making_` when the read
// takes longer than `makingHint`. With `anew` set, `making_` is on from the start and the timer
// finds nothing to do.
void LessonWorksheetModel::load(bool anew, std::function<void()> done)
{
    loading_ = true;
    making_ = anew;
    loadError_.reset();
    error_.reset();
    // Ends the timer of an earlier load, which would otherwise set the hint for this one too
    // early.
    if (makingWait_) makingWait_->cancel();
    const DesktopCore::CancellationToken wait;
    makingWait_ = wait;
    Q_EMIT changed();
    auto payload = basePayload();
    payload["opnieuw"] = AnyValue(anew);
    const QPointer<LessonWorksheetModel> guard(this);
    // A read that ends first cancels the wait, so the hint is set at most once and only meanwhile.
    inBackground([hinted = QPointer<LessonWorksheetModel>(this), clock = options_.clock, wait] {
        // A cancelled sleep gives false, and the job then ends without touching the model.
        if (!clock->sleepFor(makingHint, wait)) return;
        onMainThread(hinted, [wait](LessonWorksheetModel& model) {
            // Checked again on the main thread, because the read can finish between the end of the
            // sleep and this call. Without it the hint could appear after loading is over and
            // stay.
            if (wait.isCancelled() || !model.loading_ || model.making_) return;
            model.making_ = true;
            Q_EMIT model.changed();
        });
    });
    // The backend and the payload are built before the job starts, so the worker thread doesn't
    // read the model's fields.
    inBackground([guard, backend = AssistantBackend(functions_, context_.tenant.tenant), payload = std::move(payload), done = std::move(done)] {
        auto reply = backend.callFunction("leesLesWerkblad", payload, readTimeoutSeconds);
        onMainThread(guard, [reply = std::move(reply), done](LessonWorksheetModel& model) {
            model.finishLoad(reply);
            if (done) done();
        });
    });
}

void LessonWorksheetModel::finishLoad(const std::expected<Map, BackendError>& reply)
{
    if (reply) applyLoaded(*reply);
    else {
        const auto& message = reply.error().message;
        // An error message that is itself a "LESSONS.WORKSHEET." key is shown as its own text;
        // other messages, such as a bare "timeout", become the general error.
        loadError_ = l10n_.text(message.starts_with("LESSONS.WORKSHEET.") ? message : std::string("LESSONS.WORKSHEET.ERROR"));
    }
    if (makingWait_) makingWait_->cancel();
    makingWait_.reset();
    loading_ = false;
    making_ = false;
    // applyLoaded() has already signalled, but with `loading_` still on; this signal lets
    // listeners see the final state.
    Q_EMIT changed();
}

// Serves the replies of both a read and a save, so after a save the draft holds the content the
// backend returned. Without an "inhoud" map the draft is loaded from an empty one.
void LessonWorksheetModel::applyLoaded(const Map& reply)
{
    const auto* content = member(reply, "inhoud");
    draft_.load(content && content->mapValue() ? *content->mapValue() : Map{});
    changed_ = flag(reply, "aangepast");
    outdated_ = flag(reply, "verouderd");
    // Taken after the draft is loaded, since it marks the content that later edits are compared
    // with.
    savedSignature_ = draft_.signature();
    loaded_ = true;
    Q_EMIT changed();
}

// True means that nothing was started, because a remake would replace changes made to the
// worksheet, stored or unsaved; the caller has to ask first. False means that the remake is
// already running.
bool LessonWorksheetModel::requestRemake()
{
    if (changed_ || hasUnsavedChanges()) return true;
    load(true);
    return false;
}

void LessonWorksheetModel::setAiRequest(std::string_view text)
{
    // The panel the request is typed in keeps it within its length.
    if (text == aiRequest_) return;
    aiRequest_ = std::string(text);
    Q_EMIT changed();
}

void LessonWorksheetModel::sendAiRequest(std::function<void()> done)
{
    const auto prompt = trimmed(aiRequest_);
    if (prompt.empty() || !loaded_ || isWorking()) return;
    aiBusy_ = true;
    aiError_.reset();
    AnyValue::Array history;
    // The size is compared before subtracting because it is unsigned and would wrap. With three
    // messages more than the limit, `first` is 3 and the oldest three are left out.
    const auto first = aiMessages_.size() > historyLimit ? aiMessages_.size() - historyLimit : 0;
    for (auto index = first; index < aiMessages_.size(); ++index)
        history.push_back(AnyValue::map({{"role", aiMessages_[index].role}, {"text", aiMessages_[index].text}}));
    // Added after the history is built, so the new request goes out once, as "prompt", and not in
    // "history" as well.
    aiMessages_.push_back({"user", prompt});
    aiRequest_.clear();
    auto payload = basePayload();
    payload["prompt"] = AnyValue(prompt);
    // The draft as it stands, unsaved edits included, is what the model revises.
    payload["current"] = AnyValue(draft_.content());
    payload["history"] = AnyValue(std::move(history));
    Q_EMIT changed();
    const QPointer<LessonWorksheetModel> guard(this);
    inBackground([guard, backend = AssistantBackend(functions_, context_.tenant.tenant), payload = std::move(payload), done = std::move(done)] {
        auto reply = backend.callFunction("bewerkLesWerkbladMetAi", payload, aiTimeoutSeconds);
        onMainThread(guard, [reply = std::move(reply), done](LessonWorksheetModel& model) {
            const auto* proposed = reply ? member(*reply, "proposed") : nullptr;
            // A reply without a "proposed" map is treated like a failed call: the draft stays as
            // it was. A proposal replaces the draft but leaves `savedSignature_` alone, so it
            // isn't stored until save() runs.
            if (proposed && proposed->mapValue()) {
                model.draft_.load(*proposed->mapValue());
                const auto* explanation = member(*reply, "explanation");
                const auto* said = explanation ? explanation->stringValue() : nullptr;
                model.aiMessages_.push_back({"assistant", said && !said->empty() ? *said : model.l10n_.text("ASSISTANTS.AI_EDIT.PROPOSAL")});
            } else {
                model.aiError_ = model.l10n_.text("ASSISTANTS.AI_EDIT.ERROR");
            }
            model.aiBusy_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

void LessonWorksheetModel::save(std::function<void(bool)> done)
{
    // A refusal calls `done(false)` at once, before save() returns, and sets no error text.
    if (!loaded_ || !draft_.isComplete() || isWorking()) {
        if (done) done(false);
        return;
    }
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    auto payload = basePayload();
    payload["inhoud"] = AnyValue(draft_.content());
    const QPointer<LessonWorksheetModel> guard(this);
    inBackground([guard, backend = AssistantBackend(functions_, context_.tenant.tenant), payload = std::move(payload), done = std::move(done)] {
        auto reply = backend.callFunction("bewaarLesWerkblad", payload, saveTimeoutSeconds);
        // `done` is told also when the screen was closed meanwhile, so a download waiting on the save goes on.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, reply = std::move(reply), done] {
            if (!guard) {
                if (done) done(reply.has_value());
                return;
            }
            auto& model = *guard;
            if (reply) {
                model.applyLoaded(*reply);
                model.notice_ = model.l10n_.text("LESSONS.WORKSHEET.SAVED");
            } else {
                // The edits stay, so the teacher can try again.
                model.error_ = model.l10n_.text("LESSONS.WORKSHEET.SAVE_ERROR");
            }
            // Cleared before `done` runs, because a waiting download starts fetchFile() from
            // there, which sets `busy_` again; clearing it afterwards would end that state too
            // early.
            model.busy_ = false;
            Q_EMIT model.changed();
            if (done) done(reply.has_value());
        }, Qt::QueuedConnection);
    });
}

// The download is given the item and not the draft, so unsaved edits are stored first; otherwise
// the PDF would lack them.
void LessonWorksheetModel::download(bool answers, std::function<void()> done)
{
    if (!loaded_ || isWorking()) {
        if (done) done();
        return;
    }
    if (hasUnsavedChanges()) {
        const QPointer<LessonWorksheetModel> guard(this);
        // Copies what the download needs, since the model may be gone when the save ends. `l10n`
        // is held by reference and has to outlive the save.
        save([guard, answers, context = context_, functions = functions_, item = item_, &l10n = l10n_, options = options_,
              done = std::move(done)](bool saved) mutable {
            // Covers a refused save, such as an incomplete draft, as well as a failed one; no PDF
            // is made from the older stored content.
            if (!saved) {
                if (done) done();
                return;
            }
            // With the model still there, its notice and busy state follow the download; without
            // it, the same download runs with no state to update.
            if (guard) return guard->fetchFile(answers, std::move(done));
            downloadWorksheetPdf(context, std::move(functions), item, answers, l10n, nullptr, options.chooseLocation, options.reveal,
                                 [done = std::move(done)](auto, auto) {
                                     if (done) done();
                                 });
        });
        return;
    }
    fetchFile(answers, std::move(done));
}

// Doesn't check for other work itself; download() has done so before coming here.
void LessonWorksheetModel::fetchFile(bool answers, std::function<void()> done)
{
    busy_ = true;
    error_.reset();
    notice_ = l10n_.text("LESSONS.WORKSHEET.PDF_MAKING");
    Q_EMIT changed();
    const QPointer<LessonWorksheetModel> guard(this);
    downloadWorksheetPdf(context_, functions_, item_, answers, l10n_, nullptr, options_.chooseLocation, options_.reveal,
                         [guard, done = std::move(done)](std::optional<std::string> failure, std::optional<std::string> saved) {
                             if (guard) {
                                 auto& model = *guard;
                                 if (failure) {
                                     model.notice_.reset();
                                     model.error_ = *failure;
                                 } else if (saved) {
                                     // Only the file name is shown: "/home/a/les.pdf" gives
                                     // "les.pdf".
                                     model.notice_ = QFileInfo(QString::fromStdString(*saved)).fileName().toStdString();
                                 } else {
                                     // Neither a failure nor a saved path: the "making" notice is
                                     // removed and no error is shown.
                                     model.notice_.reset();
                                 }
                                 model.busy_ = false;
                                 Q_EMIT model.changed();
                             }
                             // Outside the guard, so the caller is told even when the model no
                             // longer exists.
                             if (done) done();
                         });
}

} // namespace Korvane
