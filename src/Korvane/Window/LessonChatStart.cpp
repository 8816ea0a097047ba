#include "Korvane/Window/LessonChatStart.h"

#include "Korvane/Assistants/AssistantChats.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::string> text(const AnyValue::Map* map, std::string_view key)
{
    const auto* value = map ? member(*map, key) : nullptr;
    const auto* string = value ? value->stringValue() : nullptr;
    return string ? std::optional(*string) : std::nullopt;
}

bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

// The lesson's owning school: the id "school" references, else a non-empty "ownerSchoolId".
std::optional<std::string> ownerSchool(const AnyValue::Map& data)
{
    if (const auto* school = member(data, "school"); school && school->referenceValue()) {
        const auto& path = school->referenceValue()->path;
        return path.substr(path.rfind('/') + 1);
    }
    auto owner = text(&data, "ownerSchoolId");
    return owner && !owner->empty() ? owner : std::nullopt;
}

std::string lowerUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower().toStdString(); }

} // namespace

std::optional<std::string> LessonChatStart::startFailure(const LessonItem& lesson, bool offline)
{
    if (offline) return "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE";
    if (!lesson.isDigital()) return "LESSONS.WORKSHEET.CHIP_ONLY";
    return std::nullopt;
}

bool LessonChatStart::isPupil(const SignedInContext& context)
{
    const auto roles = context.roles();
    return hasRole(roles, "leerling") && !hasRole(roles, "medewerker");
}

std::string LessonChatStart::chatIdentifier(const LessonItem& lesson, const SignedInContext& context)
{
    const auto profileId = text(context.session.profile ? &*context.session.profile : nullptr, "id");
    if (isPupil(context) && profileId) {
        const QUuid space(QString::fromUtf8(lessonNamespace));
        return lowerUuid(QUuid::createUuidV5(space, QByteArray::fromStdString(lesson.recordID + *profileId)));
    }
    return lowerUuid(QUuid::createUuid());
}

AnyValue::Map LessonChatStart::chatDocument(const LessonItem& lesson, const SignedInContext& context,
                                            const std::string& chatId, const std::string& model,
                                            const std::optional<std::string>& workingDirectory)
{
    AnyValue::Map fields{
        {"id", AnyValue(chatId)},
        {"titel", AnyValue(lesson.name())},
        {"modelIdentifier", AnyValue(model)},
        {"assistentId", AnyValue("")},
        {"lesId", AnyValue(lesson.recordID)},
        {"rolId", AnyValue("")},
        {"spraakId", AnyValue("")},
        {"systeemPrompt", AnyValue(text(&lesson.data, "systeemPrompt").value_or(""))},
        {"heeftTitel", AnyValue(false)},
        {"inputMode", AnyValue("tekst")},
    };
    if (const auto* tools = member(lesson.data, "toolSettings"); tools && tools->mapValue() && !tools->mapValue()->empty())
        fields.emplace("toolSettings", *tools);
    const bool pupil = isPupil(context);
    const auto& session = context.session;
    auto school = pupil ? std::nullopt : ownerSchool(lesson.data);
    if (!school) school = session.schoolID;
    if (school && !school->empty()) fields.emplace("schoolId", AnyValue(*school));
    if (pupil) {
        std::optional<std::string> group;
        if (const auto* shared = member(lesson.data, "gedeeldMetGroepen"); shared && shared->arrayValue())
            for (const auto& entry : *shared->arrayValue()) {
                const auto* reference = entry.referenceValue();
                if (!reference) continue;
                const auto matches = std::ranges::any_of(session.lessonGroupIDs, [&](const std::string& id) {
                    return reference->path == "lesgroepen/" + id;
                });
                if (matches) {
                    group = reference->path;
                    break;
                }
            }
        if (!group && !session.memberGroupIDs.empty()) group = session.memberGroupIDs.front();
        if (group) fields.emplace("groepId", AnyValue(*group));
    }
    if (workingDirectory) fields.emplace("workingDirectory", AnyValue(*workingDirectory));
    return fields;
}

std::string LessonChatStart::friendlyErrorKey(const CloudBackend::BackendError& error)
{
    using CloudBackend::StatusCode;
    if (error.isConnectionFailure() || error.code == StatusCode::unavailable || error.code == StatusCode::deadlineExceeded)
        return "ERRORS.FRIENDLY.OFFLINE";
    if (error.code == StatusCode::permissionDenied) return "ASSISTANTS.OWNERSHIP.ERROR";
    return "ERRORS.GENERIC";
}

void LessonChatStart::start(const LessonItem& lesson, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                            Done done)
{
    // One road for every start from a library item: the same checks, and a chat written only where none exists.
    AssistantChats::startChat({AssistantItem::Kind::lesson, lesson.recordID, lesson.data}, workspace, std::move(databases), std::move(done));
}

} // namespace Korvane
