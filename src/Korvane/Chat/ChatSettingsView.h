// One chat's settings panel.

#pragma once

#include "Korvane/Chat/ChatToolSettings.h"
#include "Korvane/Chat/ToolSettingsSaver.h"
#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/AnyValue.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QVBoxLayout;

namespace Korvane {

class ChatMessagesStore;
class ChatPageState;
class L10n;

// One chat's settings: its role, its system prompt, the tools its cloud model may use and the
// tracked-changes switch. Tool taps are saved to the chat document one write at a time.
class ChatSettingsView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // The provider of the chat's model; empty without a model.
        std::string provider;
        bool localModel = false;
        DesktopBrand edition = DesktopBrand::school;
        ChatToolSettings::Map providerDefaults;
        std::set<std::string, std::less<>> deniedTools;
        // The signed-in account's record, for "rollen".
        DesktopCore::AnyValue::Map account;
        ToolSettingsSaver::Writer writer;
        ToolSettingsSaver::Launcher launcher;
        // The chat's model picker, shown first; none leaves the model section out (the basic
        // interface). The panel takes it.
        QWidget* modelPicker = nullptr;
        // The composer whose next prompt the repeat documents go with, and its picker for them; without
        // either, or without upload permission, the files section is left out.
        class ComposerModel* composer = nullptr;
        std::function<void()> pickRepeatDocuments;
        bool fileUpload = false;
        // Reads the chat's model, its provider's defaults and the organisation's restrictions again
        // into these services; none keeps the values given.
        std::function<void(Services&)> live;
    };

    ChatSettingsView(ChatMessagesStore& store, ChatPageState& page, Services services, L10n& l10n,
                      QWidget* parent = nullptr);

    // The chat's role by "rolId": the matching entry's "naam" in the account's "rollen", else the id
    // itself; none without a role.
    static std::optional<std::string> roleName(const DesktopCore::AnyValue::Map& chat,
                                               const DesktopCore::AnyValue::Map& account);
    // The chat document names an assistant, a lesson or a workflow.
    static bool isSpecialChat(const DesktopCore::AnyValue::Map& chat);

    // The chat's own tool states, read from its document.
    void loadToolSettings();
    const ChatToolSettings::Map& toolSettings() const { return toolSettings_; }
    // Cloud tools and per-document runs need a model that is not a local one.
    bool cloudToolsApply() const { return !services_.localModel; }
    // While the system prompt's popover is open; closing it clears this.
    bool showsSystemPrompt() const { return systemPrompt_ && systemPrompt_->isVisible(); }
    ToolSettingsSaver& saver() const { return *saver_; }
    // The provider's defaults under the chat's own states (a default "hidden" stays hidden).
    ChatToolSettings::Map effectiveToolSettings() const;
    // The tools a row is offered for, in the list's order.
    std::vector<std::string> availableTools() const;
    // Taps a tool's row, as the user does.
    void cycleToolState(const std::string& tool);
    // Reads the live values again and redraws the tools and the files section from them, so the
    // panel follows a model picked in it and restrictions that arrive while it is open.
    void followLiveValues();

private:
    bool editable() const;
    // One offered tool: its name, a policy note when denied, and its state; a tap cycles it.
    QWidget* toolRow(const std::string& tool);
    std::string toolStateLabel(const std::optional<std::string>& state) const;
    // The whole map, each time.
    void saveToolSettings(const ChatToolSettings::Map& settings);
    void rebuildTools();
    void addFiles(QVBoxLayout* layout);
    // The sections the chat document decides (role, system prompt, files), built again when it changes.
    void rebuildDocumentSections();

    ChatMessagesStore& store_;
    ChatPageState& page_;
    Services services_;
    L10n& l10n_;
    ChatToolSettings::Map toolSettings_;
    ToolSettingsSaver* saver_;
    QVBoxLayout* tools_;
    QVBoxLayout* document_ = nullptr;
    QVBoxLayout* files_ = nullptr;
    QCheckBox* trackedChanges_;
    QPointer<QFrame> systemPrompt_;
};

} // namespace Korvane
