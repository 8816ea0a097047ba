// The gate that asks for an update when this copy is older than the minimum version.

#pragma once

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The rules of the minimum-version gate: reading versions, ordering them, and the requirement a
// configuration document makes.
namespace MinimumAppVersionPolicy {

struct Requirement {
    std::string current;
    std::string minimum;
    std::optional<QUrl> downloadURL;
    friend bool operator==(const Requirement&, const Requirement&) = default;
};

// "v1.2.3-beta+7" reads as {1, 2, 3}; none when any piece is empty, not decimal or too large.
std::optional<std::vector<std::int64_t>> versionComponents(std::string_view version);
// -1 when the first is older, 0 when equal, 1 when newer; missing pieces count as 0.
std::optional<int> compareVersions(std::string_view first, std::string_view second);
// An https address with a host; none otherwise.
std::optional<QUrl> httpsURL(const std::optional<std::string>& text);
std::optional<Requirement> requirement(const std::optional<CloudBackend::DocumentData>& data, std::string_view platform,
                                       std::string_view currentVersion);

} // namespace MinimumAppVersionPolicy

// Whether this copy of the application must be updated before use, from the configuration
// document "platformConfig/minimumAppVersion" of the default database. One for the process;
// main thread only; the reads run off it.
class MinimumAppVersionGate : public QObject {
    Q_OBJECT
public:
    // The document's fields, or none when the document does not exist.
    struct Document {
        std::optional<CloudBackend::DocumentData> data;
    };
    // This client's entry in the document: the Linux build has a minimum of its own, not the macOS one.
    static constexpr std::string_view linuxPlatform = "linux";
    static constexpr std::chrono::seconds readBudget{10};
    static constexpr std::chrono::seconds retryPause{2};
    static constexpr std::chrono::seconds throttle{60};

    MinimumAppVersionGate(std::shared_ptr<CloudBackend::Firestore> database, std::shared_ptr<DesktopCore::Clock> clock,
                          std::string currentVersion, std::string platform = std::string(linuxPlatform),
                          QObject* parent = nullptr);

    const std::optional<MinimumAppVersionPolicy::Requirement>& requirement() const { return requirement_; }
    bool isChecking() const { return checking_; }
    const std::string& currentVersion() const { return currentVersion_; }

    // Reads the document unless a check runs or, unforced, one succeeded under a minute ago while
    // no update is required. `done` (optional) is called when this call has finished.
    void check(bool force, std::function<void()> done = {});

    // Blocking: at most two reads within the ten-second budget, two seconds apart.
    static std::optional<Document> fetchDocument(const std::shared_ptr<CloudBackend::Firestore>& database,
                                                 const DesktopCore::Clock& clock);
    // Blocking: one server read, abandoned after the time-out.
    static std::optional<Document> readOnce(const std::shared_ptr<CloudBackend::Firestore>& database,
                                            const DesktopCore::Clock& clock, DesktopCore::Clock::Duration timeout);

Q_SIGNALS:
    void requirementChanged();
    void isCheckingChanged();

private:
    void setChecking(bool checking);
    void finishCheck(const std::optional<Document>& document);

    std::shared_ptr<CloudBackend::Firestore> database_;
    std::shared_ptr<DesktopCore::Clock> clock_;
    std::string currentVersion_;
    std::string platform_;
    std::optional<MinimumAppVersionPolicy::Requirement> requirement_;
    bool checking_ = false;
    std::optional<DesktopCore::Clock::WallTime> lastCheck_;
};

} // namespace Korvane
