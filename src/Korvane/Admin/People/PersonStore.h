// The person editors' records of staff and pupils, their checks and their saves.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <string>
#include <string_view>

// The employee editor's record, its validity and its save. The save blocks; any thread but the main one.
namespace Korvane::Admin {

struct AdminEmployee {
    std::string id; // empty for a new employee
    std::string firstName;
    std::string prefix;
    std::string lastName;
    std::string email;
    std::string function;
    bool isTeacher = false;
    std::string accountType = "federated";
    bool hasAccount = false;
    std::string schoolID; // the main branch
    friend bool operator==(const AdminEmployee&, const AdminEmployee&) = default;
};

struct AdminStudent {
    std::string id; // empty for a new pupil
    std::string studentNumber;
    std::string firstName;
    std::string prefix;
    std::string lastName;
    std::string email;
    bool hasAccount = false;
    std::string schoolID;
    std::string groupID;
    friend bool operator==(const AdminStudent&, const AdminStudent&) = default;
};

// One or more characters that are neither blank nor "@", an "@", the same, a full stop, the same.
bool isAdminEmail(std::string_view text);
// The address as stored: trimmed of blanks and line ends, lower-cased.
std::string normalisedEmail(std::string_view text);
// First and last name not blank, the normalised address an e-mail address, a main branch.
bool employeeEditValid(const AdminEmployee& employee);
// Pupil number, first and last name not blank, the normalised address an e-mail address, a group.
bool studentEditValid(const AdminStudent& student);
// The editor's record of a loaded pupil record; without a school the chosen one.
AdminStudent studentOfRecord(const AdminManagedRecord& record, std::string_view chosenSchoolID);
// The editor's record of a loaded staff record; without a main branch the chosen school.
AdminEmployee employeeOfRecord(const AdminManagedRecord& record, std::string_view chosenSchoolID);

// Creates the employee (empty id: the stable id of the address and the tenant; published, linked
// to the main branch, without an account) or merges into this tenant's stored staff record, which
// then also gains the main branch, a school of this tenant. The school's staff list gains the employee. A stored record of
// another tenant or collection under that id is never written. In the business edition a new
// seat is refused once none is left.
AdminResult<void> saveEmployee(const AdminScope& scope, const AdminEmployee& employee, const OrganisationSelection& selection);

// Creates the pupil (empty id: the stable id of the address, or of the pupil number for the
// placeholder "system__gen", and the tenant; published, in the group, which lists the pupil) or
// merges names, address and school into this tenant's stored pupil record; the stored pupil
// number, group and account stay. A group of another school is refused. A stored pupil whose
// `groupID` differs from a non-empty `startingGroupID` is then moved there by the backend.
AdminResult<void> saveStudent(const AdminScope& scope, const AdminStudent& student, const OrganisationSelection& selection,
                              std::string_view startingGroupID = {});

} // namespace Korvane::Admin
