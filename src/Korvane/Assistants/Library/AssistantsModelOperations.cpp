// The assistants library's operations: removing, saving info and roles, copying, codes, presets, hiding, converting
// and worksheet downloads.

#include "Korvane/Assistants/Library/AssistantsModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QTextBoundaryFinder>

#include <QUuid>
#include <QTimeZone>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <future>
#include "AssistantsModelValues.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FilterOperator;

using DesktopCore::AnyValue;

// Carries out changes to library items and reports how they ended. Most go through one path: set
// busy, work in the background, return to the main thread, then reload the lists before busy is
// cleared and the caller hears of success. Roles are the exception in storage, as they live in one
// list in the account record and are written back as a whole. The background functions hold copies
// of what they need and reach the model only through a guarded pointer, since it may be gone
// before they end. Favourites and hidden items are account fields and go through updateAccount.
void AssistantsModel::busyRun(std::function<std::expected<void, BackendError>()> work, std::optional<std::string> noticeKey,
                              Finished done)
{
    setBusy(true);
    const QPointer<AssistantsModel> guard(this);
    inBackground([guard, work = std::move(work), noticeKey = std::move(noticeKey), done = std::move(done)] {
        auto result = work();
        onMainThread(guard, [result = std::move(result), noticeKey, done](AssistantsModel& model) {
            // A failure ends here without a reload, so the lists stay as they were; busy is
            // cleared before done runs, so done may start a new operation.
            if (!result) {
                model.setError(model.failureText(result.error()));
                model.setBusy(false);
                if (done) done(false);
                return;
            }
            // The notice appears before the reload, while busy lasts until the reload has finished
            // and the lists show the result.
            if (noticeKey) model.setNotice(model.text(*noticeKey));
            // The reload ends later, so the model needs a fresh guard for that callback. done gets
            // true even if the model has gone by then, because the work itself succeeded.
            const QPointer<AssistantsModel> inner(&model);
            model.reload([inner, done] {
                if (inner) inner->setBusy(false);
                if (done) done(true);
            });
        });
    });
}

// Takes one of three routes by kind: a role is cut from the account's list, a lesson's document is
// deleted directly, and the rest goes through the assistant backend.
void AssistantsModel::remove(const AssistantItem& item, Finished done)
{
    using Kind = AssistantItem::Kind;
    if (item.kind == Kind::role) {
        AnyValue::Array kept;
        if (const auto* list = member(account_, "rollen"); list && list->arrayValue())
            for (const auto& entry : *list->arrayValue()) {
                const auto* map = entry.mapValue();
                if (!map) continue;
                const auto* id = member(*map, "id");
                // Only an entry with this exact string id goes; a role map without a string id
                // stays.
                if (id && id->stringValue() && *id->stringValue() == item.recordID) continue;
                kept.push_back(entry);
            }
        return saveRoles(std::move(kept), "ASSISTANTS.PERSONAL_ASSISTANT_DELETED", std::move(done));
    }
    if (item.kind == Kind::lesson) {
        // Fetched here but checked inside the work, so a missing database ends like a failed
        // delete: with an error text, busy cleared and done(false).
        auto database = tenantDatabase();
        return busyRun(
            [database, id = item.recordID]() -> std::expected<void, BackendError> {
                // An id that is no plain path segment would address another document than the lesson.
                if (!CloudBackend::isValidPathSegmentID(id))
                    return std::unexpected(BackendError(CloudBackend::Service::firestore,
                                                        CloudBackend::StatusCode::invalidArgument,
                                                        "invalid lesson id"));
                if (!database)
                    return std::unexpected(BackendError(CloudBackend::Service::firestore,
                                                        CloudBackend::StatusCode::unavailable, "no database"));
                return database->document("lessen/" + id).remove();
            },
            std::nullopt, std::move(done));
    }
    const auto notice = item.kind == Kind::workflow ? "SHARED.WORKFLOW.DELETED" : "ASSISTANTS.MESSAGES.ASSISTANT_DELETED";
    busyRun([backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), id = item.recordID] {
        return backend.remove(id);
    }, std::string(notice), std::move(done));
}

// Holds just the id and the two edited fields, not the rest of the item's record.
AssistantsModel::Map AssistantsModel::workflowInfoRecord(const AssistantItem& item, std::string name, std::string summary)
{
    return {{"id", AnyValue(item.recordID)}, {"naam", AnyValue(std::move(name))}, {"beschrijving", AnyValue(std::move(summary))}};
}

// Does not use busyRun: busy stays untouched, and a failure goes to the caller as text instead of
// to the model's error. Mind the meaning of done's argument: nullopt is success and a text is
// failure, the reverse of redeem.
void AssistantsModel::saveWorkflowInfo(const AssistantItem& item, std::string name, std::string summary,
                                       std::function<void(std::optional<std::string>)> done)
{
    const QPointer<AssistantsModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  record = workflowInfoRecord(item, std::move(name), std::move(summary)), status = item.status(), done = std::move(done)] {
        // The item's present status is passed along, so editing the name does not ask for a change
        // of status.
        auto saved = backend.save(record, status, std::nullopt, false);
        onMainThread(guard, [saved = std::move(saved), done](AssistantsModel& model) {
            if (!saved) {
                if (done) done(friendlyErrorMessage(saved.error(), model.environment_.l10n ? *model.environment_.l10n : L10n::shared()));
                return;
            }
            // done waits for the reload, so the lists have been refreshed when the caller hears of
            // success.
            model.reload([done] {
                if (done) done(std::nullopt);
            });
        });
    });
}

// Replaces the whole list, so roles must hold each entry that is to survive and not just the
// changed one.
void AssistantsModel::saveRoles(AnyValue::Array roles, std::optional<std::string> noticeKey, Finished done)
{
    busyRun([uid = environment_.context.uid, tenant = environment_.context.tenant.tenant, databases = environment_.databases,
             roles = std::move(roles)]() -> std::expected<void, BackendError> {
        FlamelinkStore store(uid, tenant, databases);
        auto written = store.updateFields("accounts", uid, {{"rollen", AnyValue(roles)}});
        // Only notFound leads to the second way of writing. Any other failure is returned at once,
        // and so is success.
        if (!written && written.error().code == CloudBackend::StatusCode::notFound)
            return store.updateDocument("accounts", uid, {{"rollen", AnyValue(roles)}});
        return written;
    }, std::move(noticeKey), std::move(done));
}

// Merges key by key: stored {id: r1, naam: A, x: 1} with record {id: r1, naam: B} gives {id: r1,
// naam: B, x: 1}. The entry keeps its place in the list, and only the first one with the id is
// changed.
AnyValue::Array AssistantsModel::mergedRoles(const AnyValue* stored, const Map& record)
{
    // A "rollen" that is no list counts as empty. A list is kept whole, entries that are no role map
    // included: writing back only its maps would delete whatever another writer stored there.
    AnyValue::Array roles;
    if (stored && stored->arrayValue()) roles = *stored->arrayValue();
    const auto* id = member(record, "id");
    for (auto& entry : roles) {
        auto* map = entry.mapValue();
        const auto* entryID = map ? member(*map, "id") : nullptr;
        // A record without an id matches nothing and is added as a new entry. The record's id, if
        // there is one, must be a string, which saveRole sees to before it calls.
        if (!entryID || !entryID->stringValue() || !id || *entryID->stringValue() != *id->stringValue()) continue;
        for (const auto& [key, value] : record) map->insert_or_assign(key, value);
        return roles;
    }
    roles.emplace_back(record);
    return roles;
}

// Both creates and updates. A record without a string id gets a new one, matches no stored role
// and is appended; with a known id it is merged into that role.
void AssistantsModel::saveRole(Map record, Finished done)
{
    if (const auto* id = member(record, "id"); !id || !id->stringValue())
        record.insert_or_assign("id", AnyValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString()));
    // Set on each save, so a record that arrives with another type is still stored as a role.
    record.insert_or_assign("type", AnyValue("rol"));
    saveRoles(mergedRoles(member(account_, "rollen"), record), "DASHBOARD.LINKS.ROLE_UPDATED_SUCCESS", std::move(done));
}

// Starts from the full record, so content fields not named here come along, and then strips what
// ties it to the original: metadata, version, attachments, ownership and sharing. A new field that
// should not pass to a copy has to be added here.
AssistantsModel::Map AssistantsModel::copyRecord(const AssistantItem& item, const std::string& visibility, const std::string& newID)
{
    Map record = item.data;
    // These keys are removed altogether, while those further down stay present with an empty
    // value. Without _fl_meta_ the copy does not carry the original's creator, status or dates.
    for (const auto* key :
         {"_fl_meta_", "activeVersion", "vervaltOp", "attachmentFileIds", "attachmentOwners", "attachmentOwnerUids"})
        record.erase(key);
    record["id"] = AnyValue(newID);
    record["zichtbaarheid"] = AnyValue(visibility);
    record["copyFromAssistantId"] = AnyValue(item.recordID);
    // The copy is personal even if the original belongs to a school or the board, so canManage
    // then looks at who made it instead of at admin roles.
    record["ownership"] = AnyValue("personal");
    for (const auto* key : {"ownerTenant", "ownerSchoolId", "presetId", "shareCode"}) record[key] = AnyValue("");
    // The suffix is added each time: copying "Biologie (kopie)" gives "Biologie (kopie) (kopie)".
    record["naam"] = AnyValue(item.name() + " (kopie)");
    // Emptied so that a copy starts unshared; otherwise the people and groups of the original
    // would come along in its record.
    for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen", "gedeeldMetGroepen", "gedeeldMetNamen"}) record[key] = AnyValue(AnyValue::Array{});
    record["gedeeldOp"] = AnyValue();
    record["gedeeldBericht"] = AnyValue("");
    record["isBestuurBreedGedeeldMetMedewerkers"] = AnyValue(false);
    record["isBestuurBreedGedeeldMetLeerlingen"] = AnyValue(false);
    return record;
}

// The copy is saved with status publish, whatever the status of the original. It gets a new id
// first, so it cannot be taken for the original.
void AssistantsModel::copy(const AssistantItem& item, std::string visibility, std::optional<std::string> noticeKey,
                           Finished done)
{
    auto record = copyRecord(item, visibility, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString());
    busyRun([backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), record = std::move(record)] {
        return backend.save(record, "publish", std::nullopt, true);
    }, std::move(noticeKey), std::move(done));
}

// Drops anything but letters and digits, lowers the rest and stops adding at six: "AB-12 cd9"
// becomes "ab12cd". Shorter input comes back shorter, so the result is not always a complete code.
std::string AssistantsModel::normalisedCode(std::string_view typed)
{
    QString out;
    for (const auto character : QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())))
        if (character.isLetterOrNumber() && out.size() < 6) out += character.toLower();
    return out.toStdString();
}

// Codes are not read from the records but worked out from each id for the given moment and zone,
// so finding one means trying the records in turn. The first match wins. The result points into
// records and is good only as long as they are.
const AssistantsModel::Map* AssistantsModel::matchCode(const std::vector<Map>& records, std::string_view code, const QDateTime& moment,
                                                        const QTimeZone& zone)
{
    for (const auto& record : records) {
        const auto* value = member(record, "id");
        // The comparison is exact, so the caller has to bring the code into its final case first,
        // as redeem does.
        if (value && value->stringValue() && AssistantChats::itemCode(*value->stringValue(), moment, zone) == code) return &record;
    }
    return nullptr;
}

// done gets the assistant's name on success and nullopt on failure. The failure text goes to the
// model's error, so the caller need not show one.
void AssistantsModel::redeem(std::string_view typed, std::function<void(std::optional<std::string>)> done)
{
    const auto code = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed().toLower().toStdString();
    // Measured on the QString, since in UTF-8 one accented letter would count as two. A wrong
    // length ends here without a request and before busy is set.
    if (QString::fromStdString(code).size() != 6) {
        setError(text("SHARED.ASSISTANT_SHARE.ERROR_INVALID_CODE"));
        if (done) done(std::nullopt);
        return;
    }
    setBusy(true);
    const QPointer<AssistantsModel> guard(this);
    // Read once and used for both the local match and the request, so both work out the code in
    // the same zone.
    const auto zone = QTimeZone::systemTimeZone();
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), code, zone, done = std::move(done)] {
        // Has three outcomes: failure set means a request failed, name set means success, and
        // neither means that no record has this code.
        struct Outcome {
            std::optional<BackendError> failure;
            std::optional<std::string> name;
        } outcome;
        if (auto records = backend.readList({})) {
            const auto* matched = matchCode(*records, code, QDateTime::currentDateTimeUtc(), zone);
            // Dereferencing without checks is allowed here, because matchCode returns only records
            // whose id is a string.
            const auto id = matched ? *member(*matched, "id")->stringValue() : std::string();
            if (matched) {
                auto sent = backend.manage("redeem", {{"id", AnyValue(id)}, {"code", AnyValue(code)}, {"timeZone", AnyValue(zone.id().toStdString())}});
                if (!sent) outcome.failure = sent.error();
                else {
                    const auto* name = member(*matched, "naam");
                    // A record without a usable naam falls back to its id. The name must be set on
                    // success, because an empty one is treated as not found below.
                    outcome.name = name && name->stringValue() ? *name->stringValue() : id;
                }
            }
        } else {
            outcome.failure = records.error();
        }
        onMainThread(guard, [outcome = std::move(outcome), done](AssistantsModel& model) {
            if (outcome.failure || !outcome.name) {
                // The text for an unknown code is the default and stays when no request failed.
                auto message = model.text("SHARED.ASSISTANT_SHARE.ERROR_CODE_NOT_FOUND");
                if (outcome.failure) {
                    message = model.failureText(*outcome.failure);
                    // When the failure has no text of its own beyond the generic one, a message
                    // that includes the backend's own words takes its place.
                    if (message == model.text("ERRORS.GENERIC"))
                        message = (model.environment_.l10n ? *model.environment_.l10n : L10n::shared())
                                      .text("SHARED.ASSISTANT_SHARE.ERROR_GENERAL", {{"error", outcome.failure->message}});
                }
                model.setError(std::move(message));
                model.setBusy(false);
                if (done) done(std::nullopt);
                return;
            }
            // Unlike busyRun, the notice waits for the reload here, so it comes up when the
            // redeemed assistant can be in the list.
            const QPointer<AssistantsModel> inner(&model);
            model.reload([inner, name = *outcome.name, done] {
                if (inner) {
                    inner->setNotice((inner->environment_.l10n ? *inner->environment_.l10n : L10n::shared())
                                         .text("SHARED.ASSISTANT_SHARE.SUCCESS", {{"name", name}}));
                    inner->setBusy(false);
                }
                if (done) done(name);
            });
        });
    });
}

// done is called in both cases, with the workflow or with nullopt; for nullopt the model's error
// has been set just before.
void AssistantsModel::startPreset(const std::string& presetID, std::function<void(std::optional<AssistantItem>)> done)
{
    const QPointer<AssistantsModel> guard(this);
    // Asked here and not in the background, so the callback runs on the caller's thread. Without a
    // callback the language is nl.
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), presetID, language, done] {
        std::optional<Map> record;
        if (auto reply = backend.manage("preset", {{"presetId", AnyValue(presetID)}, {"language", AnyValue(language)}})) {
            const auto* id = member(*reply, "id");
            if (id && id->stringValue()) {
                auto read = backend.read(*id->stringValue());
                // The stored record is preferred. If that read fails, the reply to the preset
                // request serves instead, so a workflow that has been started can still be opened.
                record = read ? *read : *reply;
                (*record)["id"] = AnyValue(*id->stringValue());
                (*record)["type"] = AnyValue("workflow");
                // Only fills a gap: a version in the record stays, otherwise the reply's version
                // is taken, and 1 if the reply has none either.
                if (!record->contains("activeVersion")) {
                    const auto* version = member(*reply, "version");
                    (*record)["activeVersion"] = version ? *version : AnyValue(1);
                }
            }
        }
        onMainThread(guard, [record = std::move(record), done](AssistantsModel& model) {
            auto item = record ? itemFromRecord(*record) : std::nullopt;
            // Covers a failed request, a reply without a string id and a record that makes no
            // item, all with the same text.
            if (!item) model.setError(model.text("SHARED.WORKFLOW.PRESET_START_ERROR"));
            if (done) done(std::move(item));
        });
    });
}

// Hiding an id twice changes nothing, as the ids are a set. The assistant itself is not touched;
// only the user's account field changes.
void AssistantsModel::hide(const std::string& recordID)
{
    auto hidden = hiddenAssistantIDs();
    hidden.insert(recordID);
    updateAccount({{"verborgenAssistentIds", textArray({hidden.begin(), hidden.end()})}}, "ERRORS.GENERIC");
    setNotice(text("SHARED.ASSISTANTS.MESSAGES.ASSISTANT_REMOVED"));
}

// Adds the id if it is absent and removes it if present, so a second call undoes the first. A role
// has no field of its own and falls under the assistant favourites.
void AssistantsModel::toggleFavorite(AssistantItem::Kind kind, const std::string& recordID)
{
    const std::string key = kind == AssistantItem::Kind::lesson     ? "favorietLesIds"
                            : kind == AssistantItem::Kind::workflow ? "favorietWorkflowIds"
                                                                    : "favorietAssistentIds";
    auto ids = textList(member(account_, key));
    if (const auto found = std::ranges::find(ids, recordID); found != ids.end()) ids.erase(found);
    else ids.push_back(recordID);
    updateAccount({{key, textArray(ids)}}, "ASSISTANTS.FAVORITE_SAVE_ERROR");
}

// Leaves busy, notices and the reload to the caller. done gets an error if the request failed, the
// id from the reply, or nullopt if the reply holds no string id; the last is a success without an
// id, not a failure.
void AssistantsModel::convertToWorkflow(const std::string& recordID, std::function<void(Converted)> done)
{
    const QPointer<AssistantsModel> guard(this);
    const auto language = environment_.language ? environment_.language() : std::string("nl");
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), recordID, language,
                  done = std::move(done)] {
        // copyId is made anew for each call, so two conversions of the same assistant do not share
        // one.
        auto reply = backend.manage("convert-to-workflow",
                                    {{"id", AnyValue(recordID)}, {"copyId", AnyValue(newUUID())}, {"language", AnyValue(language)}});
        onMainThread(guard, [reply = std::move(reply), done](AssistantsModel&) {
            if (!done) return;
            if (!reply) return done(std::unexpected(reply.error()));
            const auto* id = member(*reply, "id");
            done(id && id->stringValue() ? std::optional(*id->stringValue()) : std::nullopt);
        });
    });
}

// Does nothing at all when no maker has been set: no busy, no notice and no error.
void AssistantsModel::downloadWorksheet(const AssistantItem& item, bool answers)
{
    if (!worksheetMaker_) return;
    // Set before the maker is called, so a maker that answers at once still clears busy after it
    // was set and not before.
    setBusy(true);
    setNotice(text("LESSONS.WORKSHEET.MAKING"));
    const QPointer<AssistantsModel> guard(this);
    worksheetMaker_(environment_.context, environment_.functions, item, answers,
                    [guard](std::optional<std::string> failure) {
                        // The maker may answer after the model has gone. Otherwise busy is cleared
                        // in both cases, and an error is set only if a failure text came back.
                        if (!guard) return;
                        if (failure) guard->setError(std::move(failure));
                        guard->setBusy(false);
                    });
}

} // namespace Korvane
