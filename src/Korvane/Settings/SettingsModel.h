// The settings of one signed-in user in one organisation.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Records/DriveLinks.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Settings/SettingsCatalog.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;
class TranslationLanguage;

struct ModelLists {
    std::vector<DesktopModel> text;
    std::vector<DesktopModel> image;
    std::vector<DesktopModel> speech;
};

// The settings of one signed-in user in one organisation: a live copy of the account document
// ("accounts/<uid>" in the default database), the notice of the last settings action and the
// writes of every preference. One model per user and organisation for the whole run (`shared`);
// its listener runs while that user is signed in. Main thread only.
class SettingsModel : public QObject {
    Q_OBJECT

public:
    using Fields = DesktopCore::AnyValue::Map;
    // Called on the main thread with true when the document was written.
    using Done = std::function<void(bool)>;

    struct Environment {
        FlamelinkStore::DatabaseProvider databases;
        // The text of a notice key in the interface language.
        std::function<std::string(std::string_view, const TranslationParameters&)> translate;
        // Whether a key has a text in the interface language or in Dutch; none: whenever `translate`
        // gives something other than the key.
        std::function<bool(std::string_view)> hasText;
        // The interface language that `setLanguage` switches; none switches nothing.
        std::shared_ptr<TranslationLanguage> language;
        // The settings catalogue, read once when a model is made; none: no catalogue.
        std::function<std::optional<NativeSettingsCatalog>()> catalog;
        // The text, image and speech models an organisation's configuration and a user's claims allow.
        std::function<ModelLists(const std::optional<DesktopCore::JSONValue>& configuration,
                                 const DesktopCore::JSONValue& claims)>
            models;
        // The backend's functions for the integration calls; none fails them.
        std::function<std::shared_ptr<CloudBackend::Functions>()> functions;
        // Where those calls are routed; none: FunctionGroupRouter::shared().
        const FunctionGroupRouter* router = nullptr;
        // Opens an address in the default browser.
        std::function<void(const QUrl&)> openURL;
        // Takes the receipt a browser return left for an attempt (the process's return inbox by default).
        std::function<std::optional<std::string>(const std::string& attempt)> takeReceipt;
        // The wall clock the 600 s of a browser sign-in are measured on, and the pause between passes.
        std::function<std::chrono::system_clock::time_point()> now;
        std::chrono::milliseconds authorizationPass = std::chrono::seconds(1);
    };

    // Why an integration action failed; each shows its own message.
    enum class SettingsError { access, authorization, invalidServer, secret };
    static std::string_view messageKey(SettingsError error);
    // The error's message in the interface language.
    std::string message(SettingsError error) const;
    // Called on the main thread: none on success, else the message to show (empty: cancelled, nothing to show).
    using Outcome = std::function<void(std::optional<std::string> message)>;
    using CallResult = std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>;
    // Why an integration operation ended without success: cancelled shows nothing, else the message.
    struct Failure {
        bool cancelled = false;
        std::string message;
    };
    using Finished = std::function<void(std::expected<void, Failure>)>;

    // One favourite-provider card: a provider's text models and the image and speech models shown
    // with them (Google's for Anthropic).
    struct ProviderCard {
        std::string id;
        std::vector<DesktopModel> text;
        std::vector<DesktopModel> image;
        std::vector<DesktopModel> speech;
        // The provider's news page; none for an unknown id.
        std::optional<std::string> newsURL() const;
        friend bool operator==(const ProviderCard&, const ProviderCard&) = default;
    };

    // One tool server or connector record as the account or tenant document stores it, or as a
    // backend reply gives it.
    struct Server {
        Fields data;
        // "id" when it is a text, else "connectorId" when it is a text, else empty: what lists of
        // servers are told apart by.
        std::string id() const;
        friend bool operator==(const Server&, const Server&) = default;
    };

    // One tool the user changed in a family.
    struct ToolRow {
        std::string tool;
        std::string name;
        std::string state;
        std::optional<std::string> defaultState;
        friend bool operator==(const ToolRow&, const ToolRow&) = default;
    };

    static constexpr std::string_view collection = "accounts";
    static constexpr std::string_view saveErrorKey = "TOOLS.SAVE_ERROR";
    static constexpr std::string_view standardChoice = "standaard";
    static constexpr std::string_view toolSettingsKey = "providerToolSettings";
    // The four answer-style keys, always written together in this order.
    static const std::vector<std::string_view>& answerKeys();

    SettingsModel(SignedInContext context, Environment environment, QObject* parent = nullptr);
    ~SettingsModel() override;

    // The one model of the context's user and organisation, made on first use with the installed
    // environment; the context of a later call replaces nothing. Its listener is started again when
    // it was stopped at a sign-out; every other model's listener stops.
    static SettingsModel& shared(const SignedInContext& context);
    // uid "|" tenant key.
    static std::string key(const SignedInContext& context);
    // The environment of every model `shared` hands out from now on (the backend's by default); a
    // model made before takes it too, with its listener moved over.
    static void installEnvironment(Environment environment);
    // The application's: the configured backend, the shared translator, the shipped catalogues.
    static Environment standardEnvironment();
    // Only the shipped settings catalogue and model catalogue.
    static Environment shippedEnvironment();
    // Stops every model's listener: nobody is signed in to receive it.
    static void signedOut();

    const SignedInContext& context() const { return context_; }
    const Fields& account() const { return account_; }
    const std::optional<NativeSettingsCatalog>& catalog() const { return catalog_; }
    void setAccount(Fields account);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    bool saving() const { return saving_; }
    bool listening() const { return listener_.isActive(); }
    void startListening();
    void stopListening();
    void setEnvironment(Environment environment);

    // Merges the changes (with "id") into the account document, creating it when missing. Writes of
    // one model run one after another, in the order asked.
    void save(Fields changes, std::optional<std::string> notice = std::nullopt, TranslationParameters parameters = {},
              Done done = {});
    // Replaces each named field whole; fails when the document does not exist.
    void saveFields(Fields changes, std::string notice, Done done = {});

    // The tenant document's "id" when it is a text, else the context's tenant key.
    std::string tenantIdentifier() const;

    // --- Preferences ---
    // "basic" or "advanced": the stored mode, else "basic" for a pupil whose organisation shows
    // pupils the basic interface, else "advanced".
    std::string interfaceMode() const;
    static std::string interfaceMode(const Fields& account, const SignedInContext& context);
    void setInterfaceMode(std::string mode, Done done = {});
    // Writes nothing when the code is active and already stored.
    void setLanguage(std::string code, Done done = {});
    std::string fileNotificationMode() const;
    void setFileNotificationMode(std::string mode, Done done = {});
    void setVoiceSupport(bool enabled, Done done = {});
    std::vector<std::string> disabledVoiceChatbots() const;
    // Built from the list as it is when the write runs: the id once, at the end when switched off.
    void setVoiceChatbot(std::string chatbotID, bool enabled, Done done = {});
    std::string answerSetting(std::string_view key) const;
    std::string additionalSystemPrompt() const;
    // Writes the four choices, the additional text and the composed "systeemPrompt", each taken from
    // the values stored when the write runs with this call's change applied, so quick successive
    // changes all survive.
    void saveAnswerStyle(std::optional<std::string> choiceKey, std::optional<std::string> choiceValue,
                         std::optional<std::string> additionalPrompt, std::optional<std::string> notice,
                         TranslationParameters parameters = {}, Done done = {});
    // The instructions of the choices, then the trimmed additional text, one line break between.
    static std::string composeSystemPrompt(const std::map<std::string, std::string, std::less<>>& choices,
                                           std::string_view additionalPrompt);

    // --- Models and tools ---
    // "openai", "anthropic", "google" or "european", by the first word the lower-cased name holds.
    static std::string providerFamily(std::string_view provider);
    // "OpenAI", "Anthropic", "Google" or "Other", by the same words.
    static std::string toolFamily(std::string_view provider);
    std::vector<ProviderCard> providerCards() const;
    // The card of one provider key: its text models, and the image and speech models of its image
    // provider ("google" for "anthropic"), in the lists' order.
    static ProviderCard makeProviderCard(const std::string& key, const ModelLists& lists);
    std::optional<std::string> favoriteTextProvider() const;
    // The account's "favorietTaalmodel", for a chat without a model of its own.
    std::optional<std::string> favoriteTextModel() const;
    // Stores the card's first text and image model as favourites; a card without both writes nothing.
    void choosePreferredProvider(const ProviderCard& card, Done done = {});

    // The effective tool states for a model of the provider: catalogue, organisation, account.
    ToolStates providerToolSettings(std::string_view provider) const;
    ToolStates familyToolDefaults(std::string_view family) const;
    // The account's own layer; empty when absent or no map.
    FamilyToolStates accountToolSettings() const;
    std::vector<std::string> toolFamilies() const;
    // The user's real changes of a family without the tools reserved to assistant workflows, by
    // display name in the interface language's numeric order.
    std::vector<ToolRow> toolRows(std::string_view family) const;
    // The family's shown tools the user has not changed, in catalogue order.
    std::vector<std::string> otherTools(std::string_view family) const;
    std::string toolName(std::string_view tool) const;
    // Built from the account as it is when the write runs.
    void setToolState(std::string tool, std::string state, std::string family, Done done = {});
    // Off, or "auto" when the family's default is off.
    void toggleTool(std::string tool, std::string family, Done done = {});
    // Replaces "providerToolSettings" whole with the map, null when no family has an entry.
    void saveToolSettings(FamilyToolStates settings, Done done = {});

    // The tool exceptions section's view of the same layers. Its rows are every real change of the
    // user, workflow-only tools' too, so each can be changed or removed there; in `toolRows` order.
    std::vector<ToolRow> toolExceptions(std::string_view family) const;
    std::vector<std::string> addableTools(std::string_view family) const;
    std::string toolLabel(std::string_view tool) const;
    ToolStates environmentToolSettings(std::string_view family) const;
    std::vector<std::string> toolProviderFamilies() const;
    void setToolMode(std::string tool, std::string mode, std::string family, Done done = {});
    void addToolException(std::string tool, std::string family, Done done = {});
    // A guarded write of the fields, with the notice's key on success.
    void updateAccount(Fields fields, std::string noticeKey, Done done = {});

    // --- Prompt caching ---
    bool promptCacheApproved() const;

    // --- Connectors and tool servers ---
    // False until a `loadIntegrations` decided it, and while a later one runs.
    bool hasMcpAccess() const { return hasMcpAccess_; }
    // Never false again once the first `loadIntegrations` ended.
    bool integrationsLoaded() const { return integrationsLoaded_; }
    // Reads the organisation's limits and the user's person record in the background and decides
    // the access; `done` runs on the main thread on every path.
    void loadIntegrations(std::function<void()> done = {});
    Fields integrationPreferences() const;
    std::vector<std::string> enabledConnectorTypes() const;
    std::vector<std::string> enabledEnvironmentServerIds() const;
    std::vector<Fields> personalServers() const;
    std::vector<Fields> personalRemoteServers() const;
    // These four are empty without access.
    std::vector<NativeSettingsCatalog::Connector> availableConnectors() const;
    std::vector<Fields> organisationToolServers() const;
    std::vector<std::string> activeConnectorTypes() const;
    std::vector<Fields> activeToolServers() const;

    // Calls a backend function in the background (30 s at most) and answers on the main thread with
    // its reply map: the map inside "data" when there is one, an empty map for any other shape.
    void callSettingsFunction(std::string name, Fields payload, std::function<void(CallResult)> done);
    // Registers a remote server from the form's untrimmed values, stores its secret with the backend
    // only, and stores its entry in the account. `existing` is the edited entry.
    void saveRemoteServer(std::optional<Fields> existing, std::string name, std::string description, std::string url,
                    std::string authType, std::string secret, std::string headerName, Outcome done);
    // Adds a catalogue preset's server through a browser sign-in: the record of the start reply is stored.
    void connectPreset(NativeSettingsCatalog::Preset preset, Finished done);
    // Disconnects an entry with a "connectorId" first; a failed disconnect removes nothing.
    void removePersonalServer(Fields server, Outcome done);
    // --- Browser sign-in of connectors and tool servers ---
    // Providers with a working connection for the user.
    const std::set<std::string>& connectedProviders() const { return connectedProviders_; }
    // The authorization page of the attempt waiting for the user's browser; none otherwise.
    const std::optional<QUrl>& pendingAuthorization() const { return pendingAuthorization_; }
    // The waiting notice's cancel: the waiting attempt ends as cancelled at its next pass without a receipt.
    void cancelAuthorization();
    void openURL(const QUrl& address) const;
    // What opens addresses in the default browser for models whose environment names no opener; the
    // application installs it (models know no GUI).
    static void setBrowserOpener(std::function<void(const QUrl&)> opener);
    // One attempt: start, the browser, then a pass a second until the return's receipt is finished,
    // the backend reports the end, the user cancels or 600 s passed. The result is the start
    // reply's "server" map (empty without one).
    void authorize(bool connector, Fields payload, std::function<void(std::expected<Fields, Failure>)> done);
    void connectProvider(std::string provider, std::vector<std::string> scopes, Finished done);
    // Signs an "oauth" server with a "connectorId" in when the backend has no connection for it.
    void ensureServerAuthorized(Fields server, Finished done);
    void setConnectorEnabled(NativeSettingsCatalog::Connector connector, bool enabled, Finished done);
    void setEnvironmentServerEnabled(Fields server, bool enabled, Finished done);
    void setPersonalServerEnabled(Fields server, bool enabled, Finished done);
    // How the connections tab starts those: `saving` while it runs, a failure as the notice.
    void runGuarded(std::function<void(Finished)> operation);

    // --- External drive links ---
    // The links of the last successful load, ordered by "aangemaakt" (a link without it is not listed).
    const std::vector<DriveLink>& drives() const { return drives_; }
    // True once a load ended, with or without success.
    bool drivesLoaded() const { return drivesLoaded_; }
    // Reads the links once; a failure shows its notice and keeps the list.
    void loadDriveLinks(std::function<void()> done = {});
    // Each shows its outcome as the notice, then reads the links again.
    void setDriveLinkActive(std::string id, bool active, std::function<void()> done = {});
    void deleteDriveLink(std::string id, std::function<void()> done = {});

    // Stores one entry, replacing its older copies; fails with invalidServer for a refused record.
    std::optional<SettingsError> upsertPersonalServer(const Fields& server, const std::optional<std::string>& replacing);

    // One listener event; public for tests.
    void applySnapshot(const CloudBackend::DocumentSnapshot& snapshot);

Q_SIGNALS:
    void accountChanged();
    void noticeChanged();
    void savingChanged();
    void integrationsChanged();
    void authorizationChanged();
    void drivesChanged();

private:
    struct Write {
        // Built on the main thread just before the write runs; none drops the write.
        std::function<std::optional<Fields>()> changes;
        bool merge = true;
        std::optional<std::string> notice;
        TranslationParameters parameters;
        Done done;
    };
    void enqueue(Write write);
    // The field `saveToolSettings` writes for the settings.
    Fields toolSettingsChange(FamilyToolStates settings) const;
    std::string languageCode() const;
    void runNext();
    void finish(Write write, const Fields& changes, bool written);
    void updateSaving();
    std::string translate(std::string_view key, const TranslationParameters& parameters) const;
    Failure failure(SettingsError error) const;
    Failure failure(const CloudBackend::BackendError& error) const;
    void setPendingAuthorization(std::optional<QUrl> address);

    SignedInContext context_;
    Environment environment_;
    std::shared_ptr<FlamelinkStore> store_;
    Fields account_;
    std::optional<NativeSettingsCatalog> catalog_;
    std::optional<std::string> notice_;
    bool saving_ = false;
    bool hasMcpAccess_ = false;
    bool integrationsLoaded_ = false;
    std::set<std::string> connectedProviders_;
    std::optional<QUrl> pendingAuthorization_;
    bool cancelledAuthorization_ = false;
    std::vector<DriveLink> drives_;
    bool drivesLoaded_ = false;
    std::uint64_t integrationLoads_ = 0;
    bool writing_ = false;
    int guardedOperations_ = 0;
    std::deque<Write> writes_;
    CloudBackend::ListenerRegistration listener_;
};

} // namespace Korvane
