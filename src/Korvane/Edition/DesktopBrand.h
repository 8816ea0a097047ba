// The installation's edition and its deployment settings.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The installed application's own facts, from the file "application-info.json" beside the
// program: {"VelmoraBrand": "school", "bundleIdentifier": "..."}. Written at installation and
// never changed by the running program.
struct ApplicationInfo {
    static constexpr std::string_view fileName = "application-info.json";

    DesktopCore::JSONValue::Object values;

    // A missing or unreadable file, or one that is not a JSON object, gives no values (logged).
    static ApplicationInfo read(const std::filesystem::path& file);
    // The file beside the running program.
    static std::filesystem::path installedFile();

    const DesktopCore::JSONValue* value(std::string_view key) const { return values.find(key); }
    // Empty when absent or not text.
    std::string bundleIdentifier() const;
};

// The edition of this installation. `publicEdition` has the raw value "public" (a C++ keyword).
class DesktopBrand {
public:
    enum Case : std::uint8_t { school, corporate, publicEdition };

    // The backend settings of one edition: deployment settings, none compiled in.
    struct FirebaseConfig {
        std::string apiKey;
        std::string projectID;
        std::string storageBucket;
        std::string senderID;
        std::string appID;
        std::string appleAppID;
        std::optional<std::string> macAppleAppID;
        std::string authDomain;
        std::optional<std::string> recaptchaSiteKey;

        // The application identifier the backend options take: the Mac one when present.
        const std::string& applicationID() const { return macAppleAppID ? *macAppleAppID : appleAppID; }

        friend bool operator==(const FirebaseConfig&, const FirebaseConfig&) = default;
    };

    constexpr DesktopBrand(Case value) : value_(value) {}

    static constexpr std::array<Case, 3> allCases{school, corporate, publicEdition};

    // The edition whose raw value is exactly `raw` (case and spaces count); none for anything else.
    static std::optional<DesktopBrand> fromRawValue(std::string_view raw);

    // The edition a "VelmoraBrand" value selects: text trimmed of spaces and tabs (not line
    // breaks) and lower-cased; "corporate" and "public" select theirs, anything else (no value,
    // not text, unknown) the education edition.
    static DesktopBrand resolve(const DesktopCore::JSONValue* value);
    static DesktopBrand fromInfo(const ApplicationInfo& info) { return resolve(info.value("VelmoraBrand")); }
    // The edition of this run, from the installed application info; decided once.
    static DesktopBrand current();

    Case value() const { return value_; }
    std::string_view rawValue() const;
    // "Velmora", "Tessvane", "Quillby".
    std::string_view productName() const;
    // The data folder under the XDG data and config folders: "velmora-mac", ...
    std::string dataFolderName() const;

    // By raw value, as the hash.
    friend bool operator==(DesktopBrand a, DesktopBrand b) { return a.rawValue() == b.rawValue(); }

private:
    Case value_;
};

// The deployment values of one edition that feature code reads (see NativeBrand).
struct EditionDeployment {
    std::string supportEmail;
    // International notation: "+31 20 123 4567".
    std::string supportPhone;
    // "https://..." without a trailing slash.
    std::string websiteURL;
    std::string manualURL;
    std::string cloudProjectID;
    // What follows the project identifier in the web application's host (".web.app").
    std::string webAppDomain;
    // Where the edition's backend functions live, without a trailing slash: the cloud project's
    // functions host, or korvane-backend's "<localServer>/<project>/europe-west1". Empty for the
    // embedded engine, which serves no addresses.
    std::string functionsBaseURL;

    friend bool operator==(const EditionDeployment&, const EditionDeployment&) = default;
};

struct EditionSettingsError {
    std::string message;
};

// The deployment settings of the backend, from the file "edition-settings.json" beside the program:
//   {"backend": "cloud" | "local",
//    "localServer": "http://127.0.0.1:8790",        (the korvane-backend address, for "local")
//    "appCheckDebugToken": "...",                    (optional; absent: App Check off)
//    "storageHost": "firebasestorage.googleapis.com", (optional; the trusted download host)
//    "realtime": {"globalBaseURL", "europeanBaseURL", "certificateAuthorities", "relayDomain", "liveBaseURL"},
//                (optional; live voice)
//    "editions": {"school": {FirebaseConfig fields, and optionally "supportEmail", "supportPhone",
//                            "websiteURL", "manualURL", "webAppDomain"},
//                 "corporate": {...}, "public": {...}}}
// Without the file the application runs on the embedded engine.
struct EditionSettings {
    static constexpr std::string_view fileName = "edition-settings.json";

    enum class Profile { cloud, local };

    Profile profile = Profile::cloud;
    std::string localServer;
    std::optional<std::string> appCheckDebugToken;
    std::optional<std::string> storageHost;
    // "realtime": {"globalBaseURL", "europeanBaseURL", "certificateAuthorities"}: the two base
    // addresses live voice accepts (defaults: the service's own) and, for a private deployment,
    // the authorities (PEM) to trust for them.
    std::optional<std::string> realtimeGlobalBase;
    std::optional<std::string> realtimeEuropeanBase;
    std::optional<std::filesystem::path> realtimeAuthorities;
    // "realtime"."relayDomain": the domain the Gemini voice relay's hosts belong to; none: no relay.
    std::optional<std::string> relayDomain;
    // "realtime"."liveBaseURL": where direct Gemini voice conversations reach the generative-model
    // service's live endpoint (wss, or ws on a loopback address); none: the service's own.
    std::optional<std::string> liveBase;
    std::optional<DesktopBrand::FirebaseConfig> school;
    std::optional<DesktopBrand::FirebaseConfig> corporate;
    std::optional<DesktopBrand::FirebaseConfig> publicEdition;
    // Per edition, in DesktopBrand::allCases order; empty for an edition without an entry.
    std::array<EditionDeployment, 3> deployments;

    static std::expected<EditionSettings, EditionSettingsError> parse(std::string_view text);
    // None when the file does not exist.
    static std::expected<std::optional<EditionSettings>, EditionSettingsError> read(const std::filesystem::path& file);
    // The file beside the program, or the one named by KORVANE_EDITION_SETTINGS.
    static std::filesystem::path installedFile();

    // The edition's backend settings; none when the file has none for it.
    const std::optional<DesktopBrand::FirebaseConfig>& firebaseConfig(DesktopBrand brand) const;
};

} // namespace Korvane

template <> struct std::hash<Korvane::DesktopBrand> {
    std::size_t operator()(Korvane::DesktopBrand brand) const noexcept { return std::hash<std::string_view>{}(brand.rawValue()); }
};
