// The intake of an automation-service workflow: its form, its answers and files, and the start of its run.

#pragma once

#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/WorkflowRuns/N8nRunModel.h"

#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {


// The intake of an automation-service workflow: the form the backend describes, evaluated by one
// survey engine 0.15 s after the last change of the answers or files, the start condition, and the
// start that hands the answers with the picked files' ids to the backend. Every start of one model
// sends the same request id, so a retried start opens no second run. Main thread.
class N8nIntakeModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    using Call = N8nRunModel::Call;
    // Runs `task` after `delay` on the main thread; the returned function cancels it.
    using Schedule = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> task)>;
    using EngineFactory = std::function<std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError>()>;

    static constexpr std::chrono::milliseconds evaluationDelay{150};
    static constexpr std::size_t maximumFilesPerField = 5;

    struct Environment {
        std::string workflowId;
        // The item's name, shown until the form has a title of its own.
        std::string name;
        // The signed-in tenant key, sent as "locale" and expected back as "tenant".
        std::string tenant;
        std::string uid;
        // The authentication service's user now; a start answered for another is not taken.
        std::function<std::optional<std::string>()> currentUid;
        std::string language;
        Call call;
        std::function<std::string(std::string_view key)> text;
        // none: a timer on the main thread.
        Schedule schedule;
        // none: NativeSurveyEngine::create().
        EngineFactory makeEngine;
    };

    // What of the file service decides a start. The service's photos-being-prepared flag is not
    // read: nothing here picks photos from a photo library (pictures arrive through the file
    // import, whose flag holds the start back).
    struct Files {
        std::vector<NativeAttachment> selected;
        // Whether each upload has its attachment, in the service's order.
        std::vector<bool> uploadsAttached;
        bool preparingPhotos = false;
        bool importing = false;
    };

    // `files` is owned by the model from here on.
    N8nIntakeModel(Environment environment, NativeFileService* files, QObject* parent = nullptr);
    ~N8nIntakeModel() override;

    const Environment& environment() const { return environment_; }
    NativeFileService* files() const { return files_; }
    const std::optional<Map>& form() const { return form_; }
    const std::optional<NativeSurveyResult>& survey() const { return survey_; }
    bool loading() const { return loading_; }
    bool starting() const { return starting_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    const Map& values() const { return values_; }
    // Every assignment schedules an evaluation.
    void setValues(Map values);
    // The answers as canonicalJSON writes them: compared with what the last evaluation returned.
    std::string valuesJSON() const;
    const std::string& requestId() const { return requestId_; }
    const std::optional<std::string>& revision() const { return revision_; }
    // The form's title, else the item's name.
    std::string title() const;
    std::string description() const;

    void load();
    void evaluate();
    void scheduleEvaluation();

    bool hasFileField() const;
    bool canStart() const;
    // Starts the run; `done` gets the new chat's id, or none when no run was started (the reason is
    // left in error()). False when nothing was sent.
    bool start(std::function<void(std::optional<std::string> chatId)> done);

    // The canonical JSON of a map: keys sorted; empty when it cannot be written.
    static std::string canonicalJSON(const Map& map);
    static bool canStart(const std::optional<NativeSurveyResult>& survey, bool loading, bool starting, bool evaluated,
                         const Files& files);
    // The submission with each file field's entries replaced by the ids of the selected files of
    // their names: at most five a field, each name matching exactly one attachment with a valid id.
    static std::expected<Map, FileFailure> withFileIds(Map submission, const std::vector<NativeTemplateField>& fields,
                                                       const std::vector<NativeAttachment>& selected);
    // The start reply's chat id when it is for this user and tenant.
    static std::optional<std::string> startedChat(const DesktopCore::AnyValue& reply, const std::string& tenant,
                                                  const std::optional<std::string>& currentUid, const std::string& uid);

Q_SIGNALS:
    void changed();
    // The answers changed from inside the model (an evaluation normalised them).
    void valuesReplaced();

private:
    Files filesState() const;
    std::string text(std::string_view key) const;
    void assignValues(Map values);

    Environment environment_;
    QPointer<NativeFileService> files_;
    std::optional<Map> form_;
    std::optional<NativeSurveyResult> survey_;
    bool loading_ = true;
    bool starting_ = false;
    std::optional<std::string> error_;
    Map values_;
    std::optional<std::string> revision_;
    std::string requestId_;
    std::unique_ptr<NativeSurveyEngine> engine_;
    std::function<void()> cancelEvaluation_;
    std::string validated_;
};

} // namespace Korvane
