// The worksheet screen's state and calls without its widgets.

#pragma once

#include "Korvane/Lessons/LessonEditorModel.h"
#include "Korvane/Lessons/WorksheetDownload.h"
#include "Korvane/Lessons/WorksheetDraft.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

// The worksheet screen without its widgets: the sheet read (or made anew) by "leesLesWerkblad",
// revised by a model through "bewerkLesWerkbladMetAi", saved by "bewaarLesWerkblad" and downloaded
// through "maakLesWerkblad". Unsaved changes are the draft's signature against the one last read
// or saved. Calls run on the pool; at most one read, save, download or revision runs at a time.
class LessonWorksheetModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    using Message = LessonEditorModel::Message;
    static constexpr double readTimeoutSeconds = 300;
    static constexpr double aiTimeoutSeconds = 540;
    static constexpr double saveTimeoutSeconds = 60;
    static constexpr std::size_t historyLimit = 12;

    struct Options {
        // The clock the making hint waits on; the system's when none.
        std::shared_ptr<const DesktopCore::Clock> clock;
        // Where the user saves a file, none when the dialog was cancelled; and how it is then shown.
        std::function<std::optional<std::string>(const WorksheetFile&)> chooseLocation;
        std::function<void(const std::string&)> reveal;
    };

    // How long a read may take before the screen says the sheet is being made.
    static constexpr std::chrono::seconds makingHint{5};

    LessonWorksheetModel(SignedInContext context, std::shared_ptr<CloudBackend::Functions> functions, AssistantItem item,
                         const L10n& l10n, Options options, QObject* parent = nullptr);
    ~LessonWorksheetModel() override;

    WorksheetDraft& draft() { return draft_; }
    const WorksheetDraft& draft() const { return draft_; }
    const AssistantItem& item() const { return item_; }
    bool loaded() const { return loaded_; }
    bool loading() const { return loading_; }
    bool making() const { return making_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    bool adapted() const { return changed_; }
    bool outdated() const { return outdated_; }
    const std::string& savedSignature() const { return savedSignature_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool aiBusy() const { return aiBusy_; }
    const std::optional<std::string>& aiError() const { return aiError_; }
    const std::string& aiRequest() const { return aiRequest_; }
    const std::vector<Message>& aiMessages() const { return aiMessages_; }

    bool hasUnsavedChanges() const { return loaded_ && draft_.signature() != savedSignature_; }
    bool isWorking() const { return busy_ || aiBusy_ || loading_; }
    bool hasWordTemplate() const;
    bool canSave() const { return loaded_ && !isWorking() && hasUnsavedChanges() && draft_.isComplete(); }
    bool canDownload() const { return loaded_ && !isWorking() && draft_.isComplete(); }

    // "tenant", "id" and "env" of every call.
    Map basePayload() const;
    void load(bool anew, std::function<void()> done = {});
    void applyLoaded(const Map& reply);
    // True when the remake needs the teacher's confirmation first (the sheet was adapted, or has
    // unsaved edits); else it starts at once.
    bool requestRemake();
    void setAiRequest(std::string_view text);
    void sendAiRequest(std::function<void()> done = {});
    void save(std::function<void(bool)> done = {});
    // With unsaved edits it saves first; a failed save downloads nothing.
    void download(bool answers, std::function<void()> done = {});

Q_SIGNALS:
    void changed();

private:
    void finishLoad(const std::expected<Map, CloudBackend::BackendError>& reply);
    void fetchFile(bool answers, std::function<void()> done);

    SignedInContext context_;
    std::shared_ptr<CloudBackend::Functions> functions_;
    AssistantItem item_;
    const L10n& l10n_;
    Options options_;
    WorksheetDraft draft_;
    std::optional<DesktopCore::CancellationToken> makingWait_;
    bool loaded_ = false;
    bool loading_ = true;
    bool making_ = false;
    std::optional<std::string> loadError_;
    bool changed_ = false;
    bool outdated_ = false;
    std::string savedSignature_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    bool aiBusy_ = false;
    std::optional<std::string> aiError_;
    std::string aiRequest_;
    std::vector<Message> aiMessages_;
};

} // namespace Korvane
