// The lesson builder's state and calls, without its widgets.

#pragma once

#include "Korvane/Lessons/LessonDraft.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class AssistantsModel;
class L10n;

// The lesson builder without its widgets: the draft, start-up, recomposition once ready, the save
// through "saveLesson" and edit-with-AI through "editLessonWithAi". Backend calls run on the pool
// and report back on the main thread; busy flags keep a second save or AI request from starting.
class LessonEditorModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    struct Message {
        std::string role;
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    static constexpr std::size_t historyLimit = 12;
    static constexpr double aiTimeoutSeconds = 540;

    // `library` sets the notice after a save; none in tests that need none.
    LessonEditorModel(SignedInContext context, std::shared_ptr<CloudBackend::Functions> functions, std::optional<AssistantItem> item,
                      const L10n& l10n, QPointer<AssistantsModel> library = {}, QObject* parent = nullptr);

    LessonDraft& draft() { return draft_; }
    const LessonDraft& draft() const { return draft_; }
    const std::optional<AssistantItem>& item() const { return item_; }
    bool isNew() const { return !item_.has_value(); }
    // The stored record's worksheet flag, not the draft's.
    bool hasStoredWorksheet() const;
    bool ready() const { return ready_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }
    bool aiBusy() const { return aiBusy_; }
    const std::string& aiRequest() const { return aiRequest_; }
    const std::optional<std::string>& aiError() const { return aiError_; }
    const std::vector<Message>& aiMessages() const { return aiMessages_; }
    const std::optional<Map>& aiProposal() const { return aiProposal_; }
    const std::optional<std::string>& aiRevision() const { return aiRevision_; }
    bool aiConflict() const { return aiConflict_; }
    bool canSaveNow() const { return draft_.canSave() && !saving_ && !aiBusy_; }

    // The first available model, the stored record, prompts composed when one is empty; `ready`
    // after the pause (none in tests: at once).
    void prepare(const std::vector<std::string>& availableModelIDs, std::chrono::milliseconds pause = std::chrono::milliseconds(50));
    // The reaction to a change of the draft: composes the prompts when ready and the prompt inputs
    // differ from those last seen; changes before ready only update what was last seen.
    void recomposeWhenReady();
    // The request clipped to its limit in user-perceived characters.
    void setAiRequest(std::string_view text);

    // The status sent: a new lesson "publish"; a stored one the status its stored record holds.
    std::string saveStatus() const;
    Map saveRecord(const std::function<std::string()>& newID = {}) const;
    // Success sets the library's notice and calls `done(true)`; failure keeps the draft and sets `error`.
    void save(std::function<void(bool)> done = {});

    // The payload of the next AI request for the trimmed `prompt` with the conversation so far.
    Map aiPayload(const std::string& prompt) const;
    void requestAiEdit(std::function<void()> done = {});
    // The reply of "editLessonWithAi", or its failure, applied as the request's end.
    void finishAiEdit(const std::expected<Map, CloudBackend::BackendError>& reply);

Q_SIGNALS:
    void changed();

private:
    void setReady();
    SignedInContext context_;
    std::shared_ptr<CloudBackend::Functions> functions_;
    std::optional<AssistantItem> item_;
    const L10n& l10n_;
    QPointer<AssistantsModel> library_;
    LessonDraft draft_;
    std::string signature_;
    bool ready_ = false;
    bool saving_ = false;
    std::optional<std::string> error_;
    bool aiBusy_ = false;
    std::string aiRequest_;
    std::optional<std::string> aiError_;
    std::vector<Message> aiMessages_;
    std::optional<Map> aiProposal_;
    std::optional<std::string> aiRevision_;
    bool aiConflict_ = false;
};

} // namespace Korvane
