// Cleaning an outside service's text for the model, and wording a failed transfer.

#include "ToolsIntegrations/ServiceText.h"

#include "DesktopCore/UnicodeText.h"

namespace ToolsIntegrations {

// Turns an outside service's answer into text for the model, by one pass over the repaired bytes
// that skips control characters, and maps each kind of transfer failure to a fixed Dutch phrase;
// the two functions share no state.
std::string serviceText(std::string_view text)
{
    // Repair comes first because the byte tests below rely on well-formed sequences: 0xC2 is then
    // followed by a continuation byte, so checking only the upper bound 0x9F is enough.
    const std::string repaired = DesktopCore::repairedUTF8(text);
    std::string clean;
    clean.reserve(repaired.size());
    for (std::size_t index = 0; index < repaired.size(); ++index) {
        const auto byte = static_cast<unsigned char>(repaired[index]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) continue;
        // C1 controls are U+0080–U+009F: 0xC2 followed by 0x80–0x9F.
        if (byte == 0xC2 && index + 1 < repaired.size() && static_cast<unsigned char>(repaired[index + 1]) <= 0x9F) {
            ++index;
            continue;
        }
        clean += repaired[index];
    }
    return clean;
}

std::string networkFailureText(const DesktopCore::HttpError& error)
{
    using DesktopCore::HttpFailure;
    switch (error.failure) {
    case HttpFailure::timedOut: return "Er is een time-out opgetreden voor het verzoek";
    case HttpFailure::noRoute: return "Er kon geen verbinding met de server worden gemaakt";
    case HttpFailure::refused: return "De server weigerde de verbinding";
    case HttpFailure::tls: return "Er kon geen veilige verbinding met de server worden gemaakt";
    case HttpFailure::tooLarge: return "Het antwoord van de server is te groot";
    case HttpFailure::redirect: return "De server verwees naar een ander adres; dat wordt niet gevolgd";
    case HttpFailure::invalidRequest: return "Ongeldig adres.";
    // These kinds have no wording of their own and share the general phrase after the switch.
    case HttpFailure::cancelled:
    case HttpFailure::stopped:
    case HttpFailure::other: break;
    }
    return "De verbinding met de server is mislukt";
}

} // namespace ToolsIntegrations
