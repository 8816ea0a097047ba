// One open e-learning course: its skills, the reader's progress and the certificate.

#pragma once

#include "Korvane/Knowledge/NativeInspirationModel.h"
#include "Korvane/Knowledge/CourseProgress.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// A quiz attached to the video of one of the course's skills.
struct NativeCourseAssessment {
    // The complement of the skill's position (−1 for the first skill).
    std::int64_t id = 0;
    DesktopCore::AnyValue::Map data;
    std::string skillID;
    std::string videoID;
};

// What a course reads and writes through. Every hook blocks and runs off the main thread.
struct CourseServices {
    using Map = DesktopCore::AnyValue::Map;
    CourseReader reader;
    // The account document's fields from the server; none when it does not exist.
    std::function<std::expected<std::optional<Map>, CloudBackend::BackendError>()> readAccount;
    // One transaction on the account document: `decide` sees its fields as read inside the
    // transaction and gives the field-path updates, or refuses and nothing is written.
    using Decide = std::function<CourseLoad<std::vector<std::pair<std::vector<std::string>, DesktopCore::AnyValue>>>(const Map& account)>;
    std::function<CourseLoad<void>(const Decide& decide)> transact;
    // "requestCertificate" with the payload.
    std::function<std::expected<void, CloudBackend::BackendError>(const Map& payload)> requestCertificate;
    std::function<std::string()> userName;
    // The edition's web application ("https://…"); empty when it has none.
    std::string webAppURL;
    std::function<std::string(std::string_view key)> text;
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
};

// One open e-learning course: its skills, the reader's node states, saving a tick and requesting
// the certificate. Main thread; one operation at a time (`loading`, `busy`).
class NativeCourseModel : public QObject {
    Q_OBJECT

public:
    NativeCourseModel(NativeContentItem course, CourseServices services, QObject* parent = nullptr);
    ~NativeCourseModel() override;

    const NativeContentItem& course() const { return course_; }
    const std::vector<NativeCourseSkill>& skills() const { return skills_; }
    const NodeStates& progress() const { return progress_; }
    const DesktopCore::AnyValue::Map& completions() const { return completions_; }
    const std::vector<NativeCourseAssessment>& videoAssessments() const { return videoAssessments_; }
    const std::optional<NativeContentItem>& fullCourse() const { return fullCourse_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const NativeInspirationModel& inspiration() const { return inspiration_; }
    // The assessment of the skill's video; none when its video has no quiz.
    const NativeCourseAssessment* assessmentOf(const std::string& skillID) const;

    // The skill's progress record says "selected": what its tick shows and the count counts.
    bool isSelected(const NativeCourseSkill& skill) const;
    std::size_t completedSkillCount() const { return Korvane::completedSkillCount(skills_, progress_); }
    bool canRequestCertificate() const;
    // The node's state: "locked", "unlocked" or "selected" (empty when unknown).
    std::string nodeState(const std::string& skillID) const;

    void load();
    void toggle(const NativeCourseSkill& skill);
    void requestCertificate();
    // A failure of the sheet's own work (a skill's video that cannot be shown), shown as the model's
    // error until its next operation starts.
    void showError(std::string text);

    // The model still speaks for the user it was made for; refused as unavailable otherwise. Called
    // off the main thread too, with the reader the model reads through.
    static CourseLoad<void> verifySession(const CourseReader& reader);

Q_SIGNALS:
    void changed();

private:
    struct Loaded;
    std::string messageOf(const CourseLoadError& error) const;
    void fail(const CourseLoadError& error);

    NativeContentItem course_;
    CourseServices services_;
    NativeInspirationModel inspiration_;
    std::vector<NativeCourseSkill> skills_;
    NodeStates progress_;
    DesktopCore::AnyValue::Map completions_;
    std::vector<NativeCourseAssessment> videoAssessments_;
    // The account's whole "elearningProgress" as last read or written.
    DesktopCore::AnyValue::Map stored_;
    std::optional<NativeContentItem> fullCourse_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
};

} // namespace Korvane
