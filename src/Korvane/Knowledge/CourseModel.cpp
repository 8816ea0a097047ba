// How an open course is loaded, its skills ticked and saved, and its certificate requested.

#include "Korvane/Knowledge/CourseModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Session/LoginMessages.h"

#include <QPointer>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Updates = std::vector<std::pair<std::vector<std::string>, AnyValue>>;

// Loads a course, saves ticks and requests its certificate, with the same path for all three. A
// main-thread method sets a flag and emits changed(), then hands copies of the model's state to a
// background lambda. That lambda makes the blocking reads and writes, and its result goes back
// through onMainThread, where the members are updated, the flag drops and changed() is emitted
// again. The session is checked around the reads, so data of one account is not shown or saved for
// another. The stored_ map links load and toggle: it holds the records a save compares with the
// account inside its transaction.
const Map* mapAt(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.mapValue();
}

// Whether every value down to `depth` levels is a map.
bool mapsDownTo(const Map& map, int depth)
{
    // Depth 0 accepts anything, and an empty map passes at every depth. With depth 2, {"c1-a":
    // {"n1": 5}} fails: the tree is a map, but its record 5 is not.
    return depth == 0 || std::ranges::all_of(map, [depth](const auto& entry) {
               const auto* inner = entry.second.mapValue();
               return inner && mapsDownTo(*inner, depth - 1);
           });
}

// The account's field when its values are maps down to `depth` levels, else empty: values of another
// shape never fail a load, and a field partly of another shape is not read in part.
Map shapedField(const Map& account, std::string_view key, int depth)
{
    const auto* field = mapAt(account, key);
    return field && mapsDownTo(*field, depth) ? *field : Map{};
}

// Tree key → node → record.
Map progressOf(const Map& account)
{
    return shapedField(account, "elearningProgress", 2);
}

// The record under tree key and node in a progress map; none when missing.
std::optional<Map> storedRecord(const Map& progress, const std::string& key, const std::string& id)
{
    // The record is returned as a copy, and none stays distinct from an empty map. The conflict
    // check in toggle relies on that: a record that appeared since the load counts as a change,
    // even when it is empty.
    const auto* tree = mapAt(progress, key);
    const auto* record = tree ? mapAt(*tree, id) : nullptr;
    return record ? std::optional(*record) : std::nullopt;
}

// A course without the field compares equal to one with an empty array, so toggle does not take
// that difference for a changed tree.
AnyValue skillTrees(const Map& data)
{
    const auto it = data.find("skilltrees");
    return it == data.end() ? AnyValue(AnyValue::Array{}) : it->second;
}

// Keeps the order of the skills, so comparing two of these lists also notices a reordering.
std::vector<std::string> idsOf(const std::vector<NativeCourseSkill>& skills)
{
    std::vector<std::string> ids;
    for (const auto& skill : skills) ids.push_back(skill.id);
    return ids;
}

} // namespace

// Collects everything a load reads while still off the main thread, so the model receives it in
// one go or not at all. A videoError travels with an otherwise successful load instead of
// replacing it.
struct NativeCourseModel::Loaded {
    NativeContentItem course;
    std::vector<NativeCourseSkill> skills;
    std::optional<NativeContentItem> fullCourse;
    Map stored;
    NodeStates progress;
    Map completions;
    std::vector<NativeCourseAssessment> assessments;
    std::optional<CourseLoadError> videoError;
};

// inspiration_ is built from services_.reader, not from the moved-from parameter. This works
// because services_ is declared before inspiration_ in the class; members are initialised in
// declaration order, so that order must stay.
NativeCourseModel::NativeCourseModel(NativeContentItem course, CourseServices services, QObject* parent)
    : QObject(parent), course_(std::move(course)), services_(std::move(services)), inspiration_(services_.reader)
{
}

NativeCourseModel::~NativeCourseModel() = default;

// A reader without a sameAccount hook passes. The check takes the reader as an argument and
// touches no model members, so a worker can run it on its own copy.
CourseLoad<void> NativeCourseModel::verifySession(const CourseReader& reader)
{
    if (reader.sameAccount && !reader.sameAccount()) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    return {};
}

// The last line assumes that only FileFailure is left. A new kind of CourseLoadError needs its own
// branch above it, or std::get throws.
std::string NativeCourseModel::messageOf(const CourseLoadError& error) const
{
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&error)) return userMessage(*backend);
    if (const auto* account = std::get_if<AccountLoadFailure>(&error))
        return loginErrorMessage(*account, NativeBrand::current());
    return localizedDescription(std::get<FileFailure>(error));
}

// Sets the text only; the caller emits changed() once its other members are updated too.
void NativeCourseModel::fail(const CourseLoadError& error)
{
    error_ = messageOf(error);
}

// The pointer goes into videoAssessments_, so it must not be kept across a load, which replaces or
// clears that vector.
const NativeCourseAssessment* NativeCourseModel::assessmentOf(const std::string& skillID) const
{
    const auto found = std::ranges::find(videoAssessments_, skillID, &NativeCourseAssessment::skillID);
    return found == videoAssessments_.end() ? nullptr : &*found;
}

// The test for empty skills matters: without it a course with no skills, or one whose load failed,
// would count as complete, as 0 equals 0. Previews and courses outside the default database are
// refused whatever their progress.
bool NativeCourseModel::canRequestCertificate() const
{
    return !loading_ && !busy_ && !previewSourceID(course_.data) && course_.database == "default" && !skills_.empty() &&
           completedSkillCount() == skills_.size();
}

bool NativeCourseModel::isSelected(const NativeCourseSkill& skill) const
{
    return isSelectedNode(progress_, skill.id);
}

std::string NativeCourseModel::nodeState(const std::string& skillID) const
{
    const auto* record = mapAt(progress_, skillID);
    if (!record) return {};
    const auto it = record->find("nodeState");
    return it != record->end() && it->second.stringValue() ? *it->second.stringValue() : std::string();
}

void NativeCourseModel::load()
{
    // The flags are read and written on the main thread only, so this test needs no lock. It keeps
    // a load from replacing the skills and records while a save is still running.
    if (loading_ || busy_) return;
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    // The model can be destroyed while the worker runs. QPointer then becomes null, and the worker
    // itself uses only captured copies, never the model's members.
    QPointer<NativeCourseModel> guard(this);
    inBackground([guard, loader = inspiration_, readAccount = services_.readAccount, course = course_] {
        const auto run = [&]() -> CourseLoad<Loaded> {
            Loaded loaded;
            // Each read lets the signed-in user change: nothing read for another account is applied.
            const auto session = [&] { return verifySession(loader.reader()); };
            if (auto checked = session(); !checked) return std::unexpected(checked.error());
            auto fresh = loader.loadCourse(course);
            if (!fresh) return std::unexpected(fresh.error());
            loaded.course = std::move(*fresh);
            // Without a readAccount hook the account counts as a document that does not exist: the
            // course still opens, with no stored progress.
            auto account = readAccount ? readAccount() : std::expected<std::optional<Map>, CloudBackend::BackendError>(std::optional<Map>());
            if (!account) return std::unexpected(CourseLoadError(account.error()));
            if (auto checked = session(); !checked) return std::unexpected(checked.error());
            const Map fields = account->value_or(Map{});
            loaded.skills = courseSkills(loaded.course.data);
            // Only a preview names a full course to fetch. A failure here is dropped on purpose of
            // the flow: fullCourse stays empty and the load goes on.
            if (previewSourceID(loaded.course.data))
                if (auto full = loader.loadFullCourse(loaded.course)) loaded.fullCourse = std::move(*full);
            if (auto checked = session(); !checked) return std::unexpected(checked.error());
            loaded.stored = progressOf(fields);
            loaded.progress = skillNodeStates(loaded.skills, loaded.course.sourceID, loaded.stored);
            // Course → assessment key → record; course and video key → record.
            const auto assessments = shapedField(fields, "beoordelingProgress", 2);
            // Narrows the field to this course, so completions_ is keyed by assessment alone.
            if (const auto* own = mapAt(assessments, loaded.course.sourceID)) loaded.completions = *own;
            const auto exercises = shapedField(fields, "videoExerciseCompletions", 1);
            // Each video once, for the first skill that names it; a failed video does not end the walk.
            std::set<std::string> seen;
            for (std::size_t position = 0; position < loaded.skills.size(); ++position) {
                const auto& skill = loaded.skills[position];
                const auto it = skill.data.find("videoId");
                const auto* videoID = it == skill.data.end() ? nullptr : it->second.stringValue();
                // insert() reports false for a video already met, so a repeated video is neither
                // fetched nor given a second quiz.
                if (!videoID || videoID->empty() || !seen.insert(*videoID).second) continue;
                auto video = loader.loadCourseVideo(loaded.course, skill.id);
                auto checked = session();
                // A failed video is followed by a fresh check: only a user still signed in walks on.
                if (!checked) return std::unexpected(checked.error());
                if (!video) {
                    // With several failed videos the last error is the one shown. The videos that
                    // did load keep their quizzes.
                    loaded.videoError = video.error();
                    continue;
                }
                const auto flag = video->data.find("heeftVerwerking");
                const auto* exercise = mapAt(video->data, "verwerking");
                // boolValue() is compared as an optional, so a flag that is not a boolean is
                // skipped just like false.
                if (flag == video->data.end() || flag->second.boolValue() != true || !exercise) continue;
                auto data = *exercise;
                data.insert_or_assign("type", AnyValue("quiz"));
                data.insert_or_assign("titel", AnyValue(video->localizedText("titel")));
                // The complement turns positions 0, 1 and 2 into −1, −2 and −3, so these ids never
                // meet an id of zero or higher. Skills without a quiz leave gaps, since the
                // position in the whole list is used.
                loaded.assessments.push_back({~static_cast<std::int64_t>(position), std::move(data), skill.id, *videoID});
                // For course "c1" and video "v7" the account key is "c1_v7", and the record is
                // filed under "video:v7". The prefix marks it off from the assessment records
                // already in the same map.
                if (const auto* done = mapAt(exercises, loaded.course.sourceID + "_" + *videoID))
                    loaded.completions.insert_or_assign("video:" + *videoID, AnyValue(*done));
            }
            return loaded;
        };
        auto result = run();
        // The lambda is mutable so that the members can be moved out of the captured result; a
        // const capture would force copies.
        onMainThread(guard, [result = std::move(result)](NativeCourseModel& model) mutable {
            model.loading_ = false;
            if (!result) {
                // After a failed load no skills or states remain, so nothing can be ticked from
                // outdated data and canRequestCertificate() is false. The course itself stays,
                // which lets load() be tried again.
                model.skills_.clear();
                model.progress_.clear();
                model.completions_.clear();
                model.videoAssessments_.clear();
                model.fail(result.error());
            } else {
                model.course_ = std::move(result->course);
                model.skills_ = std::move(result->skills);
                model.fullCourse_ = std::move(result->fullCourse);
                model.stored_ = std::move(result->stored);
                model.progress_ = std::move(result->progress);
                model.completions_ = std::move(result->completions);
                model.videoAssessments_ = std::move(result->assessments);
                // Runs after the members are filled: the course is usable and the video's error
                // appears beside it.
                if (result->videoError) model.fail(*result->videoError);
            }
            Q_EMIT model.changed();
        });
    });
}

void NativeCourseModel::showError(std::string text)
{
    error_ = std::move(text);
    Q_EMIT changed();
}

void NativeCourseModel::toggle(const NativeCourseSkill& skill)
{
    if (busy_ || loading_) return;
    busy_ = true;
    error_.reset();
    notice_.reset();
    Q_EMIT changed();
    // UTC, whole seconds, as the other clients of the platform write it.
    const auto now = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(services_.clock->wallNow())));
    QPointer<NativeCourseModel> guard(this);
    // The id is copied because the caller's skill reference may no longer be valid when the worker
    // runs. Skills, progress and stored records are the snapshot the user saw when ticking, and
    // the save is judged against that.
    inBackground([guard, loader = inspiration_, transact = services_.transact, course = course_, skills = skills_, progress = progress_,
                  stored = stored_, id = skill.id, now] {
        const auto run = [&]() -> CourseLoad<NodeStates> {
            if (auto checked = verifySession(loader.reader()); !checked) return std::unexpected(checked.error());
            auto fresh = loader.loadCourse(course);
            if (!fresh) return std::unexpected(fresh.error());
            // The trees changed since the load: a tick could land on another node than the one shown.
            if (skillTrees(fresh->data) != skillTrees(course.data) || idsOf(courseSkills(fresh->data)) != idsOf(skills))
                return std::unexpected(CourseLoadError(FileFailure::unavailable));
            // None means the node is unknown, has no state or is locked; nothing is written then.
            auto next = toggleSkillNode(id, skills, progress, now);
            if (!next) return std::unexpected(CourseLoadError(FileFailure::unavailable));
            // These pointers go into the lambda's own copy of the skills, which outlives the
            // transaction. The list can hold more than the ticked node: unticking a parent also
            // locks the children below it.
            const auto changed = changedSkills(skills, progress, *next);
            if (auto checked = verifySession(loader.reader()); !checked) return std::unexpected(checked.error());
            if (!transact) return std::unexpected(CourseLoadError(FileFailure::unavailable));
            // All changed nodes go into one transaction, so a conflict on any of them refuses the
            // whole tick and no parent is saved without its children.
            auto committed = transact([&](const Map& account) -> CourseLoad<Updates> {
                const auto current = progressOf(account);
                Updates updates;
                for (const auto* node : changed) {
                    const auto key = courseTreeKey(course.sourceID, node->root);
                    // Another device changed this node since it was read here: nothing is overwritten.
                    if (storedRecord(stored, key, node->id) != storedRecord(current, key, node->id))
                        return std::unexpected(CourseLoadError(FileFailure::unavailable));
                    const auto* record = mapAt(*next, node->id);
                    // The path ends at the node, so other nodes and other courses under
                    // "elearningProgress" are left out of the update.
                    updates.push_back({{"elearningProgress", key, node->id}, AnyValue(record ? *record : Map{})});
                }
                return updates;
            });
            if (!committed) return std::unexpected(committed.error());
            return *next;
        };
        auto result = run();
        onMainThread(guard, [result = std::move(result), skills](NativeCourseModel& model) mutable {
            model.busy_ = false;
            if (!result) {
                model.fail(result.error());
            } else if (auto checked = verifySession(model.inspiration_.reader()); !checked) {
                model.fail(checked.error());
            } else {
                // The comparison needs the old progress_, so it must come before the move below.
                // After that move both sides would be the same and stored_ would miss the save.
                for (const auto* node : changedSkills(skills, model.progress_, *result)) {
                    // Brings stored_ in line with what was just written. Without this, the next
                    // tick on the same node would find a different record in the account and be
                    // refused as a change from another device.
                    const auto key = courseTreeKey(model.course_.sourceID, node->root);
                    auto& treeValue = model.stored_[key];
                    // operator[] may have just created this value, and a present one may not be a
                    // map; both become an empty map, so the dereference below is valid.
                    if (!treeValue.mapValue()) treeValue = AnyValue(Map{});
                    auto& tree = *treeValue.mapValue();
                    if (const auto* record = mapAt(*result, node->id)) tree.insert_or_assign(node->id, AnyValue(*record));
                    else tree.erase(node->id);
                }
                model.progress_ = std::move(*result);
            }
            Q_EMIT model.changed();
        });
    });
}

void NativeCourseModel::requestCertificate()
{
    // Repeats the condition for the request itself, so a call that comes while another operation
    // runs does nothing.
    if (!canRequestCertificate()) return;
    busy_ = true;
    error_.reset();
    notice_.reset();
    Q_EMIT changed();
    const auto userName = services_.userName ? services_.userName() : std::string();
    QPointer<NativeCourseModel> guard(this);
    inBackground([guard, loader = inspiration_, call = services_.requestCertificate, course = course_, userName, web = services_.webAppURL] {
        const auto run = [&]() -> CourseLoad<void> {
            if (auto checked = verifySession(loader.reader()); !checked) return std::unexpected(checked.error());
            // The course is read again so that the request carries its current title, and a course
            // that can no longer be loaded stops the request.
            auto fresh = loader.loadCourse(course);
            if (!fresh) return std::unexpected(fresh.error());
            const auto it = fresh->data.find("titel");
            // A plain string in "titel" goes out as it is; any other shape goes through
            // localizedText.
            const auto title = it != fresh->data.end() && it->second.stringValue() ? *it->second.stringValue() : fresh->localizedText("titel");
            const Map payload{{"courseId", AnyValue(course.sourceID)},
                              {"courseTitle", AnyValue(title)},
                              {"tenant", AnyValue(loader.reader().tenant)},
                              {"userName", AnyValue(userName)},
                              {"pageUrl", AnyValue(web + "/auth/documentatie/" + course.sourceID)}};
            if (!call) return std::unexpected(CourseLoadError(FileFailure::unavailable));
            if (auto sent = call(payload); !sent) return std::unexpected(CourseLoadError(sent.error()));
            return {};
        };
        auto result = run();
        onMainThread(guard, [result = std::move(result)](NativeCourseModel& model) {
            model.busy_ = false;
            // The session is checked again only after a successful request. After a failure the
            // default value, which is a success, stands in, and the first branch below reports the
            // original error. Without a text hook the notice shows its key.
            const auto checked = result ? verifySession(model.inspiration_.reader()) : CourseLoad<void>();
            if (!result) model.fail(result.error());
            else if (!checked) model.fail(checked.error());
            else
                model.notice_ = model.services_.text ? model.services_.text("DOCUMENTATIE_DETAIL.CERTIFICATE_REQUESTED") : "DOCUMENTATIE_DETAIL.CERTIFICATE_REQUESTED";
            Q_EMIT model.changed();
        });
    });
}

} // namespace Korvane
