// How the installation's edition and its deployment settings are read from the files beside the program.

#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// Reads two JSON files, normally found beside the program, and turns them into the edition of this
// installation and its backend settings. Both go through readText, which keeps a missing file
// apart from one that fails to open. The two differ in strictness: application info falls back to
// no values, and so to the education edition, while edition settings report an error that stops
// parsing at the first problem. The edition's raw value ties them together, since it selects the
// brand and is also the key of that edition's entry under "editions". The edition is cached for
// the whole run; the settings are read again on each call.
const DesktopCore::Logger& log()
{
    static const DesktopCore::Logger logger("Korvane", "Edition");
    return logger;
}

// None when the file does not exist; an error text when it cannot be read.
std::expected<std::optional<std::string>, std::string> readText(const std::filesystem::path& file)
{
    std::error_code error;
    // The overload taking an error code reports a failure through its result instead of throwing.
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::unexpected(fmt::format("{}: cannot be opened", file.string()));
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) return std::unexpected(fmt::format("{}: cannot be read", file.string()));
    // An empty file gives an engaged but empty string, so callers can tell it from a missing file,
    // which gives nullopt.
    return std::move(text).str();
}

// Follows the link Linux keeps to the running binary, so on success the folder does not depend on
// the working directory or on how the program was started. An error gives an empty path.
std::filesystem::path programFolder()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// Narrows the view from both ends first and copies just what remains, so " Corporate\t" becomes
// "corporate". Text of nothing but spaces and tabs becomes empty; line breaks stay.
std::string trimmedLowered(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string result(text);
    // Only ASCII letters can match an edition name.
    for (auto& c : result) {
        // Plain ASCII arithmetic keeps the locale out of it: 'C' is 67, and 67 - 65 + 97 gives 99,
        // which is 'c'. Bytes of multi-byte characters pass through unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

} // namespace

ApplicationInfo ApplicationInfo::read(const std::filesystem::path& file)
{
    const auto text = readText(file);
    if (!text) {
        log().error("{}", text.error());
        return {};
    }
    // A missing file gives no values without a log entry; the error log is for files that exist
    // but cannot be used.
    if (!*text) return {};
    auto parsed = JSONValue::parse(**text);
    if (!parsed || !parsed->objectValue()) {
        log().error("{}: not a JSON object", file.string());
        return {};
    }
    return ApplicationInfo{std::move(*parsed->objectValue())};
}

std::filesystem::path ApplicationInfo::installedFile()
{
    return programFolder() / fileName;
}

std::string ApplicationInfo::bundleIdentifier() const
{
    const auto* identifier = value("bundleIdentifier");
    const auto* text = identifier ? identifier->stringValue() : nullptr;
    return text ? *text : std::string();
}

// A null pointer, a value that is not text and an unknown name take the same path: no raw value
// matches, and value_or supplies the education edition. The text is normalised here because
// fromRawValue compares exactly.
DesktopBrand DesktopBrand::resolve(const JSONValue* value)
{
    const auto* text = value ? value->stringValue() : nullptr;
    return fromRawValue(trimmedLowered(text ? *text : std::string_view())).value_or(school);
}

// Compares against rawValue() of each case, so the names are spelled in one place and a new case
// is found once it is in allCases.
std::optional<DesktopBrand> DesktopBrand::fromRawValue(std::string_view raw)
{
    for (const auto brand : allCases)
        if (DesktopBrand(brand).rawValue() == raw) return brand;
    return std::nullopt;
}

DesktopBrand DesktopBrand::current()
{
    // A function-local static is initialised once, even when several threads arrive together. A
    // change to the file therefore takes effect at the next start.
    static const DesktopBrand brand = fromInfo(ApplicationInfo::read(ApplicationInfo::installedFile()));
    return brand;
}

std::string_view DesktopBrand::rawValue() const
{
    // These texts are more than labels: they are the keys under "editions" in the settings file,
    // and both equality and the hash are built on them. Changing one means changing the installed
    // files too.
    switch (value_) {
    case school:
        return "school";
    case corporate:
        return "corporate";
    case publicEdition:
        return "public";
    }
    assert(false && "unknown edition");
    return "school";
}

std::string_view DesktopBrand::productName() const
{
    switch (value_) {
    case school:
        return "Velmora";
    case corporate:
        return "Tessvane";
    case publicEdition:
        return "Quillby";
    }
    assert(false && "unknown edition");
    return "Velmora";
}

// Derived from the product name, "Velmora" giving "velmora-mac". Renaming a product therefore also
// changes the folder name under which its existing data is looked up.
std::string DesktopBrand::dataFolderName() const
{
    return trimmedLowered(productName()) + "-mac";
}

namespace {

// Absent, not text and empty are treated alike, and the error names both the edition and the key.
std::expected<std::string, EditionSettingsError> requiredText(const JSONValue::Object& object, std::string_view edition,
                                                              std::string_view key)
{
    const auto* value = object.find(key);
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text || text->empty()) {
        return std::unexpected(EditionSettingsError{fmt::format("edition \"{}\" lacks the text \"{}\"", edition, key)});
    }
    return *text;
}

// Unlike requiredText, this keeps an empty text as a value. A value of another type counts as
// absent, so a number under "backend" selects the default rather than an error.
std::optional<std::string> optionalText(const JSONValue::Object& object, std::string_view key)
{
    const auto* value = object.find(key);
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

// "ws://127.0.0.1:<port>" or "ws://localhost:<port>", a path after it: nothing that names another
// host after the loopback one ("ws://127.0.0.1:1@example.com").
bool isLoopbackWebSocket(std::string_view url)
{
    for (const std::string_view prefix : {"ws://127.0.0.1:", "ws://localhost:"}) {
        if (!url.starts_with(prefix)) continue;
        const auto port = url.substr(prefix.size(), url.find('/', prefix.size()) - prefix.size());
        return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

std::expected<DesktopBrand::FirebaseConfig, EditionSettingsError> parseConfig(const JSONValue& value,
                                                                              std::string_view edition)
{
    const auto* object = value.objectValue();
    if (!object) return std::unexpected(EditionSettingsError{fmt::format("edition \"{}\" is not an object", edition)});
    DesktopBrand::FirebaseConfig config;
    // Pairs each key with the member it fills, so the seven required texts share one check. The
    // first one missing in this order is the one reported.
    for (auto [key, field] : {std::pair{"apiKey", &config.apiKey},
                              {"projectID", &config.projectID},
                              {"storageBucket", &config.storageBucket},
                              {"senderID", &config.senderID},
                              {"appID", &config.appID},
                              {"appleAppID", &config.appleAppID},
                              {"authDomain", &config.authDomain}}) {
        auto text = requiredText(*object, edition, key);
        if (!text) return std::unexpected(std::move(text).error());
        *field = std::move(*text);
    }
    config.macAppleAppID = optionalText(*object, "macAppleAppID");
    config.recaptchaSiteKey = optionalText(*object, "recaptchaSiteKey");
    return config;
}

} // namespace

// Either returns complete settings or the first error; a partly filled result never leaves this
// function. Fields it does not know are ignored.
std::expected<EditionSettings, EditionSettingsError> EditionSettings::parse(std::string_view text)
{
    const auto parsed = JSONValue::parse(text);
    if (!parsed) return std::unexpected(EditionSettingsError{"not JSON: " + parsed.error().message});
    const auto* root = parsed->objectValue();
    if (!root) return std::unexpected(EditionSettingsError{"not a JSON object"});

    EditionSettings settings;
    const auto profile = optionalText(*root, "backend").value_or("cloud");
    if (profile == "local") {
        settings.profile = Profile::local;
        // An absent address becomes empty text, which fails the prefix check below, so the local
        // backend cannot be selected without an address.
        settings.localServer = optionalText(*root, "localServer").value_or("");
        if (!settings.localServer.starts_with("http://127.0.0.1:") &&
            !settings.localServer.starts_with("http://localhost:")) {
            return std::unexpected(EditionSettingsError{"\"localServer\" must be a loopback http address"});
        }
    } else if (profile != "cloud") {
        return std::unexpected(EditionSettingsError{fmt::format("unknown backend \"{}\"", profile)});
    }
    settings.appCheckDebugToken = optionalText(*root, "appCheckDebugToken");
    settings.storageHost = optionalText(*root, "storageHost");
    // A "realtime" that is absent or not an object leaves the related settings unset without an
    // error, whereas "editions" is mandatory.
    if (const auto* realtime = root->find("realtime"); realtime && realtime->objectValue()) {
        const auto& fields = *realtime->objectValue();
        // The allowed bases are compared by exact text: a slash at the end is a mistake here.
        for (auto [key, field] : {std::pair{"globalBaseURL", &settings.realtimeGlobalBase},
                                  {"europeanBaseURL", &settings.realtimeEuropeanBase}}) {
            *field = optionalText(fields, key);
            // An empty text is refused as well, because it lacks the https prefix; leave the key
            // out to get the default.
            if (*field && (!(*field)->starts_with("https://") || (*field)->ends_with("/")))
                return std::unexpected(EditionSettingsError{fmt::format("\"realtime.{}\" must be https without a trailing /", key)});
        }
        if (const auto authorities = optionalText(fields, "certificateAuthorities"))
            settings.realtimeAuthorities = std::filesystem::path(*authorities);
        settings.relayDomain = optionalText(fields, "relayDomain");
        // The user's token goes there: encrypted, or not off this machine.
        settings.liveBase = optionalText(fields, "liveBaseURL");
        if (const auto& live = settings.liveBase; live && ((!live->starts_with("wss://") && !isLoopbackWebSocket(*live)) || live->ends_with("/")))
            return std::unexpected(EditionSettingsError{"\"realtime.liveBaseURL\" must be wss (or ws on a loopback address) without a trailing /"});
    }

    const auto* editionsValue = root->find("editions");
    const auto* editions = editionsValue ? editionsValue->objectValue() : nullptr;
    if (!editions) return std::unexpected(EditionSettingsError{"\"editions\" must be an object"});
    // Walks the known editions rather than the entries in the file, so an unknown edition name
    // there is ignored.
    for (const auto brand : DesktopBrand::allCases) {
        const auto name = DesktopBrand(brand).rawValue();
        const auto* edition = editions->find(name);
        // An edition without an entry keeps an empty config and empty deployment values, which is
        // how later code sees that it is not configured.
        if (!edition) continue;
        // An entry that is present must be complete, even when this installation runs another
        // edition: a "corporate" entry without "apiKey" also fails the file for a school
        // installation.
        auto config = parseConfig(*edition, name);
        if (!config) return std::unexpected(std::move(config).error());
        // The enumerator serves as the index, so the array follows the order in which the cases
        // are declared.
        auto& deployment = settings.deployments[brand];
        // The dereference relies on parseConfig having already refused an entry that is not an
        // object.
        const auto& fields = *edition->objectValue();
        deployment.cloudProjectID = config->projectID;
        deployment.functionsBaseURL =
            settings.profile == EditionSettings::Profile::local
                ? fmt::format("{}/{}/europe-west1", settings.localServer, config->projectID)
                : fmt::format("https://europe-west1-{}.cloudfunctions.net", config->projectID);
        for (auto [key, field] : {std::pair{"supportEmail", &deployment.supportEmail},
                                  {"supportPhone", &deployment.supportPhone},
                                  {"websiteURL", &deployment.websiteURL},
                                  {"manualURL", &deployment.manualURL},
                                  {"webAppDomain", &deployment.webAppDomain}}) {
            *field = optionalText(fields, key).value_or("");
        }
        // Moves the config away, so this has to come after the reads of config->projectID above.
        switch (brand) {
        case DesktopBrand::school:
            settings.school = std::move(*config);
            break;
        case DesktopBrand::corporate:
            settings.corporate = std::move(*config);
            break;
        case DesktopBrand::publicEdition:
            settings.publicEdition = std::move(*config);
            break;
        }
    }
    return settings;
}

// Has three outcomes: settings, none for a missing file, and an error for one that cannot be read
// or parsed. The caller can thus run without settings on purpose, yet still notice a broken file.
std::expected<std::optional<EditionSettings>, EditionSettingsError>
EditionSettings::read(const std::filesystem::path& file)
{
    const auto text = readText(file);
    if (!text) return std::unexpected(EditionSettingsError{text.error()});
    if (!*text) return std::nullopt;
    auto settings = parse(**text);
    if (!settings) return std::unexpected(EditionSettingsError{file.string() + ": " + settings.error().message});
    return std::move(*settings);
}

// The environment variable wins when it is set and not empty, and its text is used as the path
// unchanged. It is looked up on each call.
std::filesystem::path EditionSettings::installedFile()
{
    // A development run points the application at a local server it started on a free port.
    if (const char* file = std::getenv("KORVANE_EDITION_SETTINGS"); file && *file) return file;
    return programFolder() / fileName;
}

// Returns a reference into this object, so the settings must outlive its use. An empty optional
// means the file had no entry for that edition.
const std::optional<DesktopBrand::FirebaseConfig>& EditionSettings::firebaseConfig(DesktopBrand brand) const
{
    switch (brand.value()) {
    case DesktopBrand::school:
        return school;
    case DesktopBrand::corporate:
        return corporate;
    case DesktopBrand::publicEdition:
        return publicEdition;
    }
    assert(false && "unknown edition");
    return school;
}

} // namespace Korvane
