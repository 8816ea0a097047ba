// How the lesson builder prepares, saves and edits a lesson with AI through the backend.

#include "Korvane/Lessons/LessonEditorModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"


#include <QString>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

namespace {

// Looks the key up without inserting it; null means the key is missing. The pointer refers into
// `map`, so it is usable only while that map and its entry exist.
const AnyValue* member(const LessonEditorModel::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> integerOf(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto integer = value->intValue()) return *integer;
    // The 9.2e18 limit lies just below the largest 64-bit integer. Casting a larger double, an
    // infinity or a NaN would be undefined behaviour.
    if (const auto number = value->doubleValue(); number && std::isfinite(*number) && std::abs(*number) < 9.2e18)
        return static_cast<std::int64_t>(std::trunc(*number));
    return std::nullopt;
}

std::string trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

} // namespace

// `l10n` is kept as a reference and has to outlive this model.
LessonEditorModel::LessonEditorModel(SignedInContext context, std::shared_ptr<CloudBackend::Functions> functions,
                                     std::optional<AssistantItem> item, const L10n& l10n, QPointer<AssistantsModel> library, QObject* parent)
    : QObject(parent), context_(std::move(context)), functions_(std::move(functions)), item_(std::move(item)), l10n_(l10n),
      library_(std::move(library))
{
    connect(&draft_, &LessonDraft::changed, this, [this] {
        // The prompts are brought up to date before the signal goes on, so a listener never reads
        // new fields beside texts composed from the old ones.
        recomposeWhenReady();
        Q_EMIT changed();
    });
}

void LessonEditorModel::recomposeWhenReady()
{
    // Once ready, a change of the prompt inputs composes both texts anew, hand edits included.
    auto signature = draft_.promptSignature();
    // The new signature is stored before composing. If composing changes the draft and brings
    // control back here, the comparison finds equal signatures and the recursion ends.
    const bool recompose = ready_ && signature != signature_;
    signature_ = std::move(signature);
    if (recompose) draft_.composePrompts();
}

bool LessonEditorModel::hasStoredWorksheet() const { return item_ && item_->lessonForm().worksheet; }

// Order matters: the first offered model goes in first, so that a record without a model keeps it,
// while a record with one replaces it. Changes made here reach recomposeWhenReady with `ready_`
// still false and therefore leave stored prompts as they are.
void LessonEditorModel::prepare(const std::vector<std::string>& availableModelIDs, std::chrono::milliseconds pause)
{
    draft_.set(&LessonDraft::Fields::model, availableModelIDs.empty() ? std::string() : availableModelIDs.front());
    if (item_) draft_.load(item_->data);
    // One empty text is enough to compose both, so a stored system prompt is replaced as well when
    // the opening message is empty.
    if (draft_.fields().systemPrompt.empty() || draft_.fields().firstPrompt.empty()) draft_.composePrompts();
    signature_ = draft_.promptSignature();
    if (pause.count() <= 0) {
        setReady();
        return;
    }
    // The timer is tied to this object, so closing the builder within the pause cancels the call.
    QTimer::singleShot(pause, this, &LessonEditorModel::setReady);
}

void LessonEditorModel::setReady()
{
    if (ready_) return;
    ready_ = true;
    // Takes edits made during the pause as the new starting point; only a later difference
    // recomposes the prompts.
    signature_ = draft_.promptSignature();
    Q_EMIT changed();
}

void LessonEditorModel::setAiRequest(std::string_view text)
{
    // The panel the request is typed in keeps it within its length.
    if (text == aiRequest_) return;
    aiRequest_ = std::string(text);
    Q_EMIT changed();
}

std::string LessonEditorModel::saveStatus() const { return item_ ? item_->status() : std::string("publish"); }

LessonEditorModel::Map LessonEditorModel::saveRecord(const std::function<std::string()>& newID) const
{
    // Record and identifier are passed together or not at all, which is how makeRecord tells a
    // stored lesson from a new one.
    return draft_.makeRecord(item_ ? &item_->data : nullptr, item_ ? std::optional(item_->recordID) : std::nullopt, context_, newID);
}

// When a save or AI request is running, or the draft may not be saved, this returns without
// calling `done`.
void LessonEditorModel::save(std::function<void(bool)> done)
{
    if (saving_ || aiBusy_ || !draft_.canSave()) return;
    saving_ = true;
    error_.reset();
    Q_EMIT changed();
    const QPointer<LessonEditorModel> guard(this);
    // The captures are evaluated here on the calling thread, so the record and status are fixed
    // before the work starts and the background code reads nothing from the draft.
    inBackground([guard, library = library_, backend = AssistantBackend(functions_, context_.tenant.tenant), record = saveRecord(),
                  status = saveStatus(), done = std::move(done)] {
        auto saved = backend.saveLesson(record, status);
        // The library learns of a save even when the sheet has closed meanwhile.
        onMainThread(library, [ok = saved.has_value()](AssistantsModel& model) {
            if (ok) model.setNotice(model.text("APP_MESSAGES.M_401ABD9247DB"));
        });
        onMainThread(guard, [saved = std::move(saved), done](LessonEditorModel& model) {
            model.saving_ = false;
            if (!saved) model.error_ = friendlyErrorMessage(saved.error(), model.l10n_);
            Q_EMIT model.changed();
            // Called last, with the flag cleared and listeners told, because the callback may
            // close the sheet.
            if (done) done(saved.has_value());
        });
    });
}

LessonEditorModel::Map LessonEditorModel::aiPayload(const std::string& prompt) const
{
    const auto& f = draft_.fields();
    Map current = draft_.contentFields();
    current.emplace("vervolgadviesInstructie", AnyValue(f.followUpFocus));
    AnyValue::Array history;
    // Keeps the newest messages: with 15 in the conversation and a limit of 12, `first` is 3 and
    // entries 3 to 14 are sent. A shorter conversation starts at 0, which also avoids wrapping the
    // unsigned subtraction.
    const auto first = aiMessages_.size() > historyLimit ? aiMessages_.size() - historyLimit : 0;
    for (auto index = first; index < aiMessages_.size(); ++index)
        history.push_back(AnyValue::map({{"role", aiMessages_[index].role}, {"text", aiMessages_[index].text}}));
    Map payload{
        {"tenant", AnyValue(context_.tenant.tenant)},
        {"id", AnyValue(item_ ? item_->recordID : std::string())},
        {"env", AnyValue("production")},
        {"prompt", AnyValue(prompt)},
        {"current", AnyValue(std::move(current))},
        {"currentSettings", AnyValue::map({{"brontekst", f.sourceText}, {"lesvorm", std::string(lessonFormWord(f.digital, f.worksheet))}})},
        {"history", AnyValue(std::move(history))},
    };
    // The earlier proposal and its revision travel as a pair or not at all. After a conflict both
    // stay out, so the next request builds on the current draft alone.
    if (!aiConflict_ && aiProposal_ && aiRevision_) {
        payload["previous"] = AnyValue(*aiProposal_);
        payload["revision"] = AnyValue(*aiRevision_);
    }
    return payload;
}

// Needs a stored lesson, a request that is not blank and no other call under way; otherwise it
// returns without calling `done`.
void LessonEditorModel::requestAiEdit(std::function<void()> done)
{
    const auto prompt = trimmed(aiRequest_);
    if (prompt.empty() || !item_ || aiBusy_ || saving_) return;
    aiBusy_ = true;
    aiError_.reset();
    // Built before the message is added below, since the request already travels as "prompt" and
    // would otherwise appear a second time in "history".
    auto payload = aiPayload(prompt);
    aiMessages_.push_back({"user", prompt});
    aiRequest_.clear();
    Q_EMIT changed();
    const QPointer<LessonEditorModel> guard(this);
    inBackground([guard, backend = AssistantBackend(functions_, context_.tenant.tenant), payload = std::move(payload), done = std::move(done)] {
        auto reply = backend.callFunction("editLessonWithAi", payload, aiTimeoutSeconds);
        onMainThread(guard, [reply = std::move(reply), done](LessonEditorModel& model) {
            model.finishAiEdit(reply);
            if (done) done();
        });
    });
}

void LessonEditorModel::finishAiEdit(const std::expected<Map, BackendError>& reply)
{
    const auto* proposedValue = reply ? member(*reply, "proposed") : nullptr;
    const auto* proposed = proposedValue ? proposedValue->mapValue() : nullptr;
    // A failed call and a successful reply without a "proposed" map end the same way: the draft
    // and the last proposal stay untouched. Only an aborted call to the functions service, not
    // classed as a server error, counts as a conflict.
    if (!proposed) {
        aiConflict_ = !reply && reply.error().service == CloudBackend::Service::functions &&
                      reply.error().code == CloudBackend::StatusCode::aborted &&
                      AssistantBackend::assistantError(reply.error()) != AssistantError::server;
        aiError_ = l10n_.text(aiConflict_ ? "LESSONS.AI_EDIT.CONFLICT" : "ASSISTANTS.AI_EDIT.ERROR");
        aiBusy_ = false;
        Q_EMIT changed();
        return;
    }
    aiProposal_ = *proposed;
    const auto* revision = member(*reply, "revision");
    // Without a text revision, aiPayload leaves out the proposal too on the next request.
    aiRevision_ = revision && revision->stringValue() ? std::optional(*revision->stringValue()) : std::nullopt;
    aiConflict_ = false;
    using F = LessonDraft::Fields;
    // A missing key or a value of another type leaves the field alone, while an empty text does
    // overwrite it. `aiBusy_` stays true throughout, so listeners woken by these separate changes
    // still see the model as busy.
    const auto text = [&](std::string_view key, std::string F::* field) {
        if (const auto* value = member(*proposed, key); value && value->stringValue()) draft_.set(field, *value->stringValue());
    };
    text("naam", &F::name);
    text("beschrijving", &F::summary);
    text("vakNaam", &F::subject);
    text("niveau", &F::level);
    text("leerdoel", &F::goal);
    text("lesopbouw", &F::structure);
    text("toetsvorm", &F::completion);
    text("vervolgadviesInstructie", &F::followUpFocus);
    if (const auto minutes = integerOf(member(*proposed, "lesduurMinuten")))
        draft_.set(&F::minutes, std::clamp(*minutes, LessonDraft::minimumMinutes, LessonDraft::maximumMinutes));
    // Stored as given: a proposed 25 stays 25 in the draft, and questionCount() reads it as 0.
    if (const auto questions = integerOf(member(*proposed, "aantalVragen"))) draft_.set(&F::questions, *questions);
    const auto flag = [&](std::string_view key, bool F::* field) {
        if (const auto* value = member(*proposed, key); value && value->boolValue()) draft_.set(field, *value->boolValue());
    };
    flag("bevatSamenvatting", &F::summaryAtEnd);
    flag("heeftVervolgadvies", &F::followUp);
    if (const auto* settingsValue = member(*reply, "settings"); settingsValue && settingsValue->mapValue()) {
        const auto& settings = *settingsValue->mapValue();
        if (const auto* source = member(settings, "brontekst"); source && source->stringValue()) draft_.set(&F::sourceText, *source->stringValue());
        if (const auto* form = member(settings, "lesvorm"); form && form->stringValue()) {
            // Each flag is switched off only by the word for the other form: "werkblad" gives
            // worksheet only, "digitaal" gives digital only, and "beide" or an unknown word gives
            // both.
            draft_.set(&F::digital, *form->stringValue() != "werkblad");
            draft_.set(&F::worksheet, *form->stringValue() != "digitaal");
        }
    }
    const auto* explanation = member(*reply, "explanation");
    const auto* said = explanation ? explanation->stringValue() : nullptr;
    // An absent or empty explanation is replaced by a standard text, so the conversation gets an
    // answer for each applied proposal.
    aiMessages_.push_back({"assistant", said && !said->empty() ? *said : l10n_.text("ASSISTANTS.AI_EDIT.PROPOSAL")});
    aiBusy_ = false;
    Q_EMIT changed();
}

} // namespace Korvane
