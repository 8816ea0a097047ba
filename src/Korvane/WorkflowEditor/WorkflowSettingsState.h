// The workflow-wide settings while their sheet is open, without widgets.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <string>
#include <vector>

namespace Korvane {

// The workflow-wide settings while their sheet is open, without widgets: a copy of the editor's
// fields, written back whole on save; the ownership scopes the backend offers; the tool list.
struct WorkflowSettingsState {
    using Map = DesktopCore::AnyValue::Map;

    // Who saves: decides the owner fields and whether "personal" can be anything but public.
    struct Saver {
        std::string tenant;
        std::optional<std::string> schoolID;
        bool studentOnly = false;
    };

    std::string name;
    std::string summary;
    std::string model;
    std::string imageModel;
    bool canViewFiles = true;
    bool canViewImages = true;
    bool canAddFiles = false;
    bool canAddImages = false;
    std::string sourceText = "automatisch";
    // Tool identifier to "enabled" or "auto"; a tool without an entry is off.
    Map tools;
    DesktopCore::AnyValue::Array servers;
    std::vector<std::string> files;
    std::vector<std::string> images;
    std::string ownership = "personal";
    std::string visibility = "openbaar";
    std::vector<Map> scopes;

    static WorkflowSettingsState load(const WorkflowEditorModel::Fields& fields, bool isNew);
    // Every field back into the editor's; governance replaced whole when it is written at all.
    void save(WorkflowEditorModel::Fields& fields, bool isNew, const Saver& saver) const;

    // The name without spaces and tabs at its ends (line breaks stay); Save needs it non-empty.
    std::string trimmedName() const;
    bool canSave() const { return !trimmedName().empty(); }

    // The scopes of an "editor" reply; a failed reply keeps what was known; never empty.
    void applyScopes(const std::expected<Map, CloudBackend::BackendError>& reply);
    // Whether a scope is the one of the chosen owner: its "ownership" is that text.
    bool matchesOwnership(const Map& scope) const;
    std::vector<std::string> ownershipOptions() const;
    bool ownershipSectionShown(bool studentOnly) const;
    bool ownershipChoiceShown() const;
    bool visibilityShown(bool studentOnly) const { return ownership == "personal" && !studentOnly; }

    // The tools offered for the provider, then the switched-on tools it does not offer, by name.
    std::vector<std::string> toolList(std::string_view provider, bool school) const;
    bool toolOn(const std::string& tool) const;
    // On keeps "auto" where it was, else writes "enabled"; off removes the entry.
    void setTool(const std::string& tool, bool on);
};

// Takes the expiry off the signer's own file records of these stored names, one query per name.
// The records live in the default database whatever the tenant. Failures are skipped name by name.
void keepAttachedFiles(const FlamelinkStore::DatabaseProvider& databases, const std::string& uid, const std::vector<std::string>& names);

} // namespace Korvane
