// The records of cloud projects as the "projecten" function answers them.

#pragma once

#include "Korvane/Records/KnowledgeRecords.h"

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// The records of cloud projects as the "projecten" function answers them, read leniently: a value
// of the wrong type counts as absent, list entries that do not decode are skipped, and a whole
// reply yields nothing only where a record could not be made at all. Pure; any thread.

// A Boolean, else a number (non-zero is true); a text is never a flag.
bool replyFlag(const DesktopCore::AnyValue* value);

// A person or a group a project is, or can be, shared with.
struct ProjectPerson {
    std::string id;
    std::string name;
    // A pupil: flagged so, or an identifier under "leerlingen/".
    bool student = false;

    static std::optional<ProjectPerson> fromReply(const DesktopCore::AnyValue::Map& map);
    friend bool operator==(const ProjectPerson&, const ProjectPerson&) = default;
};

struct ProjectFile {
    std::string id;
    std::string title;
    std::string addedBy;
    bool canRemove = false;

    static std::optional<ProjectFile> fromReply(const DesktopCore::AnyValue::Map& map);
    friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
};

struct ProjectSharedChat {
    std::string chatId;
    std::string title;
    std::string owner;
    // ISO 8601, as sent.
    std::string sharedAt;
    bool isOwn = false;

    static std::optional<ProjectSharedChat> fromReply(const DesktopCore::AnyValue::Map& map);
    friend bool operator==(const ProjectSharedChat&, const ProjectSharedChat&) = default;
};

struct ProjectAssistant {
    std::string id;
    std::string name;
    std::string addedBy;
    bool canRemove = false;
    bool sharesAccess = false;

    static std::optional<ProjectAssistant> fromReply(const DesktopCore::AnyValue::Map& map);
    friend bool operator==(const ProjectAssistant&, const ProjectAssistant&) = default;
};

// One cloud project. Dates stay the texts the backend sent; "due" is the backend's verdict.
struct Project {
    std::string id;
    std::string name;
    std::string instructions;
    bool archived = false;
    std::string createdAt;
    std::string updatedAt;
    std::string owner;
    bool isOwner = false;
    std::vector<ProjectPerson> persons;
    std::vector<ProjectPerson> groups;
    bool canLeave = false;
    bool supervised = false;
    std::int64_t rhythmDays = 0;
    std::optional<std::string> lastChatAt;
    bool due = false;
    std::vector<ProjectFile> files;
    std::vector<ProjectSharedChat> sharedChats;
    std::vector<ProjectAssistant> assistants;

    // None without a non-empty "id" text or without a "name" text (the empty text is a name).
    static std::optional<Project> fromReply(const DesktopCore::AnyValue::Map& map);
    // The groups' names, then the persons'; an entry without a name by its id.
    std::vector<std::string> memberNames() const;
    friend bool operator==(const Project&, const Project&) = default;
};

struct ProjectSharedMessage {
    std::string id;
    std::string prompt;
    std::string response;
    std::string createdAt;

    // "id" must be a text, the empty text included.
    static std::optional<ProjectSharedMessage> fromReply(const DesktopCore::AnyValue::Map& map);
    friend bool operator==(const ProjectSharedMessage&, const ProjectSharedMessage&) = default;
};

struct ProjectSharedChatContent {
    ProjectSharedChat chat;
    // In the conversation's order, never re-sorted.
    std::vector<ProjectSharedMessage> messages;

    static std::optional<ProjectSharedChatContent> fromReply(const DesktopCore::AnyValue::Map& reply);
    friend bool operator==(const ProjectSharedChatContent&, const ProjectSharedChatContent&) = default;
};

struct ProjectPeople {
    std::vector<ProjectPerson> persons;
    std::vector<ProjectPerson> groups;

    static ProjectPeople fromReply(const DesktopCore::AnyValue::Map& reply);
    friend bool operator==(const ProjectPeople&, const ProjectPeople&) = default;
};

struct ProjectOverview {
    std::vector<Project> projects;
    std::vector<Project> supervised;
    bool canShare = false;

    // None unless "projects" is a list of maps.
    static std::optional<ProjectOverview> fromReply(const DesktopCore::AnyValue::Map& reply);
    friend bool operator==(const ProjectOverview&, const ProjectOverview&) = default;
};

// The project context a chat run of a chat in a cloud project receives.
struct ProjectChatContext {
    std::string prompt;
    std::string name;
    std::vector<std::string> fileNames;

    static ProjectChatContext fromReply(const DesktopCore::AnyValue::Map& reply);
    friend bool operator==(const ProjectChatContext&, const ProjectChatContext&) = default;
};

// The editable fields of a project in the editor.
struct ProjectDraft {
    static constexpr std::size_t nameLimit = 120;
    static constexpr std::size_t instructionsLimit = 20000;

    std::string name;
    std::string instructions;
    std::vector<std::string> personIds;
    std::vector<std::string> groupIds;
    std::int64_t rhythmDays = 0;

    // A rhythm other than 1, 7, 14 or 30 days becomes none (0).
    static ProjectDraft fromProject(const std::optional<Project>& project);
    // The trimmed name holds 1-120 UTF-16 units, the untrimmed instructions at most 20,000.
    bool isValid() const;
    // "personIds" only with people, "groupIds" only with people and groups.
    DesktopCore::AnyValue::Map payload(bool includePersons, bool includeGroups) const;
    friend bool operator==(const ProjectDraft&, const ProjectDraft&) = default;
};

// The page's notes after a save: the stored note replaces its former entry, at the end.
std::vector<PersonalKnowledgeNote> withSavedNote(std::vector<PersonalKnowledgeNote> notes, PersonalKnowledgeNote stored);

// By name in the user's locale, letter case ignored and accents significant; equal names by id.
bool projectNameOrder(const Project& a, const Project& b);
// By name only; sorting with it is stable.
bool personNameOrder(const ProjectPerson& a, const ProjectPerson& b);

// Every project with the new one's id dropped, the new one appended, sorted by name.
std::vector<Project> upsertedProjects(std::vector<Project> projects, Project project);
// Neither archived nor supervised, in order.
std::vector<Project> activeProjects(const std::vector<Project>& projects);
// Staff, then pupils, each in the given order.
std::pair<std::vector<ProjectPerson>, std::vector<ProjectPerson>> splitByStudent(const std::vector<ProjectPerson>& people);
// First, then second, the first record of each id kept, stably sorted by name.
std::vector<ProjectPerson> mergedPeople(const std::vector<ProjectPerson>& first, const std::vector<ProjectPerson>& second);

// Absent or null: false; a text when not empty; a number (flags too) when not zero; anything else true.
bool isPresentValue(const DesktopCore::AnyValue::Map& document, std::string_view key);
// A chat of a lesson, workflow or group, or of the "n8n-workflow" type, never joins a cloud project.
bool chatCanJoinProject(const DesktopCore::AnyValue::Map& document);
// The run's file names, then the project's that are not among them.
std::vector<std::string> mergeProjectFileNames(std::vector<std::string> names, const std::optional<ProjectChatContext>& context);

} // namespace Korvane

// Over id, name and the pupil flag together, as equality compares them.
template <>
struct std::hash<Korvane::ProjectPerson> {
    std::size_t operator()(const Korvane::ProjectPerson& person) const noexcept
    {
        std::size_t seed = std::hash<std::string>{}(person.id);
        for (const std::size_t part : {std::hash<std::string>{}(person.name), std::hash<bool>{}(person.student)})
            seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
