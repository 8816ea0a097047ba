// The organisation's central-knowledge administration state and the authenticated transport to the backend's tenant and
// central-knowledge functions for one user and tenant.

#pragma once

#include "Korvane/Session/LoginRecords.h"
#include "Korvane/Session/ManagedKnowledgeDocument.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// Why a call through the knowledge model failed: the signed-in user or tenant is not the model's
// (`accountMissing` of the account lookup), the call or its reply is refused (the files'
// `unavailable`), or the backend's own error, unchanged.
struct KnowledgeCallFailure {
    enum class Kind { accountMissing, unavailable, backend };
    Kind kind = Kind::unavailable;
    std::optional<CloudBackend::BackendError> error;
};

// Holds the central knowledge the administration list and editor show (documents, the caller's
// rights, loading, busy and error), which the central-knowledge operations change. Bound for life
// to the user and tenant signed in when it was made: every call checks that they
// still are, before it is sent and again when its reply arrives. With an explicit tenant (a
// platform administrator working on another tenant) it serves the central-knowledge functions
// only. Main thread; only the backend call itself waits on the pool.
// How the model's central-knowledge operations are carried out: by the administration, which
// installs itself on the model (reading and writing bundle files needs rules above this layer).
class CentralKnowledgeOperations {
public:
    using Done = std::function<void(bool)>;
    virtual ~CentralKnowledgeOperations() = default;
    virtual void loadCentralKnowledge(std::function<void()> done) = 0;
    virtual void saveCentralKnowledge(const ManagedKnowledgeDocument& document, std::optional<std::string> markdown, Done done) = 0;
    virtual void deleteCentralKnowledge(const ManagedKnowledgeDocument& document, Done done) = 0;
    virtual void importCentralKnowledgeBundle(std::vector<std::uint8_t> bytes, DesktopCore::AnyValue::Map knowledge, Done done) = 0;
    virtual void moveCentralKnowledge(const ManagedKnowledgeDocument& document, int offset, Done done) = 0;
    virtual void centralKnowledgeMarkdown(const ManagedKnowledgeDocument& document,
                                          std::function<void(std::expected<std::string, std::string>)> done) = 0;
    virtual void exportCentralKnowledgeBundle(std::function<void(std::expected<std::filesystem::path, std::string>)> done) = 0;
};

class NativeKnowledgeModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    using Reply = std::expected<Map, KnowledgeCallFailure>;
    using PayloadBuilder = std::function<Map(const std::string& tenantKey)>;
    // The backend's signed-in user: its identifier and its authentication tenant ("default" when
    // it has none); none when nobody is signed in. Thread-safe.
    using CurrentUser = std::function<std::optional<std::pair<std::string, std::string>>()>;

    struct Backend {
        // The callables of "europe-west1".
        std::shared_ptr<CloudBackend::Functions> functions;
        CurrentUser currentUser;
        // None: FunctionGroupRouter::shared().
        const FunctionGroupRouter* router = nullptr;
    };

    static constexpr double centralTimeout = 600;
    static constexpr std::array<std::string_view, 8> centralFunctions{
        "listCentralKnowledge",   "getCentralKnowledgeMarkdown", "createCentralKnowledgeMarkdown", "updateCentralKnowledge",
        "removeCentralKnowledge", "reorderCentralKnowledge",     "importCentralKnowledgeBundle",   "exportCentralKnowledgeBundle"};

    // An explicit tenant only for an identity holding "super" (the console checks that first).
    NativeKnowledgeModel(LoginTenant tenant, const LoginIdentity& identity, std::optional<std::string> explicitTenant,
                         Backend backend, QObject* parent = nullptr);

    const std::string& owner() const { return owner_; }
    const std::string& authenticatedTenantID() const { return authenticatedTenantID_; }
    bool adminOnly() const { return adminOnly_; }
    const LoginTenant& tenant() const { return tenant_; }
    const Backend& backend() const { return backend_; }

    // The central-knowledge state. Setting the documents always notifies; the others only when
    // their value changes.
    const std::vector<ManagedKnowledgeDocument>& managedDocuments() const { return managedDocuments_; }
    void setManagedDocuments(std::vector<ManagedKnowledgeDocument> documents);
    bool canManageTenantScope() const { return canManageTenantScope_; }
    void setCanManageTenantScope(bool can);
    const std::vector<std::string>& manageableSchoolIDs() const { return manageableSchoolIDs_; }
    void setManageableSchoolIDs(std::vector<std::string> schoolIDs);
    bool adminLoading() const { return adminLoading_; }
    void setAdminLoading(bool loading);
    const std::optional<std::string>& adminError() const { return adminError_; }
    void setAdminError(std::optional<std::string> error);
    bool busy() const { return busy_; }
    void setBusy(bool busy);

    // Fails with accountMissing unless the backend's signed-in user is the owner, in the model's
    // authentication tenant.
    std::expected<void, KnowledgeCallFailure> verifySession() const;

    // A central-knowledge function with the payload, its "tenant" set to the model's tenant key,
    // within 600 seconds. `done` runs on the main thread while the model lives.
    void callCentralFunction(std::string name, Map payload, std::function<void(Reply)> done);
    // A tenant function ("projecten", "taken") with exactly the payload the builder makes of the
    // tenant key, within the time-out in seconds. Refused in admin-only mode.
    void callTenantFunction(std::string name, PayloadBuilder payload, double timeoutSeconds, std::function<void(Reply)> done);

    // The organisation's central knowledge for its administrators: the list with the caller's
    // rights, and one changing operation at a time, each followed by a reload. A load while one
    // runs does nothing; the others answer false at once while busy or loading, sending nothing.
    // Without the administration installed nothing is sent and each answers false (or empty).
    void setCentralKnowledgeOperations(CentralKnowledgeOperations* operations) { central_ = operations; }
    const CentralKnowledgeOperations* centralKnowledgeOperations() const { return central_; }
    void loadCentralKnowledge(std::function<void()> done = {});
    void saveCentralKnowledge(const ManagedKnowledgeDocument& document, std::optional<std::string> markdown,
                              CentralKnowledgeOperations::Done done = {});
    void deleteCentralKnowledge(const ManagedKnowledgeDocument& document, CentralKnowledgeOperations::Done done = {});
    void importCentralKnowledgeBundle(std::vector<std::uint8_t> bytes, Map knowledge, CentralKnowledgeOperations::Done done = {});
    // One place up (-1) or down (+1), every order 0..n sent; nothing at the ends.
    void moveCentralKnowledge(const ManagedKnowledgeDocument& document, int offset, CentralKnowledgeOperations::Done done = {});
    void centralKnowledgeMarkdown(const ManagedKnowledgeDocument& document, std::function<void(std::expected<std::string, std::string>)> done);
    void exportCentralKnowledgeBundle(std::function<void(std::expected<std::filesystem::path, std::string>)> done);

Q_SIGNALS:
    void changed();

private:
    void send(std::string name, Map payload, double timeoutSeconds, std::function<void(Reply)> done);

    std::string owner_;
    std::string authenticatedTenantID_;
    bool adminOnly_ = false;
    LoginTenant tenant_;
    Backend backend_;
    std::vector<ManagedKnowledgeDocument> managedDocuments_;
    bool canManageTenantScope_ = false;
    std::vector<std::string> manageableSchoolIDs_;
    bool adminLoading_ = false;
    std::optional<std::string> adminError_;
    bool busy_ = false;
    CentralKnowledgeOperations* central_ = nullptr;
};

} // namespace Korvane
