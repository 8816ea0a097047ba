// The sign-in screen's language and its texts and error messages.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Korvane {

// The signed-in user's tenant, account or profile data cannot be found.
enum class AccountLoadFailure { tenantMissing, accountMissing, profileMissing };

// Any error a sign-in attempt ends with.
using SignInError = std::variant<AccountLoadFailure, ErrorInfo>;

namespace LoginLanguage {
// The 20 codes sign-in messages are offered in.
const std::vector<std::string_view>& supportedCodes();
// The system's preferred languages as locale names, most preferred first.
std::vector<std::string> systemPreferredLanguages();
} // namespace LoginLanguage

// The stored "native.language" as it is (unchecked), else the first preferred language among the
// supported codes ("nb" and "nn" read as "no"), else "nl".
std::string loginLanguage(const std::optional<std::string>& storedLanguage, const std::vector<std::string>& preferred);
// From the interface defaults and the system.
std::string loginLanguage();

// The key's text in the "Login" table of the language; the key (a Dutch sentence) when the
// language is not one of the supported codes or has no text for it.
std::string loginText(std::string_view key, std::string_view language);
std::string loginText(std::string_view key);

// The Dutch sentence (the table key) for a failed sign-in.
std::string loginErrorKey(const SignInError& error, NativeBrand edition);
// The sentence shown for a failed sign-in, in the login language.
std::string loginErrorMessage(const SignInError& error, NativeBrand edition);

} // namespace Korvane
