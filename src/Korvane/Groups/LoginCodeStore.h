// The process's store of lesson groups' login codes.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Korvane {

// The process's login codes of lesson groups: screens load the codes of the groups they show and
// read them here; the store asks again for every known code when the backend says they change.
// Main thread only; the requests and the wait for the next refresh run off it.
class LoginCodeStore : public QObject {
    Q_OBJECT

public:
    // Given lesson-group identifiers, the backend's reply {"codes", "vernieuwOp"}; thread-safe.
    using Fetch = std::function<std::expected<DesktopCore::AnyValue::Map, CloudBackend::BackendError>(
        const std::vector<std::string>& ids)>;

    static constexpr std::size_t batchSize = 200;

    static LoginCodeStore& shared();
    // The refresh waits on the clock's monotonic time, which must run during suspend (the boot clock).
    explicit LoginCodeStore(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::BootClock::shared(),
                            QObject* parent = nullptr);
    ~LoginCodeStore() override;

    // Identifier to code; the empty text when the backend gave none or the request failed.
    const std::map<std::string, std::string>& codes() const { return codes_; }
    std::string code(const std::string& id) const;

    // Keeps `fetch` and asks for the identifiers without an entry yet, 200 at a time, one request
    // after another; `done` once every batch is answered.
    void load(const std::vector<std::string>& ids, Fetch fetch, std::function<void()> done = {});

    // The wait before the next refresh: "vernieuwOp" (milliseconds) from now, at least a second,
    // or 60 s when it is absent, no number or not in the future; plus half a second.
    static std::chrono::duration<double> refreshDelay(const DesktopCore::AnyValue::Map& reply,
                                                      DesktopCore::Clock::WallTime now);

Q_SIGNALS:
    void codesChanged();

private:
    void requestCodes(std::vector<std::string> ids, std::function<void()> done);
    void scheduleRefresh(std::chrono::duration<double> delay);

    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::map<std::string, std::string> codes_;
    Fetch fetch_;
    DesktopCore::CancellationToken refreshCancel_;
    std::thread refresh_;
};

} // namespace Korvane
