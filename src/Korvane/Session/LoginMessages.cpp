// How the sign-in language is chosen and sign-in texts and error messages are read from the "Login" table.

#include "Korvane/Session/LoginMessages.h"

#include "DesktopCore/Log.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/NamedStringTable.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <array>

namespace Korvane {

namespace {

// Picks the sign-in language and turns sign-in errors into text in that language. The Dutch
// sentences serve as the table's keys, so an error is first mapped to its sentence and then looked
// up. When the table cannot be loaded, the key itself is shown, which still reads as a message.
// Rewording a sentence here therefore also means changing its key in the table.
constexpr std::string_view tableName = "Login";

// The language part of a locale name ("en-GB", "nb_NO", "zh-Hans-CN"), lower-cased.
std::string languagePart(std::string_view locale)
{
    // Without a separator find_first_of gives npos and the whole name is kept. "de_DE.UTF-8" gives
    // "de"; a name that starts with a separator gives an empty code, which loginLanguage skips.
    const auto end = locale.find_first_of("-_.@");
    std::string code(locale.substr(0, end));
    // The unsigned char matters: std::tolower is undefined for negative char values.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

bool isSupported(std::string_view code)
{
    const auto& codes = LoginLanguage::supportedCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Shared by the network domain and a row of the code table, so both show the same sentence.
constexpr std::string_view noConnection = "Geen verbinding. Controleer je internetverbinding en probeer opnieuw.";

// Several codes may share one sentence. No code appears in two rows, so the order of the rows does
// not matter.
struct CodeRow {
    std::vector<std::int64_t> codes;
    std::string_view message;
};

const std::array<CodeRow, 10>& codeRows()
{
    static const std::array<CodeRow, 10> rows{{
        {{17004, 17009, 17011}, "Het e-mailadres of wachtwoord is onjuist."},
        {{17005}, "Dit account is uitgeschakeld. Neem contact op met je beheerder."},
        {{17008}, "Voer een geldig e-mailadres in."},
        {{17010, 17052}, "Te veel pogingen. Probeer het later opnieuw."},
        {{17020}, noConnection},
        {{17029, 17030}, "De inloglink is ongeldig of verlopen. Vraag een nieuwe link aan."},
        {{17044, 17046, 17051}, "De SMS-code is onjuist of verlopen. Probeer opnieuw."},
        {{17048, 17053, 17054, 17056, 17208}, "De appverificatie is nog niet beschikbaar. Neem contact op met je beheerder."},
        {{17058}, "Het inloggen is geannuleerd."},
        {{17995}, "Je sessie kan niet veilig worden opgeslagen op dit apparaat. Sluit de app en probeer opnieuw."},
    }};
    return rows;
}

} // namespace

namespace LoginLanguage {

const std::vector<std::string_view>& supportedCodes()
{
    static const std::vector<std::string_view> codes{"ar", "da", "de", "en", "es", "fa", "fr", "hi", "it", "ja",
                                                     "nl", "no", "pl", "pt", "ro", "ru", "sv", "tr", "uk", "zh"};
    return codes;
}

std::vector<std::string> systemPreferredLanguages()
{
    std::vector<std::string> languages;
    for (const QString& name : QLocale::system().uiLanguages()) languages.push_back(name.toStdString());
    return languages;
}

} // namespace LoginLanguage

std::string loginLanguage(const std::optional<std::string>& storedLanguage, const std::vector<std::string>& preferred)
{
    // A stored language is returned unchecked; loginText falls back to the source language if it
    // is not supported.
    if (storedLanguage) return *storedLanguage;
    for (const std::string& locale : preferred) {
        std::string code = languagePart(locale);
        if (code.empty()) continue;
        // The table knows Norwegian only as "no". For fi-FI, nb-NO, en-US, "fi" is passed over and
        // "nb" becomes "no", which is returned before English is tried.
        if (code == "nb" || code == "nn") code = "no";
        if (isSupported(code)) return code;
    }
    return "nl";
}

std::string loginLanguage()
{
    return loginLanguage(InterfaceLanguageSetting::stored(), LoginLanguage::systemPreferredLanguages());
}

std::string loginText(std::string_view key, std::string_view language)
{
    // Only a supported code names a table file; anything else reads the Dutch sentence itself.
    const std::string_view lookup = isSupported(language) ? language : NamedStringTable::sourceLanguage;
    const auto table = NamedStringTable::load(tableName, lookup);
    if (!table) {
        DesktopCore::Logger("Korvane", "Session").error("{}", table.error().message());
        return std::string(key);
    }
    return (*table)->text(key);
}

std::string loginText(std::string_view key)
{
    return loginText(key, loginLanguage());
}

std::string loginErrorKey(const SignInError& error, NativeBrand edition)
{
    if (const auto* failure = std::get_if<AccountLoadFailure>(&error)) {
        // Each case returns. A new enumerator needs its own case, or control reaches the std::get
        // below, which throws because the variant holds no ErrorInfo.
        switch (*failure) {
        case AccountLoadFailure::tenantMissing:
            return "Je omgeving is niet beschikbaar. Neem contact op met je beheerder.";
        case AccountLoadFailure::accountMissing:
            return "Er is geen account gevonden. Neem contact op met je beheerder.";
        case AccountLoadFailure::profileMissing:
            return edition.isSchool()
                       ? "Je schoolgegevens konden niet worden geladen. Neem contact op met je beheerder."
                       : "Je organisatiegegevens konden niet worden geladen. Neem contact op met je beheerder.";
        }
    }
    const auto& info = std::get<ErrorInfo>(error);
    // Checked before the codes, so a network error gets the connection sentence whatever its code.
    if (info.domain == ErrorDomain::network) return std::string(noConnection);
    for (const CodeRow& row : codeRows())
        if (std::find(row.codes.begin(), row.codes.end(), info.code) != row.codes.end()) return std::string(row.message);
    // Codes without a row end here, so the result is never empty.
    return "Inloggen is niet gelukt. Probeer opnieuw of neem contact op met je beheerder.";
}

std::string loginErrorMessage(const SignInError& error, NativeBrand edition)
{
    return loginText(loginErrorKey(error, edition));
}

} // namespace Korvane
