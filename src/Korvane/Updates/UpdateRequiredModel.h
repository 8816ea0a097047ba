// The state and actions of the blocking update screen shown while a minimum version is required.

#pragma once

#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Updates/AppUpdater.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// What the blocking update screen shows and does while the minimum-version gate holds a
// requirement: the versions, the self-updater's progress, check again, and update (through the
// requirement's link, the self-updater, or the edition's web application).
class UpdateRequiredModel : public QObject {
    Q_OBJECT
public:
    // The status line under the versions.
    struct Status {
        enum class Kind { none, error, installerOpened, progress };
        Kind kind = Kind::none;
        // The updater's message for `error`.
        std::string message;
        // For `progress`; none draws an indeterminate bar.
        std::optional<double> fraction;
        friend bool operator==(const Status&, const Status&) = default;
    };

    UpdateRequiredModel(MinimumAppVersionPolicy::Requirement requirement, MinimumAppVersionGate& gate,
                        AppUpdater& updater, std::function<void(const QUrl&)> openURL, std::string webAppURL,
                        QObject* parent = nullptr);

    const MinimumAppVersionPolicy::Requirement& requirement() const { return requirement_; }
    bool preparing() const { return preparing_; }
    bool updateInProgress() const;
    bool canCheckAgain() const { return gate_ && !gate_->isChecking(); }
    Status status() const;

    // Asks the gate again, always forced.
    void checkAgain();
    // The requirement's link when it has one; else a user-initiated check, then the download of a
    // newer release or, without one, the web application.
    void update();

Q_SIGNALS:
    // Any of the shown values may have changed.
    void changed();

private:
    MinimumAppVersionPolicy::Requirement requirement_;
    QPointer<MinimumAppVersionGate> gate_;
    QPointer<AppUpdater> updater_;
    std::function<void(const QUrl&)> openURL_;
    std::string webAppURL_;
    bool preparing_ = false;
};

} // namespace Korvane
