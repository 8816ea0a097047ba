// How the assistant editor fills its draft, reads the ownerships and revision, and saves.

#include "Korvane/Assistants/Editor/AssistantEditorModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/FieldPaths.h"
#include "CloudBackend/Firestore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cctype>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;

namespace {

// Null when the key is missing; otherwise a pointer into the map, valid until that entry is erased
// or the map goes.
const AnyValue* member(const AssistantEditorModel::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

std::string textOf(const AssistantEditorModel::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Line breaks stay, matching the blank-name check of the draft. For "  ab " first is 2 and the
// last kept position is 3, so two characters are copied. A text of only spaces and tabs gives an
// empty one.
std::string trimmedSpacesAndTabs(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

AnyValue textList(const std::vector<std::string>& texts)
{
    AnyValue::Array out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.emplace_back(text);
    return AnyValue(std::move(out));
}

std::string lowered(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can hold for bytes of non-ASCII text.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The record keys that only a voice assistant keeps; makeRecord erases them for the others.
constexpr std::string_view voiceKeys[] = {"voiceModel", "language", "voice", "geminiVoice", "geminiLanguageCode"};

} // namespace

AssistantEditorModel::AssistantEditorModel(Environment environment, std::optional<AssistantItem> item, Kind kind,
                                           QPointer<AssistantsModel> library, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), item_(std::move(item)), kind_(kind), library_(std::move(library))
{
    // Draft changes are passed on as changes of this model, so a view that listens here also hears
    // of each field edit.
    connect(&draft_, &AssistantDraft::changed, this, &AssistantEditorModel::changed);
}

std::string AssistantEditorModel::text(std::string_view key) const
{
    return (environment_.l10n ? *environment_.l10n : L10n::shared()).text(key);
}

void AssistantEditorModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

// Decides in makeRecord whether a personal assistant is forced public and whether the author is
// named as staff.
bool AssistantEditorModel::studentOnly() const
{
    // The library's own test, on this editor's context: the editor also opens without a library.
    return library_ ? library_->isStudentOnly() : AssistantsModel::isStudentOnly(environment_.context.roles());
}

// Picks in order: the favourite if it is among the models, the first model whose provider contains
// "openai" in any letter case, the first model, an empty text. With a favourite "x" that is not in
// the list and providers "Mistral" and "OpenAI", the second model is chosen.
std::string AssistantEditorModel::defaultModel(const std::vector<DesktopModel>& models, const std::optional<std::string>& favourite)
{
    if (favourite)
        for (const auto& model : models)
            if (model.identifier == *favourite) return model.identifier;
    for (const auto& model : models)
        if (lowered(model.provider).find("openai") != std::string::npos) return model.identifier;
    return models.empty() ? std::string() : models.front().identifier;
}

// Fills the draft at once and, for an assistant, fetches the ownerships and revision in the
// background. The callback runs after loading has ended, also when the fetch failed, but not if
// the editor is gone by then.
void AssistantEditorModel::load(const std::vector<DesktopModel>& models, const std::optional<std::string>& favourite, std::function<void()> done)
{
    // Must come before the record is applied: apply keeps the current model when the record has
    // none, so this default is what remains.
    draft_.set(&AssistantDraft::Fields::model, defaultModel(models, favourite));
    if (item_) draft_.apply(item_->data);
    else draft_.set(&AssistantDraft::Fields::visibility, std::string("openbaar"));
    // A role needs neither ownerships nor a revision, so no call is made and the callback runs
    // before load returns.
    if (kind_ == Kind::role) {
        loading_ = false;
        Q_EMIT changed();
        if (done) done();
        return;
    }
    Map payload{{"type", AnyValue("assistent")}};
    // The id is sent only for a stored assistant; a new one has none until makeRecord gives it
    // one.
    if (item_) payload["id"] = AnyValue(item_->recordID);
    if (const auto& school = environment_.context.session.schoolID; school && !school->empty()) payload["schoolId"] = AnyValue(*school);
    const QPointer<AssistantEditorModel> guard(this);
    // The task holds its own copies of the backend and payload, so it does not read the model from
    // the other thread. The model is reached again only through the guard.
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), payload = std::move(payload),
                  done = std::move(done)] {
        auto reply = backend.manage("editor", payload);
        onMainThread(guard, [reply = std::move(reply), done](AssistantEditorModel& model) {
            model.applyEditorReply(reply);
            if (done) done();
        });
    });
}

// A failed reply leaves ownerships, revision and draft as they were; loading ends either way,
// since otherwise AI edits would stay blocked.
void AssistantEditorModel::applyEditorReply(const std::expected<Map, BackendError>& reply)
{
    if (reply) {
        // Only a list of maps offers ownerships; any other shape offers just the personal one.
        const auto* offered = member(*reply, "ownerships");
        const auto offers = mapList(offered);
        // Comparing counts catches mixed lists: if mapList finds 2 maps in a list of 3 entries,
        // the reply counts as malformed and only "personal" is offered.
        const bool listOfMaps = offered && offered->arrayValue() && offers.size() == offered->arrayValue()->size();
        if (listOfMaps) {
            ownerships_.clear();
            // A map without an "ownership" text is passed over, so the offers can end up empty
            // even for a well-formed list.
            for (const auto* entry : offers)
                if (const auto* owner = textField(*entry, "ownership")) ownerships_.push_back(*owner);
        } else {
            ownerships_ = {"personal"};
        }
        // A reply without a revision clears the one held. The value goes along with the next save
        // and AI request.
        const auto* revision = member(*reply, "revision");
        revision_ = revision && revision->stringValue() ? std::optional(*revision->stringValue()) : std::nullopt;
        // Moves the draft to an ownership that may be chosen: with "school" and "tenant" offered
        // and "personal" in the draft, it becomes "school". With no offers the draft is left
        // alone, which also keeps front() from being called on an empty list.
        if (!ownerships_.empty() && std::ranges::find(ownerships_, draft_.fields().ownership) == ownerships_.end())
            draft_.set(&AssistantDraft::Fields::ownership, ownerships_.front());
    }
    loading_ = false;
    Q_EMIT changed();
}

// Builds the record to save from the draft without changing the model. It starts from a copy of
// the stored data, so keys the editor does not handle survive an edit.
AssistantEditorModel::Map AssistantEditorModel::makeRecord(const std::function<std::string()>& newID) const
{
    const auto& f = draft_.fields();
    const auto& context = environment_.context;
    Map record = item_ ? item_->data : Map{};
    // A stored item keeps its id and newID is then not called. For a new one the given generator
    // is used, else a random lowercase UUID without braces.
    const auto id = item_ ? item_->recordID : (newID ? newID() : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString());

    Map tools;
    // Only a new record turns "enabled" into "auto"; an existing one keeps "enabled" as it stands.
    for (const auto& [tool, setting] : f.tools) tools[tool] = AnyValue(!item_ && setting == "enabled" ? std::string("auto") : setting);

    record["id"] = AnyValue(id);
    record["naam"] = AnyValue(trimmedSpacesAndTabs(f.name));
    record["beschrijving"] = AnyValue(trimmed(f.summary));
    record["systeemPrompt"] = AnyValue(f.systemPrompt);
    // A voice assistant is saved without a first prompt or images, but the draft keeps them, so
    // switching voice off again before saving brings them back.
    record["eerstePrompt"] = AnyValue(f.voice ? std::string() : f.firstPrompt);
    record["bestandsNamen"] = textList(f.files);
    record["afbeeldingNamen"] = textList(f.voice ? std::vector<std::string>{} : f.images);
    // The voice model is stored here as well as under "voiceModel", which the draft falls back on
    // when it reads a record.
    record["model"] = AnyValue(f.voice ? f.voiceModel : f.model);
    record["toolSettings"] = AnyValue(std::move(tools));
    // Roles stop here: ownership, visibility, sharing and the file permissions are not written for
    // them.
    if (kind_ == Kind::role) {
        record["type"] = AnyValue("rol");
        return record;
    }

    // A school-owned record keeps the school it belongs to, even when the editor's school differs.
    std::optional<std::string> keptSchool;
    // Must read the record before the ownership keys are overwritten below. If the stored school
    // is A and the editor's school is B, a record that stays school-owned is saved with A.
    if (textOf(record, "ownership") == "school" && !textOf(record, "ownerSchoolId").empty()) keptSchool = textOf(record, "ownerSchoolId");
    const bool personal = f.ownership == "personal";
    std::string ownerSchool;
    // The school id stays empty for every other ownership, which clears an old one when a school's
    // assistant becomes personal.
    if (f.ownership == "school") ownerSchool = keptSchool.value_or(context.session.schoolID.value_or(std::string()));

    record["type"] = AnyValue("assistent");
    record["isSpraakChatBot"] = AnyValue(f.voice);
    record["kanBestandenInzien"] = AnyValue(f.canViewFiles);
    record["kanAfbeeldingenBekijken"] = AnyValue(f.canViewImages);
    record["kanZelfBestandenToevoegen"] = AnyValue(f.canAddFiles);
    record["kanZelfAfbeeldingenToevoegen"] = AnyValue(f.canAddImages);
    record["brontekst"] = AnyValue(f.sourceText);
    record["ownership"] = AnyValue(f.ownership);
    record["ownerTenant"] = AnyValue(personal ? std::string() : context.tenant.tenant);
    record["ownerSchoolId"] = AnyValue(ownerSchool);
    // A pupil's personal assistants are public: pupils share with classmates, never privately.
    record["zichtbaarheid"] = AnyValue(!personal || studentOnly() ? std::string("openbaar") : f.visibility);

    if (f.voice) {
        record["voiceModel"] = AnyValue(f.voiceModel);
        record["language"] = AnyValue(f.language);
        record["voice"] = AnyValue(f.voiceName);
        record["geminiVoice"] = AnyValue(f.geminiVoice);
        record["geminiLanguageCode"] = AnyValue(f.geminiLanguage);
    } else {
        // The record may be a copy of one saved as a voice assistant, so its voice keys have to be
        // removed, not just left unwritten.
        for (const auto key : voiceKeys) record.erase(std::string(key));
    }
    // An existing record keeps its sharing lists, school and maker as stored; the lines below set
    // starting values for a new one only.
    if (item_) return record;

    // Firestore names its unnamed database "(default)", so the tenant "default" is translated for
    // the document references; other tenants use their own name.
    const auto database = context.tenant.tenant == "default" ? std::string("(default)") : context.tenant.tenant;
    AnyValue::Array staff;
    // A pupil's profile is a pupil record: named as a staff one it could reach a colleague of that id.
    if (context.session.profile && !studentOnly())
        if (const auto staffID = textOf(*context.session.profile, "id"); !staffID.empty())
            staff.emplace_back(DocumentReference{database, "medewerkers/" + staffID});
    // A new assistant is shared with its author at most. The list is written even when empty, as
    // are the two below.
    record["gedeeldMetMedewerkers"] = AnyValue(std::move(staff));
    record["gedeeldMetLeerlingen"] = AnyValue(AnyValue::Array{});
    record["gedeeldMetGroepen"] = AnyValue(AnyValue::Array{});
    if (const auto& school = context.session.schoolID; school && !school->empty())
        record["school"] = AnyValue(DocumentReference{database, "scholen/" + *school});
    record["gemaaktDoor"] = AnyValue(context.displayName.empty() ? std::string("onbekend") : context.displayName);
    return record;
}

// Saves a role through the library and an assistant through the backend function. In both cases
// the saving flag stays set until the outcome is known on the main thread.
void AssistantEditorModel::save(std::function<void(bool)> done)
{
    if (!canSave()) return;
    // The flag is set and the old error cleared before the signal, so listeners see both at once.
    saving_ = true;
    error_.reset();
    Q_EMIT changed();
    const QPointer<AssistantEditorModel> guard(this);
    if (kind_ == Kind::role) {
        // Roles are stored by the library, so without one the save ends as failed at once.
        if (!library_) {
            saving_ = false;
            Q_EMIT changed();
            if (done) done(false);
            return;
        }
        // The callback checks the guard before touching the editor, yet reports the result even if
        // the editor has closed.
        library_->saveRole(makeRecord(), [guard, done](bool saved) {
            if (guard) {
                guard->saving_ = false;
                Q_EMIT guard->changed();
            }
            if (done) done(saved);
        });
        return;
    }
    // Gathers files and images in one list, since both are looked up by name in the same
    // collection after the save.
    std::vector<std::string> used = draft_.fields().files;
    used.insert(used.end(), draft_.fields().images.begin(), draft_.fields().images.end());
    // Asking with no tenant gives the default database. Without a provider it is null and the file
    // step is skipped, while the save itself still runs.
    const auto defaultDatabase = environment_.databases ? environment_.databases(std::nullopt) : nullptr;
    // All values are copied here on the main thread, so edits made in the draft during the save do
    // not reach the record being sent.
    inBackground([guard, library = library_, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  record = makeRecord(), revision = revision_, isNew = isNew(), used = std::move(used), uid = environment_.context.uid,
                  tenant = environment_.context.tenant.tenant, defaultDatabase, done = std::move(done)] {
        // Files are published only after this succeeds, so a failed save leaves their records
        // untouched.
        auto saved = backend.save(record, "publish", revision, isNew);
        if (saved && defaultDatabase) {
            // File records lie in the default database for every tenant (the uploads write them
            // there), so "bestanden" is looked up there rather than in the tenant's own database.
            FlamelinkStore files(uid, tenant, [defaultDatabase](std::optional<std::string_view>) { return defaultDatabase; });
            publishUsedFiles(used, uid, files);
        }
        // The library learns of a save even when the editor has closed meanwhile; the editor closes
        // once the library has reloaded, so the saved assistant is listed when it is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, library, saved = std::move(saved), isNew, done]() mutable {
                // The common end for success and failure: clears the saving flag, signals, then
                // reports. It does nothing once the editor is gone.
                const auto finish = [guard, done](bool ok) {
                    if (!guard) return;
                    guard->saving_ = false;
                    Q_EMIT guard->changed();
                    if (done) done(ok);
                };
                if (!saved) {
                    if (guard) {
                        // An aborted call of a function is worded as an edit conflict, unless the
                        // backend's answer maps to the server error; every other failure gets the
                        // general wording.
                        const bool conflict = saved.error().service == CloudBackend::Service::functions &&
                                              saved.error().code == CloudBackend::StatusCode::aborted &&
                                              AssistantBackend::assistantError(saved.error()) != AssistantError::server;
                        const L10n& l10n = guard->environment_.l10n ? *guard->environment_.l10n : L10n::shared();
                        guard->error_ = conflict ? l10n.text("ASSISTANTS.AI_EDIT.CONFLICT") : friendlyErrorMessage(saved.error(), l10n);
                    }
                    return finish(false);
                }
                if (!library) return finish(true);
                // The notice is set before the reload, and the wording depends on whether the
                // assistant was new when the save started, not on its state now.
                library->setNotice(library->text(isNew ? "MESSAGES.ASSISTANT_CREATED" : "APP_MESSAGES.M_6D25C2BFEFB9"));
                // The saving flag is cleared only in this callback, so the editor counts as busy
                // until the reload is done.
                library->reload([finish] { finish(true); });
            },
            Qt::QueuedConnection);
    });
}

void AssistantEditorModel::setAiRequest(std::string request)
{
    if (aiRequest_ == request) return;
    aiRequest_ = std::move(request);
    Q_EMIT changed();
}

// A request of only white space does not count. Waiting for loading matters because the revision
// sent along comes from the editor reply.
bool AssistantEditorModel::canRequestAiEdit() const { return offersAiEdit() && !aiBusy_ && !loading_ && !trimmed(aiRequest_).empty(); }

// Sends the texts as they stand in the draft, including unsaved edits, so a proposal builds on
// what the author sees. A new assistant sends an empty id.
AssistantEditorModel::Map AssistantEditorModel::aiPayload(const std::string& prompt) const
{
    const auto& f = draft_.fields();
    Map payload{
        {"action", AnyValue("propose")},
        {"tenant", AnyValue(environment_.context.tenant.tenant)},
        {"id", AnyValue(item_ ? item_->recordID : std::string())},
        {"env", AnyValue("production")},
        {"prompt", AnyValue(prompt)},
        {"current", AnyValue(Map{{"naam", AnyValue(f.name)},
                                 {"beschrijving", AnyValue(f.summary)},
                                 {"systeemPrompt", AnyValue(f.systemPrompt)},
                                 {"eerstePrompt", AnyValue(f.firstPrompt)}})},
        {"currentSettings", AnyValue(Map{{"brontekst", AnyValue(f.sourceText)},
                                         {"zichtbaarheid", AnyValue(f.visibility == "openbaar" ? "openbaar" : "persoonlijk")}})},
        {"history", AnyValue(assistantAiHistory(aiHistory_, aiHistorySent))},
    };
    // The key is left out, not sent empty, when no revision is known.
    if (revision_) payload["revision"] = AnyValue(*revision_);
    return payload;
}

// Sends one request at a time. If none can be sent, the callback runs straight away, so a caller
// waiting for it is not left hanging.
void AssistantEditorModel::requestAiEdit(std::function<void()> done)
{
    if (!canRequestAiEdit()) {
        if (done) done();
        return;
    }
    aiBusy_ = true;
    Q_EMIT changed();
    // The trimmed prompt is fixed here and travels with the call, so the history later records
    // what was sent, whatever the request field holds by then.
    auto prompt = trimmed(aiRequest_);
    const QPointer<AssistantEditorModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), payload = aiPayload(prompt),
                  prompt, done = std::move(done)] {
        auto reply = backend.callFunction("editAssistantWithAi", payload, aiTimeoutSeconds);
        onMainThread(guard, [reply = std::move(reply), prompt, done](AssistantEditorModel& model) {
            model.applyAiReply(prompt, reply);
            if (done) done();
        });
    });
}

// Applies a proposal to the draft only; nothing is stored until the author saves. On failure the
// draft, request and history stay as they were, so the same request can be sent again.
void AssistantEditorModel::applyAiReply(const std::string& prompt, const std::expected<Map, BackendError>& reply)
{
    aiBusy_ = false;
    if (!reply) {
        const bool conflict = reply.error().service == CloudBackend::Service::functions && reply.error().code == CloudBackend::StatusCode::aborted &&
                              AssistantBackend::assistantError(reply.error()) != AssistantError::server;
        error_ = text(conflict ? "ASSISTANTS.AI_EDIT.CONFLICT" : "ASSISTANTS.AI_EDIT.ERROR");
        Q_EMIT changed();
        return;
    }
    // A reply without a map under "proposed" becomes an empty one and changes no text.
    const auto proposed = assistantAiTexts(*reply, "proposed").value_or(AssistantAiTexts{});
    // Just these four keys can change texts; others in the reply are ignored. A key that is absent
    // leaves its field alone, but one holding an empty text empties it.
    for (const auto& [key, field] : {std::pair{"naam", &AssistantDraft::Fields::name}, {"beschrijving", &AssistantDraft::Fields::summary},
                                     {"systeemPrompt", &AssistantDraft::Fields::systemPrompt}, {"eerstePrompt", &AssistantDraft::Fields::firstPrompt}})
        if (const auto value = proposed.find(key); value != proposed.end()) draft_.set(field, value->second);
    const auto settings = assistantAiTexts(*reply, "settings").value_or(AssistantAiTexts{});
    const auto setting = [&](std::string_view key) {
        const auto found = settings.find(key);
        return found == settings.end() ? std::nullopt : std::optional(found->second);
    };
    if (auto source = setting("brontekst")) draft_.set(&AssistantDraft::Fields::sourceText, std::move(*source));
    if (auto visibility = setting("zichtbaarheid")) draft_.set(&AssistantDraft::Fields::visibility, std::move(*visibility));
    // Replaced only when the reply has one, unlike in applyEditorReply, where a missing revision
    // clears it. The next save then sends the newer value.
    if (auto revision = assistantAiText(*reply, "revision")) revision_ = std::move(*revision);
    aiExplanation_ = assistantAiText(*reply, "explanation").value_or("");
    // Added after the reply, so a prompt is not repeated in the history of its own request and
    // failed requests leave no trace. Without an explanation only the user's turn is added.
    aiHistory_.push_back({"user", prompt});
    if (!aiExplanation_.empty()) aiHistory_.push_back({"assistant", aiExplanation_});
    aiRequest_.clear();
    Q_EMIT changed();
}

LibraryFileUpload AssistantEditorModel::fileUpload() const
{
    // An upload function given in the environment takes the place of the cloud one.
    return environment_.upload ? environment_.upload : cloudFileUpload(environment_.context, environment_.functions, environment_.databases);
}

void AssistantEditorModel::removeAttachment(const std::string& stored, bool images)
{
    // Works on a copy: set compares old and new, so a list changed in place would look equal and
    // emit no signal.
    auto kept = images ? draft_.fields().images : draft_.fields().files;
    // Removes every entry with this name, and none if it is not listed, in which case set stays
    // silent.
    std::erase(kept, stored);
    draft_.set(images ? &AssistantDraft::Fields::images : &AssistantDraft::Fields::files, std::move(kept));
}

std::string AssistantEditorModel::shownName(const std::string& stored) const
{
    // An upload is stored as "<id>.<ext>", a bare identifier to the prefix rule, so its own name goes first.
    const auto found = shownNames_.find(stored);
    if (found != shownNames_.end()) return found->second;
    // Without a remembered name, a stored item resolves the name itself; a new assistant falls
    // back on the general file name rule.
    return item_ ? item_->attachmentDisplayName(stored) : displayFileName(stored);
}

void AssistantEditorModel::rememberShownName(const std::string& stored, std::string shown)
{
    // An empty name is not remembered, so shownName goes on to its fallback instead of showing
    // nothing.
    if (!shown.empty()) shownNames_.insert_or_assign(stored, std::move(shown));
}

// Uploads the files one after another in the background and adds each to the draft as it arrives.
// URLs that yield no local files finish at once.
void AssistantEditorModel::uploadDroppedFiles(const QList<QUrl>& urls, bool images, std::function<void()> done)
{
    auto files = localFiles(urls);
    if (files.empty()) {
        if (done) done();
        return;
    }
    const QPointer<AssistantEditorModel> guard(this);
    inBackground([guard, upload = fileUpload(), files = std::move(files), images, done = std::move(done)] {
        for (const auto& file : files) {
            auto uploaded = upload(file);
            onMainThread(guard, [uploaded = std::move(uploaded), images, shown = file.filename().string()](AssistantEditorModel& model) {
                // A failed file shows its error and is left out; the loop goes on with the rest.
                // With three files and the second failing, the first and third are attached.
                if (!uploaded) {
                    model.setError(uploaded.error());
                    return;
                }
                // Must precede the list change: set emits changed, and a view that then asks for
                // the shown name should already find it.
                model.rememberShownName(uploaded->fileName, shown);
                // The list is read when the result arrives, not when the upload began, so
                // attachments added or removed meanwhile are respected.
                auto list = images ? model.draft_.fields().images : model.draft_.fields().files;
                list.push_back(uploaded->fileName);
                model.draft_.set(images ? &AssistantDraft::Fields::images : &AssistantDraft::Fields::files, std::move(list));
            });
        }
        // Posted after the results of all files, failed ones included.
        if (done) onMainThread(guard, [done](AssistantEditorModel&) { done(); });
    });
}

// Sets "vervaltOp" to null on the records of the attached files. The queries block, so save calls
// this from its background task.
void AssistantEditorModel::publishUsedFiles(const std::vector<std::string>& names, const std::string& uid, FlamelinkStore& files)
{
    if (names.empty()) return;
    const auto database = files.database("bestanden");
    if (!database || !*database) return;
    for (const auto& name : names) {
        // Matches on both creator and stored name, so a file uploaded by someone else is not found
        // and stays unchanged.
        const auto found = (*database)
                               ->collection("bestanden")
                               .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(uid))
                               .where("file", CloudBackend::FilterOperator::equal, AnyValue(name))
                               .limit(1)
                               .get();
        // A failed or empty lookup skips just this name. The assistant is already saved by then,
        // so the result of the update does not affect the outcome reported.
        if (!found || found->documents.empty()) continue;
        (void)files.updateDocument("bestanden", found->documents.front().id(), {{"vervaltOp", AnyValue()}}, "publish");
    }
}

} // namespace Korvane
