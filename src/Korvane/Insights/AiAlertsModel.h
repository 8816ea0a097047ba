// The AI alerts place's state: the alerts, their filters, the selection and the open alert.

#pragma once

#include "Korvane/Insights/InsightServices.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

// One alert as the backend sent it.
struct NativeInsightRecord {
    std::string id;
    InsightMap data;

    std::string themeName() const { return insightText(data, "themeName"); }
    std::string status() const { return insightText(data, "status"); }
    std::string summary() const { return insightText(data, "summary"); }
    int severityRank() const { return aiAlertSeverityRank(data); }
    // "createdAt" read as ISO 8601, in microseconds; the distant past when missing or unreadable.
    std::int64_t createdDate() const;

    friend bool operator==(const NativeInsightRecord&, const NativeInsightRecord&) = default;
};

// The AI alerts place: the alerts of the status and severity filters, the selection, the one alert
// open in the detail pane with its note, and the running calls. Main thread only.
class AiAlertsModel : public QObject {
    Q_OBJECT

public:
    static constexpr int loadLimit = 200;
    static constexpr std::size_t bulkLimit = 200;

    AiAlertsModel(InsightCall call, InsightText text, QObject* parent = nullptr);

    const std::vector<NativeInsightRecord>& alerts() const { return alerts_; }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    const std::string& status() const { return status_; }
    const std::string& severity() const { return severity_; }
    // A different filter starts a load.
    void setStatus(const std::string& status);
    void setSeverity(const std::string& severity);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> selection);
    const std::optional<NativeInsightRecord>& detail() const { return detail_; }
    bool detailLoading() const { return detailLoading_; }
    bool saving() const { return saving_; }
    bool bulkSaving() const { return bulkSaving_; }
    const std::string& note() const { return note_; }
    void setNote(const std::string& note);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    const InsightCall& call() const { return call_; }

    // "listAiAlerts" with the filters; only the newest load writes anything.
    void load(std::function<void()> done = {});
    // Shows the list's copy at once, then the full record; a newer request supersedes.
    void openDetail(std::optional<std::string> id, std::function<void()> done = {});
    // Checked with aiAlertChangeAllowed first; the reply is written only while the pane still shows the
    // sent alert. `done(saved)`.
    void update(InsightMap change, std::function<void(bool)> done = {});
    void saveNote(std::function<void()> done = {});
    void assignToSelf(std::function<void()> done = {});
    // The selected alerts of the list take `status`; the screen offers only a status each of them allows.
    void bulkUpdate(const std::string& status, std::function<void()> done = {});
    std::vector<NativeInsightRecord> selectedAlerts() const;
    // Whether the toolbar offers `status` for the selection: 1-200 selected alerts, each allowed to
    // take it, and no bulk change running.
    bool bulkAllowed(std::string_view status) const;
    // The chat the alert came from, page by page; `done` on the main thread, never once `cancel` is cancelled.
    void alertChatMessages(const InsightMap& alert, std::function<void(std::expected<AlertChat, CloudBackend::BackendError>)> done,
                           DesktopCore::CancellationToken cancel = {}) const;

    // The reply's maps with a usable "id", each id once, in reply order.
    static std::vector<NativeInsightRecord> uniqueAlertRecords(const InsightMap& reply);

Q_SIGNALS:
    void changed();

private:
    std::string mapped(const CloudBackend::BackendError& error) const;

    InsightCall call_;
    InsightText text_;
    std::vector<NativeInsightRecord> alerts_;
    bool loading_ = false;
    bool loaded_ = false;
    bool failed_ = false;
    std::string status_ = "open";
    std::string severity_ = "alle";
    std::set<std::string> selection_;
    std::optional<NativeInsightRecord> detail_;
    bool detailLoading_ = false;
    bool saving_ = false;
    bool bulkSaving_ = false;
    std::string note_;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::uint64_t loadToken_ = 0;
    std::uint64_t detailToken_ = 0;
};

} // namespace Korvane
