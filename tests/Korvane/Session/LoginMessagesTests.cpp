/*
 * Checks the steps that lead from a failed login to a sentence in the user's language.
 * loginErrorKey turns an error into a Dutch sentence, and that sentence is itself the key with
 * which loginText finds a translation. Backend errors first pass through errorInfo, which gives
 * them the domain and code form that loginErrorKey understands. loginLanguage separately settles
 * which language code applies.
 */
#include "Korvane/Session/LoginMessages.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// A stored language is returned as it is, even against other preferences. Otherwise the list is
// searched in order: "nb-NO" gives "no" before "en-US" is considered, and "nn_NO.UTF-8" gives the
// same. Blank and unsupported entries are passed over, and Dutch remains when none fits.
TEST(LoginLanguageTest, StoredLanguageThenFirstSupportedPreferredThenDutch)
{
    struct Case {
        std::optional<std::string> stored;
        std::vector<std::string> preferred;
        std::string expected;
    };
    const Case cases[] = {
        {"fr", {"en-GB", "nl-NL"}, "fr"},
        {std::nullopt, {"nb-NO", "en-US"}, "no"},
        {std::nullopt, {"nn_NO.UTF-8"}, "no"},
        {std::nullopt, {"ko-KR", "fi"}, "nl"},
        {std::nullopt, {"", "de_DE"}, "de"},
        {"xx", {"en"}, "xx"}, // stored values are not checked
    };
    for (const Case& c : cases) EXPECT_EQ(loginLanguage(c.stored, c.preferred), c.expected);
}

TEST(LoginMessagesTest, ErrorsMapToTheirSentence)
{
    const auto school = NativeBrand(NativeBrand::school);
    const auto corporate = NativeBrand(NativeBrand::corporate);
    // The message is left empty, so the sentence can depend only on the domain and the code.
    auto auth = [](std::int64_t code) { return SignInError(ErrorInfo{"FIRAuthErrorDomain", code, ""}); };
    struct Case {
        // Holds either a failure of the account lookup or an error with a domain and code; the
        // cases below use both.
        SignInError error;
        NativeBrand edition;
        std::string expected;
    };
    // The edition changes the wording only where a case shows it: profileMissing speaks of the
    // school or of the organisation. The last code, 17007, has no sentence of its own and gets the
    // general one.
    const Case cases[] = {
        {AccountLoadFailure::tenantMissing, school, "Je omgeving is niet beschikbaar. Neem contact op met je beheerder."},
        {AccountLoadFailure::profileMissing, school,
         "Je schoolgegevens konden niet worden geladen. Neem contact op met je beheerder."},
        {AccountLoadFailure::profileMissing, corporate,
         "Je organisatiegegevens konden niet worden geladen. Neem contact op met je beheerder."},
        // The network domain wins over the code.
        {ErrorInfo{std::string(ErrorDomain::network), 17004, ""}, school,
         "Geen verbinding. Controleer je internetverbinding en probeer opnieuw."},
        {auth(17009), school, "Het e-mailadres of wachtwoord is onjuist."},
        {auth(17052), school, "Te veel pogingen. Probeer het later opnieuw."},
        {auth(17208), school, "De appverificatie is nog niet beschikbaar. Neem contact op met je beheerder."},
        {auth(17995), school,
         "Je sessie kan niet veilig worden opgeslagen op dit apparaat. Sluit de app en probeer opnieuw."},
        {auth(17007), school, "Inloggen is niet gelukt. Probeer opnieuw of neem contact op met je beheerder."},
    };
    for (const Case& c : cases) EXPECT_EQ(loginErrorKey(c.error, c.edition), c.expected);
}

TEST(LoginMessagesTest, SentencesAreTranslatedOrShownInDutch)
{
    // The whole Dutch sentence is the lookup key. Changing its wording in one place only would
    // make the lookup miss and show Dutch to everyone.
    const std::string key = "Het e-mailadres of wachtwoord is onjuist.";
    EXPECT_EQ(loginText(key, "en"), "The e-mail address or password is incorrect.");
    EXPECT_EQ(loginText(key, "fr"), "L'adresse e-mail ou le mot de passe est incorrect.");
    EXPECT_EQ(loginText(key, "pl"), "Adres e-mail lub hasło jest nieprawidłowe.");
    // A language without a table, and one outside the supported codes, show the Dutch sentence.
    EXPECT_EQ(loginText(key, "xx"), key);
    // A code shaped like a path must not lead to another table; it is treated like an unknown
    // language.
    EXPECT_EQ(loginText(key, "../Chat/en"), key);
    // Every sentence has an English text.
    for (std::int64_t code : {17004, 17005, 17008, 17010, 17020, 17029, 17044, 17048, 17058, 17995, 1}) {
        // The code 1 stands for errors without a sentence of their own, so the general sentence is
        // covered too.
        const auto sentence = loginErrorKey(ErrorInfo{"FIRAuthErrorDomain", code, ""}, NativeBrand::school);
        // loginText returns the key itself when it finds no translation, so a result equal to the
        // sentence means that the English text is absent.
        EXPECT_NE(loginText(sentence, "en"), sentence) << sentence;
    }
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// Ties the backend's reasons to the codes that the sentences depend on, so a change on either side
// that breaks the link shows up here.
TEST(LoginMessagesTest, BackendIdentityErrorsReachTheirSentence)
{
    using CloudBackend::AuthReason;
    using CloudBackend::BackendError;
    // A wrong password and an unknown user share one sentence, so the user cannot tell from it
    // which of the two was wrong. A refused connection to the auth service counts as a network
    // error, not as a failed login.
    const std::vector<std::pair<BackendError, std::string>> cases = {
        {BackendError::auth(AuthReason::wrongPassword, "INVALID_LOGIN_CREDENTIALS"),
         "Het e-mailadres of wachtwoord is onjuist."},
        {BackendError::auth(AuthReason::userNotFound, "x"), "Het e-mailadres of wachtwoord is onjuist."},
        {BackendError::auth(AuthReason::userDisabled, "x"), "Dit account is uitgeschakeld. Neem contact op met je beheerder."},
        {BackendError::auth(AuthReason::invalidEmail, "x"), "Voer een geldig e-mailadres in."},
        {BackendError::auth(AuthReason::tooManyAttempts, "x"), "Te veel pogingen. Probeer het later opnieuw."},
        {BackendError::auth(AuthReason::sessionStoreFailed, "x"),
         "Je sessie kan niet veilig worden opgeslagen op dit apparaat. Sluit de app en probeer opnieuw."},
        {BackendError::connectionFailed(CloudBackend::Service::auth, CloudBackend::ConnectionFailure::refused, "x"),
         "Geen verbinding. Controleer je internetverbinding en probeer opnieuw."},
    };
    for (const auto& [error, sentence] : cases)
        EXPECT_EQ(loginErrorKey(errorInfo(error), NativeBrand::school), sentence) << error.description();
}

} // namespace
} // namespace Korvane
