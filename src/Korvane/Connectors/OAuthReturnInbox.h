// The application's return address for connector sign-ins, and where their receipts wait.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "Korvane/Edition/DesktopBrand.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Korvane {

// The application's own address scheme: the edition key followed by "-desktop".
std::string applicationURLScheme(DesktopBrand brand);

// The platform the descriptor names: this client, as the prompt-cache record and the version gate
// name it. The backend returns the browser by the descriptor's application identifier.
inline constexpr std::string_view desktopClientPlatform = "linux";

// What connector sign-ins started in the browser send to the backend as "completion": where the
// browser returns to once the attempt is finished.
DesktopCore::AnyValue::Map desktopClientDescriptor(DesktopBrand brand);

// Where a connector sign-in's receipt waits after the browser returned it to the application,
// until the flow that started the attempt takes it. Main thread only.
class OAuthReturnInbox {
public:
    static constexpr std::string_view returnHost = "oauth-return";

    // The first "attempt" and "receipt" of a return address of `scheme` (letter case ignored; the
    // host compared exactly, as written), when both hold a value.
    static std::optional<std::pair<std::string, std::string>> parseReturn(const QString& address,
                                                                          std::string_view scheme);
    // The host as the address writes it (QUrl would lower-case it); empty when there is none.
    static QString writtenHost(const QString& address);

    explicit OAuthReturnInbox(DesktopBrand brand);

    // The process's inbox, for the current edition.
    static OAuthReturnInbox& shared();

    // Called to bring the application to the front when a return arrives.
    void setActivator(std::function<void()> activator) { activator_ = std::move(activator); }

    // True when the address is this edition's return address. A usable return replaces every
    // receipt not yet taken; any return brings the application to the front.
    bool handle(const QString& address);

    // The receipt of an attempt, removed from the inbox; none when no return came for it.
    std::optional<std::string> take(const std::string& attempt);
    const std::map<std::string, std::string>& receipts() const { return receipts_; }

private:
    std::string scheme_;
    std::map<std::string, std::string> receipts_;
    std::function<void()> activator_;
};

} // namespace Korvane
