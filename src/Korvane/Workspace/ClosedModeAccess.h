// The backend's closed-mode decision for one window: the features allowed and the agent tools denied.

#pragma once

#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Korvane {

// The backend's closed-mode decision for one window: which of four features the user may use and
// which agent tools are denied. Deny by default: before a check succeeded and after any failed
// check nothing is allowed. Main thread only; the call runs off it.
class ClosedModeAccess : public QObject {
    Q_OBJECT

public:
    enum class Feature { transcription, fileUpload, assistants, support };

    struct Restrictions {
        bool transcription = false;
        bool fileUpload = false;
        bool assistants = false;
        bool support = false;
        std::set<std::string> deniedTools;

        // Read from the reply, or from its "data" object when it has one; missing or mistyped keys deny.
        static Restrictions fromReply(const DesktopCore::AnyValue& reply);
        friend bool operator==(const Restrictions&, const Restrictions&) = default;
    };

    explicit ClosedModeAccess(std::shared_ptr<CloudBackend::Functions> functions, QObject* parent = nullptr);

    const Restrictions& restrictions() const { return restrictions_; }
    bool checking() const { return checking_; }
    bool isAllowed(Feature feature) const;

    // One check for the tenant; `done` learns whether the backend answered.
    void refresh(const std::string& locale, std::function<void(bool)> done = {});
    // The decision a check arrived at; notifies only when it differs.
    void setRestrictions(Restrictions restrictions);

Q_SIGNALS:
    void restrictionsChanged();
    void checkingChanged();

private:
    void setChecking(bool checking);

    std::shared_ptr<CloudBackend::Functions> functions_;
    Restrictions restrictions_;
    bool checking_ = false;
    int running_ = 0;
};

} // namespace Korvane
