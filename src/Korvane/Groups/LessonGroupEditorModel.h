// A new or existing lesson group being edited: its fields, teachers and pupils.

#pragma once

#include "Korvane/Groups/GroupsModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A new or existing lesson group being edited: name, school year, order, the login-code flag, its
// teachers and pupils, chosen from the school's staff and home groups. A group a school register
// synchronises changes only its order and login-code flag. Main thread only.
class LessonGroupEditorModel : public QObject {
    Q_OBJECT

public:
    // A staff member, a pupil or a home group, identified by its document id.
    struct Person {
        std::string id;
        std::string name;
        friend bool operator==(const Person&, const Person&) = default;
    };
    enum class Purpose { students, loginCode };
    // "leerlingen" and "inlogcode".
    static std::string_view rawValue(Purpose purpose);
    // The purpose of a raw value; none for any other text.
    static std::optional<Purpose> purpose(std::string_view rawValue);

    // `today` decides a new group's school year.
    LessonGroupEditorModel(GroupsModel& groups, std::optional<GroupEntry> existing,
                           std::chrono::year_month_day today = currentDate(), QObject* parent = nullptr);
    static std::chrono::year_month_day currentDate();

    const std::string& id() const { return id_; }
    bool isSchool() const { return isSchool_; }
    const std::optional<GroupEntry>& existing() const { return existing_; }
    const std::optional<std::string>& syncSource() const { return syncSource_; }
    const std::optional<Purpose>& purpose() const { return purpose_; }
    std::int64_t order() const { return order_; }
    const std::string& name() const { return name_; }
    const std::string& schoolYear() const { return schoolYear_; }
    bool loginCode() const { return loginCode_; }
    const std::set<std::string>& teacherIDs() const { return teacherIDs_; }
    const std::vector<Person>& teachers() const { return teachers_; }
    const std::vector<Person>& homeGroups() const { return homeGroups_; }
    const std::optional<std::string>& homeGroup() const { return homeGroup_; }
    const std::vector<Person>& homeGroupStudents() const { return homeGroupStudents_; }
    const std::vector<Person>& selectedStudents() const { return selectedStudents_; }
    const std::vector<std::string>& unloadedStudentIDs() const { return unloadedStudentIDs_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }

    void setName(std::string name);
    void setSchoolYear(std::string year);
    void setOrder(std::int64_t order);
    void setLoginCode(bool on);
    void setTeacher(const std::string& id, bool chosen);
    // A different home group reloads its pupils; an answer for an earlier one is dropped.
    void setHomeGroup(std::optional<std::string> id);
    void choosePurpose(Purpose purpose);
    void setStudent(const Person& person, bool selected);
    void toggleHomeGroupStudents();

    std::optional<std::string> groupSchoolID() const;
    std::set<std::string> selectedStudentIDs() const;
    bool saveDisabled() const;

    void load(std::function<void()> done = {});
    // `done(true)` once written; false when saving is off, there is no school or the write failed.
    void save(std::function<void(bool)> done);

Q_SIGNALS:
    void changed();

private:
    void loadHomeGroupStudents();
    void sortByName(std::vector<Person>& people) const;

    QPointer<GroupsModel> groups_;
    std::shared_ptr<GroupsBackend> backend_;
    SignedInContext context_;
    std::optional<GroupEntry> existing_;
    std::string id_;
    bool isSchool_ = false;
    std::optional<std::string> syncSource_;
    std::optional<Purpose> purpose_;
    std::int64_t order_ = 0;
    std::string name_;
    std::string schoolYear_;
    bool loginCode_ = false;
    std::set<std::string> teacherIDs_;
    std::vector<Person> teachers_;
    std::vector<Person> homeGroups_;
    std::optional<std::string> homeGroup_;
    std::vector<Person> homeGroupStudents_;
    std::vector<Person> selectedStudents_;
    std::vector<std::string> unloadedStudentIDs_;
    bool loading_ = false;
    bool loadFailed_ = false;
    bool saving_ = false;
    std::optional<std::string> error_;
};

} // namespace Korvane

// People hash as they compare: by both fields.
template <> struct std::hash<Korvane::LessonGroupEditorModel::Person> {
    std::size_t operator()(const Korvane::LessonGroupEditorModel::Person& person) const noexcept
    {
        const std::hash<std::string> text;
        const std::size_t id = text(person.id);
        return id ^ (text(person.name) + 0x9e3779b97f4a7c15ULL + (id << 6) + (id >> 2));
    }
};
