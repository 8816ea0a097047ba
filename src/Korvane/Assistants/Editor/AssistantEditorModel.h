// The assistant and role editor without its widgets.

#pragma once

#include "Korvane/Assistants/Editor/AssistantAiReply.h"
#include "Korvane/Assistants/Editor/AssistantDraft.h"
#include "Korvane/Assistants/Library/FileLibraryModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class AssistantsModel;
class L10n;

// The assistant and role editor without its widgets: the draft filled from the default model and
// the stored record, the ownerships and revision the backend's editor read offers, the record a
// save sends and the save itself. Backend calls run on the pool and report back on the main thread.
class AssistantEditorModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    enum class Kind { assistant, role };

    struct Environment {
        SignedInContext context;
        std::shared_ptr<CloudBackend::Functions> functions;
        FlamelinkStore::DatabaseProvider databases;
        const L10n* l10n = nullptr;
        // Empty: through the cloud file store of the signed-in user.
        LibraryFileUpload upload = {};
    };

    // `library` stores roles, takes the notice and reloads after a save; it outlives no save.
    AssistantEditorModel(Environment environment, std::optional<AssistantItem> item, Kind kind, QPointer<AssistantsModel> library,
                         QObject* parent = nullptr);

    const Environment& environment() const { return environment_; }
    AssistantDraft& draft() { return draft_; }
    const AssistantDraft& draft() const { return draft_; }
    const std::optional<AssistantItem>& item() const { return item_; }
    Kind kind() const { return kind_; }
    bool isNew() const { return !item_.has_value(); }
    const std::vector<std::string>& ownerships() const { return ownerships_; }
    const std::optional<std::string>& revision() const { return revision_; }
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    bool canSave() const { return draft_.isComplete() && !saving_ && !loading_; }

    // The favourite when offered, else the first model of an "openai" provider, else the first.
    static std::string defaultModel(const std::vector<DesktopModel>& models, const std::optional<std::string>& favourite);

    // The default model, then the stored record (a new item is public); an assistant then asks the
    // backend which ownerships the user may choose and the record's revision. A failed read
    // leaves "personal" and no revision.
    void load(const std::vector<DesktopModel>& models, const std::optional<std::string>& favourite, std::function<void()> done = {});
    void applyEditorReply(const std::expected<Map, CloudBackend::BackendError>& reply);

    // The record a save sends: the stored record with the draft's fields over it.
    Map makeRecord(const std::function<std::string()>& newID = {}) const;
    // `done(true)` once saved (the editor then closes); a failure keeps the draft and sets `error`.
    void save(std::function<void(bool)> done = {});

    // Clears the expiry of the user's file record of each name, one name after the other, and marks
    // it published. Blocking; a name without a record, or a failed query or write, is passed over.
    static void publishUsedFiles(const std::vector<std::string>& names, const std::string& uid, FlamelinkStore& files);

    // Dropped files uploaded one after another, each stored name appended to the files or the
    // images as it lands; a failure's text goes to `error` and the next file follows. Web links
    // are passed over. `done` after the last.
    void uploadDroppedFiles(const QList<QUrl>& urls, bool images, std::function<void()> done = {});
    LibraryFileUpload fileUpload() const;
    // Every entry equal to the stored name out of the images or the files, the others in order.
    void removeAttachment(const std::string& stored, bool images);
    // How a stored name is shown: the local or library name it came with in this editor, else the
    // record's display name, else the stored name without its identifier prefix.
    std::string shownName(const std::string& stored) const;
    void rememberShownName(const std::string& stored, std::string shown);

    // A pupil without a staff role: their personal assistants are always public.
    bool studentOnly() const;

    // Edit with AI: for a stored assistant that is not a voice assistant. The request text, the
    // explanation of the last proposal and the exchange so far, oldest first.
    using AiEntry = AssistantAiEntry;
    static constexpr std::size_t aiHistorySent = 12;
    static constexpr double aiTimeoutSeconds = 300;
    bool offersAiEdit() const { return kind_ == Kind::assistant && item_.has_value() && !draft_.fields().voice; }
    const std::string& aiRequest() const { return aiRequest_; }
    void setAiRequest(std::string request);
    bool aiBusy() const { return aiBusy_; }
    bool canRequestAiEdit() const;
    const std::string& aiExplanation() const { return aiExplanation_; }
    const std::vector<AiEntry>& aiHistory() const { return aiHistory_; }
    // "editAssistantWithAi"'s payload for this prompt: the draft's texts, its source text and
    // visibility, the last twelve exchanges and the revision when one is held.
    Map aiPayload(const std::string& prompt) const;
    // Asks for a proposal and writes it into the draft; a failure keeps request, history and
    // draft and sets `error`.
    void requestAiEdit(std::function<void()> done = {});
    void applyAiReply(const std::string& prompt, const std::expected<Map, CloudBackend::BackendError>& reply);

Q_SIGNALS:
    void changed();

private:
    std::string text(std::string_view key) const;

    Environment environment_;
    std::optional<AssistantItem> item_;
    Kind kind_;
    QPointer<AssistantsModel> library_;
    AssistantDraft draft_;
    std::vector<std::string> ownerships_{"personal"};
    std::optional<std::string> revision_;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<std::string> error_;
    std::string aiRequest_;
    bool aiBusy_ = false;
    std::string aiExplanation_;
    std::vector<AiEntry> aiHistory_;
    std::map<std::string, std::string> shownNames_;
};

} // namespace Korvane
