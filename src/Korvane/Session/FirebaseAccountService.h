// The account lookup that loads the signed-in user's organisation context, and its failures.

#pragma once

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/SignedInContext.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

// The lookup fails with a missing tenant, account or profile, or with the backend's read error.
using AccountLookupError = std::variant<AccountLoadFailure, CloudBackend::BackendError>;

// The failures of the account screens' checks; whoever catches one chooses the text.
struct AccountCheckFailure {
    enum class Kind { notRegistered, rejected, identityChanged, alreadyRegistered };
    Kind kind = Kind::rejected;
    std::string text; // for notRegistered
    friend bool operator==(const AccountCheckFailure&, const AccountCheckFailure&) = default;
};

// The signed-in user's organisation context: the published tenant record, the account and its
// rights, the person record with its school, the school's groups, lesson groups and subjects.
// Blocking and thread-safe; the reads of one wave run at the same time.
class FirebaseAccountService {
public:
    // The document database of a name; none is the default database.
    using DatabaseProvider = std::function<std::shared_ptr<CloudBackend::Firestore>(std::optional<std::string>)>;

    FirebaseAccountService(DatabaseProvider databases, std::shared_ptr<CloudBackend::Functions> functions,
                           std::shared_ptr<DesktopCore::UserDefaults> defaults);

    std::expected<SchoolSession, AccountLookupError>
    loadSchoolSession(const std::string& uid, const std::string& email, const LoginTenant& tenant,
                      const std::vector<std::string>& roles, bool anonymous, CloudBackend::Source source,
                      const std::vector<std::string>& knownLessonGroupIDs) const;

    // The collection filtered to records published for production in the locale.
    static CloudBackend::Query publishedQuery(const std::shared_ptr<CloudBackend::Firestore>& database,
                                              std::string_view collection, std::string_view locale);
    // "school-context:production:<tenant>:<person id>".
    static std::string schoolChoiceKey(std::string_view tenant, std::string_view personID);

private:
    std::shared_ptr<CloudBackend::Firestore> tenantDatabase(const LoginTenant& tenant) const;
    std::vector<std::string> pupilLessonGroups(const std::shared_ptr<CloudBackend::Firestore>& database,
                                               const DesktopCore::AnyValue& personReference,
                                               const std::string& tenantKey) const;

    DatabaseProvider databases_;
    std::shared_ptr<CloudBackend::Functions> functions_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
};

} // namespace Korvane
