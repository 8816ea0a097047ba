// The tables and rules that turn tool names into the progress panel's step titles.

#include "Korvane/Inspector/ProgressTitles.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

namespace Korvane::ProgressTitles {

namespace {

// Turns a raw tool label into a title, where the first rule that fits wins: a local tool by exact
// name, a connector by a part of the name, a tool server by its mcp segment, a server-side tool by
// exact name, and last the label itself. Most texts are asked of the catalogue passed in, with a
// Dutch phrase when it has none. Because the rules overlap, their order decides the result, and a
// new one has to be placed with care. Several names may share a key, as git_status and git_diff do
// here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> toolNameKeys{{
    {"write_todos", "UPDATE_TASKS"},
    {"read_file", "READ_FILE"},
    {"write_file", "WRITE_FILE"},
    {"edit_file", "EDIT_FILE"},
    {"run_local_command", "RUN_COMMAND"},
    {"start_local_server", "START_SERVER"},
    {"check_local_server", "CHECK_SERVER"},
    {"stop_local_server", "STOP_SERVER"},
    {"open_in_browser", "OPEN_BROWSER"},
    {"serve_folder", "SERVE_FOLDER"},
    {"git_status", "GIT_STATUS"},
    {"git_diff", "GIT_STATUS"},
    {"git_init", "GIT_INIT"},
    {"git_commit", "GIT_COMMIT"},
    {"git_branch", "GIT_BRANCH"},
    {"git_set_remote", "GIT_REMOTE"},
    {"git_clone", "GIT_CLONE"},
    {"git_pull", "GIT_PULL"},
    {"git_push", "GIT_PUSH"},
    {"github_create_repository", "GITHUB_CREATE_REPOSITORY"},
}};

// These titles are fixed and bypass the catalogue, so they stay the same in each language.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> serverToolTitles{{
    {"generate_images", "Afbeeldingen genereren"},
    {"internet_search", "Internet zoeken"},
    {"search_images", "Afbeeldingen zoeken"},
    {"get_weather", "Weer ophalen"},
    {"detect_ai", "AI detecteren"},
    {"wikipedia_search", "Wikipedia zoeken"},
    {"google_routes", "Google Routes"},
    {"google_places", "Google Places"},
    {"wolfram_alpha", "Wolfram Alpha"},
    {"generate_quiz", "Quiz genereren"},
    {"search_documents", "Documenten doorzoeken"},
    {"personal_knowledge", "Persoonlijke kennisbank"},
    {"tasks", "Taken"},
    {"summarize_conversation", "Gesprek samenvatten"},
    {"export_to_document", "Documenten exporteren"},
    {"code_execution", "Code uitvoeren"},
    {"web_search", "Web zoeken"},
    {"code_interpreter", "Code uitvoeren"},
    {"google_search", "Google zoeken"},
    {"google_code_execution", "Code uitvoeren"},
    {"google_url_context", "URL ophalen"},
    {"google_maps", "Google Maps"},
    {"google_native", "Google"},
}};

std::optional<std::string> catalogued(const Catalog& catalog, std::string_view key)
{
    // Calling an empty std::function throws, so a missing catalogue is treated as one without
    // texts.
    return catalog ? catalog(key) : std::nullopt;
}

// Makes a name readable: "my_cool--server" becomes "my cool server" and then "My Cool Server".
// Only first letters change, so "GitHub" keeps its inner capital.
std::string prettified(const QString& candidate)
{
    QString text = candidate;
    // White space other than line breaks is trimmed at both ends.
    while (!text.isEmpty() && text.front().isSpace() && text.front() != u'\n' && text.front() != u'\r') text.remove(0, 1);
    while (!text.isEmpty() && text.back().isSpace() && text.back() != u'\n' && text.back() != u'\r') text.chop(1);
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    text.replace(separators, QStringLiteral(" "));
    // Skipping empty parts guarantees each piece has a first character for the line below. A name
    // made only of separators ends as an empty string.
    QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    for (auto& piece : pieces) piece[0] = piece[0].toUpper();
    return pieces.join(u' ').toStdString();
}

} // namespace

std::optional<std::string> integrationServerName(std::string_view label)
{
    const QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    // Tried in order, the first match deciding. "notion:search" gives "notion" by the text before
    // the colon, "github__create_issue" gives "github" by the double underscore, and
    // "mcp.linear.search", having neither, gives "linear" by the segment after mcp.
    static const std::array<QRegularExpression, 3> patterns{
        QRegularExpression(QStringLiteral("^([^:]+):")),
        QRegularExpression(QStringLiteral("^(.+?)__")),
        QRegularExpression(QStringLiteral("(?:^|[:_.-])mcp(?:__|[:.-])([^_:.-]+)"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    std::optional<QString> candidate;
    for (const auto& pattern : patterns) {
        if (!pattern.isValid()) continue;
        if (const auto match = pattern.match(text); match.hasMatch()) {
            candidate = match.captured(1);
            break;
        }
    }
    if (!candidate) return std::nullopt;
    // Words like these, singular or plural, say nothing about which server it is. For "mcp:search"
    // the candidate is "mcp", so the result is none and stepTitle shows the integration phrase
    // without a name in front.
    static const QRegularExpression generic(QStringLiteral("^(mcp|tool|server|call|list|resource)s?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (generic.match(*candidate).hasMatch()) return std::nullopt;
    return prettified(*candidate);
}

std::string stepTitle(std::string_view label, const Catalog& catalog)
{
    const QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    const std::string lower = text.toLower().toStdString();
    for (const auto& [name, key] : toolNameKeys) {
        if (lower == name) {
            if (auto title = catalogued(catalog, key)) return *title;
            // The name was found but the catalogue has no text for it. The later rules still get
            // their turn, and "read_file", which fits none of them, ends up shown as written.
            break;
        }
    }
    const auto contains = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    const auto orFallback = [&](std::string_view key, std::string fallback) {
        return catalogued(catalog, key).value_or(std::move(fallback));
    };
    // Worked out once, ahead of the rules, because several of them put it after a service's name.
    const std::string integration = orFallback("INTEGRATION", "Externe koppeling raadplegen");
    // The connector rules stand before the mcp rule, so "mcp__gmail__send" gets the e-mail title
    // and not a tool server's.
    if (contains("gmail") || contains("google_mail")) return orFallback("GMAIL", "E-mails raadplegen");
    if (contains("google_calendar") || contains("googlecalendar"))
        return orFallback("GOOGLE_CALENDAR", "Agenda raadplegen");
    if (contains("google_drive") || contains("googledrive")) return orFallback("GOOGLE_DRIVE", "Bestanden raadplegen");
    if (contains("moneybird")) return orFallback("MONEYBIRD", "Moneybird raadplegen");
    // Three steps: the text for local files, else the catalogue's text for Google Drive, else the
    // Dutch phrase.
    if (contains("local_file"))
        return catalogued(catalog, "LOCAL_FILES").value_or(orFallback("GOOGLE_DRIVE", "Lokale bestanden raadplegen"));
    if (contains("nextcloud")) return "Nextcloud: " + integration;
    if (contains("microsoft-365") || contains("microsoft_365") || contains("ms-365")) return "Microsoft 365: " + integration;
    if (contains("puppeteer")) return "Puppeteer: " + integration;
    // Here mcp must be a segment of its own, bounded by a separator or an end of the label:
    // "mcp_search" fits, "mcpherson" does not. The lowered text is matched, so the pattern needs
    // no case option.
    static const QRegularExpression mcp(QStringLiteral("(^|[:_.-])mcp($|[:_.-])"));
    if (mcp.match(QString::fromStdString(lower)).hasMatch()) {
        // Gets the label as written, not the lowered copy, so that the server's own capitals
        // survive: "GitHub:mcp_search" is titled "GitHub: " and the integration phrase.
        const auto server = integrationServerName(label);
        return server ? *server + ": " + integration : integration;
    }
    // Compared with the label as written, so case counts here, unlike in the local table: "tasks"
    // becomes "Taken", while "Tasks" is returned unchanged.
    for (const auto& [name, title] : serverToolTitles)
        if (label == name) return std::string(title);
    return std::string(label);
}

// Only a running step depends on `live`: it counts as working during the run and as incomplete
// once the run is over. Completed and failed steps read the same either way.
std::string statusKey(DesktopAgent::AgentTimelineStep::Status status, bool live)
{
    using Status = DesktopAgent::AgentTimelineStep::Status;
    switch (status) {
    case Status::completed:
        return "AGENT_PROGRESS.STATUS.COMPLETED";
    case Status::error:
        return "AGENT_PROGRESS.STATUS.ERROR";
    case Status::running:
        break;
    }
    return live ? "AGENT_PROGRESS.STATUS.RUNNING" : "AGENT_PROGRESS.STATUS.INCOMPLETE";
}

} // namespace Korvane::ProgressTitles
