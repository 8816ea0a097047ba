// Every localisation key written in the application's sources has a text in Dutch and English:
// a missing key shows on screen as the key itself.

#include "Korvane/Localisation/TranslationLanguage.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Texts = std::set<std::string, std::less<>>;

// The dotted keys of one catalogue with a non-empty text.
void collect(const DesktopCore::JSONValue& value, const std::string& prefix, Texts& keys)
{
    // An object adds its member names to the prefix, so {"CHAT": {"TITLE": "x"}} gives
    // "CHAT.TITLE". The root has an empty prefix and must not put a dot in front.
    if (const auto* object = value.objectValue()) {
        for (const auto& [name, member] : *object) collect(member, prefix.empty() ? name : prefix + "." + name, keys);
        return;
    }
    // An empty text, a number or a list adds no key, so it counts as missing later on.
    if (const auto* text = value.stringValue(); text && !text->empty()) keys.insert(prefix);
}

// Keys present in both languages of a catalogue file pair ("i18n/<language>.json" or a named table,
// whose keys are flat).
Texts bothLanguages(const std::string& nl, const std::string& en)
{
    Texts result;
    // Keyed by file path, so each language's keys stay apart until the comparison at the end.
    std::map<std::string, Texts> byLanguage;
    for (const auto& file : {nl, en}) {
        const auto text = DesktopCore::ResourceFolder::readText(file);
        // EXPECT records the failure but does not leave the function; the return below does, with
        // an empty set, so the value is not read when there is none.
        EXPECT_TRUE(text.has_value()) << file;
        if (!text) return result;
        const auto parsed = DesktopCore::JSONValue::parse(*text);
        EXPECT_TRUE(parsed.has_value()) << file;
        if (!parsed) return result;
        collect(*parsed, "", byLanguage[file]);
    }
    // A text in one language is not enough: a key that Dutch has and English lacks stays out and
    // is reported as missing.
    for (const auto& key : byLanguage[nl])
        if (byLanguage[en].contains(key)) result.insert(key);
    return result;
}

// A line without its trailing comment: "//" outside a string literal.
std::string withoutComment(const std::string& line)
{
    bool inString = false;
    // Each step looks at a pair of characters, hence i + 1; written this way the bound also holds
    // for an empty line, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && inString) ++i;
        else if (line[i] == '"') inString = !inString;
        else if (!inString && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

// Where a key was found: the path relative to the scanned folder and the line, counted from 1, for
// the failure messages.
struct Use {
    std::string file;
    int line = 0;
};

// String literals shaped like keys ("SECTION.NAME"); one ending in "_" or "." is the fixed start
// of keys the code completes at run time.
std::multimap<std::string, Use> keysInSources(const fs::path& root)
{
    // The quotes belong to the pattern, so the whole literal must have the shape; a key inside a
    // longer sentence does not match. The first section is capitals, digits and "_", and at least
    // one dotted part must follow, which may go on in lower case: "SAFETY.ALWAYS_exact" matches,
    // "Qt.Widget" does not. "LOCAL.MCP.SUITES." matches with its final dot, "LOCAL." alone does
    // not.
    static const std::regex literal(R"re("([A-Z][A-Z0-9_]*(?:\.[A-Z0-9_][A-Za-z0-9_]*)+\.?)")re");
    // A key used in several places has an entry for each, next to one another, which lets callers
    // step from key to key.
    std::multimap<std::string, Use> keys;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        // Lives outside the line loop, since a block comment can run over several lines, and
        // starts anew for each file.
        bool inBlockComment = false;
        while (std::getline(in, line)) {
            ++number;
            // Inside a block, lines are skipped until the closing mark; what follows it on the
            // same line is code again and goes through the steps below.
            if (inBlockComment) {
                const auto end = line.find("*/");
                if (end == std::string::npos) continue;
                line = line.substr(end + 2);
                inBlockComment = false;
            }
            // Applies just to a block that stays open at the end of the line. The code in front of
            // it is kept and still scanned.
            if (const auto start = line.find("/*"); start != std::string::npos && line.find("*/", start) == std::string::npos) {
                line = line.substr(0, start);
                inBlockComment = true;
            }
            // Kept in a variable because the iterator below refers to this string while it runs; a
            // temporary would be gone before the loop body.
            const auto code = withoutComment(line);
            // Group 1 is the key without its quotes. The path is stored relative to the root, so
            // messages do not depend on where the sources lie.
            for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
                keys.emplace((*it)[1].str(), Use{fs::relative(entry.path(), root).string(), number});
        }
    }
    return keys;
}

// Error codes of backend replies and the older status keys of file records: compared with what
// arrives, never shown.
const std::set<std::string, std::less<>>& wireCodes()
{
    // Matched whole. Both the check against Dutch and English and the list of Dutch texts in
    // expected() pass these codes over, so a code added here needs no text in either.
    static const std::set<std::string, std::less<>> codes{
        "EXTERNAL_DRIVE.CONNECT_REQUIRED",          "TRANSCRIPTION.FILE_PROCESSED",
        "TRANSCRIPTION.PROCESSED_WITH_ASSEMBLYAI",  "TRANSCRIPTION.TRANSCRIPTION_ONLY_PROCESSED",
        "TRANSCRIPTION.PUBLIC_FILE_NO_PROCESSING", "TRANSCRIPTION.UNSUPPORTED_EXTENSION",
        "TRANSCRIPTION.UNKNOWN_ERROR"};
    return codes;
}

// Whether the texts cover a key from the sources. A complete key must be there itself or through
// its plural form; a fixed start is covered as soon as one text begins with it.
bool known(const std::string& key, const Texts& texts)
{
    if (key.ends_with('_') || key.ends_with('.')) {
        // The set is sorted, so if any key begins with the start, the first one not below it does.
        // "MESSAGE.KIND_" finds "MESSAGE.KIND_FILE"; with just "MESSAGE.KINDS" the search ends
        // past the last key, because "S" sorts before "_".
        const auto next = texts.lower_bound(key);
        return next != texts.end() && next->starts_with(key);
    }
    // A text with plural forms is known by its "other" form.
    return texts.contains(key) || texts.contains(key + ".other");
}

// Loads the texts, scans the sources and reports the keys that neither the texts nor the two lists
// of exceptions cover. The failures are gathered into one message, so a single run shows them all.
TEST(LocalisationKeys, EveryKeyInTheSourcesHasDutchAndEnglishTexts)
{
    // getenv gives null when the variable is not set, and a path cannot be made from null, so the
    // assertion has to come first.
    const char* sources = std::getenv("KORVANE_SOURCES");
    ASSERT_TRUE(sources) << "KORVANE_SOURCES names the source folder";
    const fs::path root = fs::path(sources) / "Korvane";
    ASSERT_TRUE(fs::is_directory(root)) << root;

    // The interface catalogues, and the named tables that the error and sign-in texts come from.
    Texts texts = bothLanguages("i18n/nl.json", "i18n/en.json");
    // Each table goes through bothLanguages on its own, so a key counts only if the same table has
    // it in both languages. The merged set no longer tells which file a key came from.
    for (const char* table : {"Chat", "Login"}) texts.merge(bothLanguages(std::string(table) + "/nl.json", std::string(table) + "/en.json"));
    // With hardly any texts loaded the report below would list nearly every key; this points at
    // the catalogues instead.
    ASSERT_GT(texts.size(), 100u);

    const auto keys = keysInSources(root);
    // A scan that finds nothing would also find nothing missing, and the test would pass without
    // checking a key.
    ASSERT_GT(keys.size(), 100u) << "the scan finds the keys the code uses";
    // Completed with codes that arrive with a command from elsewhere; none is known here.
    const Texts openEnded{"LOCAL_COMMANDS.NOTICE."};
    std::string missing;
    int count = 0;
    // upper_bound jumps past all uses of the same key, so a key used ten times is reported once,
    // with the use the scan met first.
    for (auto it = keys.begin(); it != keys.end(); it = keys.upper_bound(it->first)) {
        // Any of the three is enough. openEnded is compared with the start as written, final dot
        // included, not with keys that begin with it.
        if (known(it->first, texts) || openEnded.contains(it->first) || wireCodes().contains(it->first)) continue;
        ++count;
        missing += "\n  " + it->first + "  (" + it->second.file + ":" + std::to_string(it->second.line) + ")";
    }
    EXPECT_EQ(count, 0) << "keys without a Dutch and English text:" << missing;
}

// The scan itself: keys in code are found, keys in comments are not, prefixes match by their start.
TEST(LocalisationKeys, TheScanReadsCodeNotComments)
{
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("korvane-keys-" + std::to_string(::getpid()));
    // The sample sits one folder down, so the scan has to go into subfolders to find it.
    fs::create_directories(folder / "Area");
    // The stream is a temporary: it is closed at the end of the statement, so the text is on disk
    // before the scan opens the file. The sample holds a key before a comment, keys inside a block
    // of two lines, an address with slashes in a string, a fixed start, and two literals that are
    // not shaped like keys.
    std::ofstream(folder / "Area" / "Sample.cpp") << "auto a = l10n_.text(\"CHAT.TITLE\"); // \"CHAT.IN_COMMENT\"\n"
                                                     "/* \"CHAT.IN_BLOCK\"\n \"CHAT.STILL_BLOCK\" */ auto b = \"https://x.test/\";\n"
                                                     "auto c = key(\"MESSAGE.KIND_\" + kind); auto d = \"lower.case\";\n"
                                                     "auto e = exact ? \"SAFETY.ALWAYS_exact\" : \"Qt.Widget\";\n";
    // The right shape in the wrong kind of file: the scan takes .cpp and .h alone.
    std::ofstream(folder / "Area" / "Notes.txt") << "\"CHAT.NOT_CODE\"\n";
    const auto keys = keysInSources(folder);
    std::set<std::string> found;
    for (const auto& [key, use] : keys) found.insert(key);
    // Compared as a whole set, so a key too many fails just as one too few does.
    EXPECT_EQ(found, (std::set<std::string>{"CHAT.TITLE", "MESSAGE.KIND_", "SAFETY.ALWAYS_exact"}));
    EXPECT_TRUE(known("MESSAGE.KIND_", Texts{"MESSAGE.KIND_FILE"}));
    // The underscore is part of the start, so "MESSAGE.KINDS" does not count as a key built from
    // it.
    EXPECT_FALSE(known("MESSAGE.KIND_", Texts{"MESSAGE.KINDS"}));
    EXPECT_FALSE(known("CHAT.TITLE", Texts{"CHAT.TITLES"}));
    EXPECT_TRUE(known("CHAT.FILES", Texts{"CHAT.FILES.one", "CHAT.FILES.other"}));
    // "one" alone is not enough: the lookup goes by the "other" form.
    EXPECT_FALSE(known("CHAT.FILES", Texts{"CHAT.FILES.one"}));
    // The checks above are EXPECTs, which let the test go on, so the folder is removed even after
    // a failed one.
    fs::remove_all(folder);
}


// Keys the code completes at run time from a fixed start; every catalogue key under one counts as used.
// Each start is written in the sources as the literal below; a new one must be listed here.
const std::map<std::string, const char*, std::less<>>& builtKeyStarts()
{
    // The second text is for the reader alone; the checks use just the start. A start reaches as
    // far as it is written: "LOCAL." counts every catalogue key below it as used, so a text under
    // it that nothing shows any more will not be reported. Starts may lie within one another, as
    // "ADMIN.AI_POLICY." and "ADMIN.AI_POLICY.SEVERITY_" do, and each is looked up in the sources
    // by itself.
    static const std::map<std::string, const char*, std::less<>> starts{
        {"SHARED.WORKFLOW.NATIVE.TYPE_", "+ the configuration field's type, upper-cased"},
        {"DESKTOP_PLAN_GOAL.STATUS.", "+ a billing entry's state as stored (\"paused\")"},
        {"LOCAL.DOCUMENT_PROGRESS.", "+ a local document's reading stage, upper-cased, and \"_PAGE\" with page numbers"},
        {"ADMIN.CODEREN.", "+ a coding API benefit's name and the edition's management suffix"},
        {"BEWERK_OMGEVING.TENANT.DYNAMIC_LABELS.SCHOOL.", "+ an alert audience, upper-cased"},
        {"DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_PLACEHOLDER_", "+ the edition, upper-cased"},
        {"FEATURES.TRANSCRIPTIE.STATUS_", "+ a transcript's status, upper-cased"},
        {"SETTINGS.TOOLS.EXPLANATIONS.", "+ the edition and the tool"},
        {"ADMIN.CODEREN.BULK_STATUS_", "+ the bulk key result's status, upper-cased"},
        {"BRANDING.LOGO_ORIGIN_", "+ a logo candidate's origin, upper-cased"},
        {"BRANDING.LOGO_TREATMENT_", "+ a logo candidate's treatment, upper-cased"},
        {"BRANDING.LOGO_WARNING_", "+ a logo candidate's warning, upper-cased"},
        {"BRANDING.LOGO_USE_", "+ a logo slot choice, upper-cased"},
        {"EDUV.STATUS.", "+ an Edu-V run's status"},
        {"EDUV.PHASE.", "+ an Edu-V run's phase"},
        {"SOMTODAY.STATUS.", "+ a Somtoday run's status or a figure's outcome, upper-cased"},
        {"SOMTODAY.PHASES.", "+ a Somtoday run's phase, upper-cased"},
        {"SOMTODAY.ISSUES.KIND.", "+ a synchronisation issue's kind, upper-cased, + \".TITLE\" or \".EXPLAIN\""},
        {"SOMTODAY.ENTITIES.", "+ the synchronised entity's label"},
        {"DIALOGS.CHATBOT_FORM.TOOL_GROUP_", "+ the assistant tool group's name, upper-cased"},
        {"AGENT_PROGRESS.TOOL_NAMES.", "+ the agent tool's name"},
        {"ASSISTANTS.OWNERSHIP.", "+ an ownership the backend offers, upper-cased"},
        {"UPLOADS.COLUMN_NAMES.", "+ the import column's key"},
        {"INVOICE.", "+ the refusal key invoice processing's backend sends as its message"},
        {"INVOICE.WORK_STATE_", "+ the work item's processing state"},
        {"INVOICE.WORK_DELIVERY_", "+ the work item's delivery state"},
        {"NATIVE_BILLING.CRM_ISSUES.", "+ the CRM issue code, upper-cased with \"_\" for \"-\""},
        {"API_PREPAYMENT.SUBSCRIPTION_KIND.", "+ the CRM contract kind, upper-cased"},
        {"AI_USAGE.", "+ a metric, a unit or a price field's suffix (the usage screen and its price editor)"},
        {"SHARED.BILLING.INVOICE_STATES.", "+ a bookkeeping invoice's state, upper-cased (the invoice administration)"},
        {"API_PREPAYMENT.CUSTOM_FIELDS.", "+ a prepayment subscription field's key"},
        {"API_PREPAYMENT.BOARD_OFFICE.", "+ the board office's status code"},
        {"API_PREPAYMENT.REASONS.", "+ the backend's reason code, upper-cased with \"_\" for \"-\""},
        {"API_PREPAYMENT.STATES.", "+ a prepayment invoice's state, upper-cased"},
        {"ADMIN.PII.ACTIE.", "+ the personal-data action, upper-cased"},
        {"BEWERK_OMGEVING.DATA_RETENTIE.RETENTION_PERIODS.", "+ a retention period's label suffix"},
        {"BEWERK_PERMISSIE.TENANT.COLLECTIONS.", "+ a retention rule's collection, upper-cased"},
        {"NATIVE_SETUP.", "+ a provisioning step's title suffix"},
        {"ADMIN.PII.ACTIE_UITLEG.", "+ the personal-data action, upper-cased"},
        {"ADMIN.PII.CATEGORIE.", "+ the personal-data category, upper-cased"},
        {"ADMIN.PII.CATEGORIE_UITLEG.", "+ the personal-data category, upper-cased"},
        {"PERMISSIES_OVERZICHT.ROL.", "+ the role id an inspection setting lists"},
        {"DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_", "+ the employee prompt's kind"},
        {"DESKTOP_COMMAND_PALETTE.ACTION.", "+ the palette action's name"},
        {"DESKTOP_COMMAND_SAFETY.CHIP.AUTO_", "+ the automatic mode"},
        {"DESKTOP_COMMAND_SAFETY.MODE.", "+ the mode + .TITLE / .DESCRIPTION"},
        {"SETTINGS.EXTERNAL_DRIVE.TYPES.", "+ the drive link kind's suffix"},
        {"SETTINGS.FILE_PROCESSING_NOTIFICATIONS_", "+ the stored file-notification choice, upper-cased"},
        {"FILE_PROCESSING.PHASE_", "+ the stored processing phase, upper-cased"},
        {"DESKTOP_COMMAND_SAFETY.RULE_KIND.", "+ the rule's kind"},
        {"DESKTOP_COMPOSER.REASONING_", "+ the reasoning level"},
        {"DESKTOP_GITHUB.ERROR.", "+ the GitHub failure's code"},
        {"DESKTOP_PREMIUM.CHAIN.", "+ the diagnostics stage's name"},
        {"DESKTOP_PREMIUM.CONNECTION.", "+ the word a diagnostics stage ended with"},
        {"DESKTOP_PROJECTS.RUNS.STATUS.", "+ the run's state"},
        {"PROJECTS.RHYTHM.DAYS_", "+ the rhythm in days (0, 1, 7, 14, 30)"},
        {"LESSONS.WORKSHEET.", "+ the key a failed worksheet read names (the backend's own message)"},
        {"LOCAL.", "+ the error code a desktop run ends with"},
        {"LOCAL.MCP.SUITES.", "+ the local preset's id upper-cased, then .DESCRIPTION, .SETUP or .FIELDS.<field>.LABEL / .HELP"},
        {"LOCAL_COMMANDS.NOTICE.", "+ the notice code that arrives with a command"},
        {"LOCAL_COMMANDS.STATUS.", "+ the command's status"},
        {"MESSAGE.SOURCE_USAGE.EXPLAIN_", "+ the source kind the backend reports"},
        {"MESSAGE.SOURCE_USAGE.KIND_", "+ the source kind the backend reports"},
        {"MESSAGE.SOURCE_USAGE.REASON_", "+ the reason the backend reports"},
        {"SETTINGS.TOOLS.NAMES.", "+ the tool's name"},
        {"SETTINGS.TOOLS_DIALOG.", "+ the tools sheet's topic + _TITLE / _TEXT"},
        {"TOOLS.PROVIDERS.", "+ the tool family's name"},
        {"MICROSOFT_WRITE.", "+ the tools catalogue's Microsoft write action"},
        {"NATIVE_POLICY_TOOL.", "+ the tools catalogue's tool"},
        {"TOOLS.MCP_CONNECTORS.", "+ the tools catalogue's connector type in capitals"},
        {"DEFAULT_POPUP_TEXTS.", "+ the pop-up audience, upper-cased"},
        {"ADMIN.WAARSCHUWINGEN.", "+ the pop-up audience, upper-cased, + _TITLE / _DESCRIPTION"},
        {"ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS.", "+ the provider card's id + .TITLE / .DESCRIPTION"},
        {"DASHBOARD.ONBOARDING.OPTIONS.", "+ the answer option's label suffix"},
        {"SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_EXAMPLE_", "+ the example's number, 1 to 3"},
        {"KENNISBANK.VIEWS.", "+ the knowledge view's raw value without its section prefix, upper-cased"},
        {"ADMIN.NIEUWS.DIALOG.", "+ the news text field's label suffix"},
        {"GROUP_CHAT.ACTIVITY_", "+ the group chat's activity, unchanged"},
        {"GROUP_CHAT.STEPS_", "+ the group chat's activity, unchanged"},
        {"GROUP_CHAT.HELP_", "+ the AI help kind, unchanged"},
        {"ADMIN.AI_ALERTS.AUDIT_ACTION.", "+ the audit entry's action, as the server records it"},
        {"ADMIN.AI_ALERTS.PHASE.", "+ the phase the alert was raised in, upper-cased"},
        {"ADMIN.AI_ALERTS.STATUS.", "+ the alert's status"},
        {"ADMIN.AI_POLICY.SEVERITY_", "+ LOW, MEDIUM, HIGH or URGENT for an alert's severity"},
        {"ADMIN.AI_POLICY.", "+ SEVERITY_ and the alert severity"},
        {"ADMIN.GLOBAL_SEARCH.TYPES.", "+ the directory hit's type"},
        {"DOCUMENTATIE.PERSONAL.SOURCE.", "+ a personal note's source as stored (manual, chat, voice)"},
        {"DOCUMENTATIE.TABS.", "+ a video's category, upper-cased"},
        {"TAKEN.GROUPS.", "+ the deadline section's name"},
        {"TAKEN.TASK.PRIORITY_", "+ the task's priority, upper-cased"},
        {"SYSTEM_LOGBOOK.", "+ the logbook's outcome option (all, success, failure), upper-cased"},
        {"ADMIN.FEATURES.FEATURES.", "+ the feature's label + .LABEL / .DESCRIPTION"},
        {"ADMIN.FEATURES.SOURCES.", "+ the level a feature's outcome comes from, upper-cased"},
        {"BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.DAGEN.", "+ the weekday of the access hours, upper-cased"},
        {"DESKTOP_COMMAND_SAFETY.ADMIN.", "+ a desktop capability row's suffix (+ _DESCRIPTION)"},
        {"FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.", "+ the recording context's name, + _DESC for its description"},
    };
    return starts;
}

// Keys in the catalogues that no source names as a literal, each with where it comes from (the
// backend sending a key as it is belongs here too).
const std::map<std::string, const char*, std::less<>>& keysUsedElsewhere()
{
    // Matched whole, unlike the starts above. An entry takes effect only if the Dutch catalogue
    // has the key; from then on each tested language must have a text for it too. Some keys here
    // do not have the dotted shape, such as "%lld min", so the scan cannot pick them up even where
    // the code writes them.
    static const std::map<std::string, const char*, std::less<>> keys{
        {"ADMIN.AI_ALERTS.INVALID_STATUS", "a refusal the AI alert callables send as their message"},
        {"ADMIN.AI_ALERTS.NOT_FOUND", "a refusal the AI alert callables send as their message"},
        {"ADMIN.AI_ALERTS.STALE", "a refusal the AI alert callables send as their message"},
        {"ADMIN.AI_ALERTS.TOO_MANY", "a refusal the AI alert callables send as their message"},
        {"CHAT.STOP_RECORDING", "the microphone's stop label once dictation records; ComposerTexts requires it"},
        {"CSV · ≤ 2 MiB · ≤ 1000", "the import screen's limits line, whose text is its own key (NativeImportView)"},
        {"%lld / %lld",
         "the group chat's character counter and the inspected progress counts, keyed by their number format"},
        {"%lld min", "the AI policy editor's session lengths, keyed by their number format"},
        {"%lld%%", "the recorder's level as a percent, keyed by its number format"},
        {"SHARED.WORKFLOW.PRESET_CHECKED_RESEARCH", "a workflow preset's title or description (WorkflowPresets.json)"},
        {"SHARED.WORKFLOW.PRESET_CHECKED_RESEARCH_DESC",
         "a workflow preset's title or description (WorkflowPresets.json)"},
        {"SHARED.WORKFLOW.PRESET_LESSON_PLAN", "a workflow preset's title or description (WorkflowPresets.json)"},
        {"SHARED.WORKFLOW.PRESET_LESSON_PLAN_DESC", "a workflow preset's title or description (WorkflowPresets.json)"},
        {"BEWERK_OMGEVING.FIELDS.AANTAL_BEELDEN", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.AANTAL_BEELDEN_HARD",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.AANTAL_CHATBERICHTEN",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.AANTAL_CHATBERICHTEN_HARD",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.AANTAL_LICENTIES",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.ACCEPTATIE", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.HARDE_LIMIET", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.IDENTITY_BROKER",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.KLANT", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.MODELLEN", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.OPENAI", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.OPENAI_PROJECT", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PAKKET", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PAKKET_BASIS", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PAKKET_COMPLEET",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PROVIDER_EMAIL", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PROVIDER_GOOGLE",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.PROVIDER_MICROSOFT",
         "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.TENANT", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.TENANT_ID", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FIELDS.TITEL", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FORMS.API_KEYS", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FORMS.DATA_RETENTION", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FORMS.LIMITS", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FORMS.SUBSCRIPTION", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"BEWERK_OMGEVING.FORMS.TENANT", "a form title or field label of the tenant forms (TenantForms.json)"},
        {"FORMS.FIELDS.ABBREVIATION", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.BRIN", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.CITY", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.DEPARTMENTS", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.EMAIL", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.NAME", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.ORDER", "a field label of the console's record forms (AdminForms.json)"},
        {"FORMS.FIELDS.WEBSITE", "a field label of the console's record forms (AdminForms.json)"},
        {"GROUP_CHAT.ERRORS.AI_BUSY", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.AI_NOT_ALLOWED", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.AI_REQUEST", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.AI_USED", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.ARCHIVED", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.GROUPS", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.NAME", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.NOT_A_MANAGER", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.NOT_A_MEMBER", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.NOT_FOUND", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.PIN_LIMIT", "a refusal the group chat callable sends as its message"},
        {"GROUP_CHAT.ERRORS.TEXT_LENGTH", "a refusal the group chat callable sends as its message"},
    };
    return keys;
}

// "{{name}}" placeholders of a text, by name.
std::set<std::string> placeholders(const std::string& text)
{
    // Blanks next to the braces are allowed, so "{{ b }}" and "{{b}}" are the same name. A name
    // with a blank inside, or single braces, is ordinary text.
    static const std::regex placeholder(R"(\{\{\s*([A-Za-z0-9_]+)\s*\}\})");
    // A set, so order and repeats do not count: a translation may move a value or name it twice,
    // as long as the same names occur.
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) names.insert((*it)[1].str());
    return names;
}

using Catalogue = std::map<std::string, std::string, std::less<>>;

// Whether a member holds a counted text's forms by plural category ("one", "few", "other", ...).
bool pluralForms(const DesktopCore::JSONValue& value)
{
    static const std::set<std::string, std::less<>> categories{"zero", "one", "two", "few", "many", "other"};
    const auto* object = value.objectValue();
    // An empty object has to be turned away here, since the loop below would find nothing wrong
    // with it and call it plural.
    if (!object || object->empty()) return false;
    // One other name, or one member that is not a string, makes it an ordinary section: "one" with
    // "other" is a counted text, "other" with "title" is not.
    for (const auto& [name, member] : *object)
        if (!categories.contains(name) || !member.stringValue()) return false;
    return true;
}

// Every dotted key of a catalogue with its text (empty when the member is not a string). A counted
// text stands for its key with its "other" form, which every language has and which names every value.
void flatten(const DesktopCore::JSONValue& value, const std::string& prefix, Catalogue& catalogue)
{
    // Comes before the object branch, because a counted text is an object too and would otherwise
    // fall apart into "CHAT.FILES.one" and "CHAT.FILES.other". Kept as one key, languages with
    // different plural categories can be compared.
    if (pluralForms(value)) {
        // The string can be read without a check because pluralForms has found every member to be
        // one. Without an "other" form the text is empty, which the comparison counts as missing.
        const auto* other = value.objectValue()->find("other");
        catalogue[prefix] = other ? *other->stringValue() : std::string();
        return;
    }
    // Builds the dotted keys as collect does, but hands on the texts as well.
    if (const auto* object = value.objectValue()) {
        for (const auto& [name, member] : *object) flatten(member, prefix.empty() ? name : prefix + "." + name, catalogue);
        return;
    }
    // Unlike collect, this keeps a key without a usable text. An empty text is reported as missing
    // if the code uses the key, and the key as unused if it does not.
    const auto* text = value.stringValue();
    catalogue[prefix] = text ? *text : std::string();
}

// The catalogue as a flat list, or nothing when the file cannot be read or parsed. It records no
// test failure itself, unlike bothLanguages; the caller decides what a missing file means.
std::optional<Catalogue> readCatalogue(const std::string& file)
{
    const auto text = DesktopCore::ResourceFolder::readText(file);
    if (!text) return std::nullopt;
    const auto parsed = DesktopCore::JSONValue::parse(*text);
    if (!parsed) return std::nullopt;
    Catalogue catalogue;
    flatten(*parsed, "", catalogue);
    return catalogue;
}

// Whether a catalogue key can come from a start the code completes. "BRANDING.LOGO_USE_PRINT" can,
// "BRANDING.LOGO_USE" cannot, as it lacks the final "_".
bool underBuiltStart(std::string_view key)
{
    // Walks all starts because they can lie within one another: for "LOCAL.Z" the nearest start in
    // sorted order is "LOCAL.MCP.SUITES.", while the one that fits is "LOCAL.".
    for (const auto& [start, how] : builtKeyStarts())
        if (key.starts_with(start)) return true;
    return false;
}

// An empty path when the variable is not set. The tests check it with is_directory before they
// scan, and an empty path fails that check.
fs::path sourceRoot()
{
    const char* sources = std::getenv("KORVANE_SOURCES");
    return sources ? fs::path(sources) / "Korvane" : fs::path();
}

// The keys the sources name, once for all languages.
const std::multimap<std::string, Use>& sourceKeys()
{
    // The scan runs at the first call and its result is kept, so the folder must have been checked
    // by then: the directory iterator throws on a path that does not exist.
    static const auto keys = keysInSources(sourceRoot());
    return keys;
}

// What the twenty catalogues must hold: the Dutch texts the code uses, by key.
struct Expected {
    Catalogue used;        // key -> Dutch text
    std::string problems;  // source keys without any Dutch text
};

// Puts together what the code uses from two sides: the complete keys found in the sources, and the
// Dutch keys that a start or the list of keys used elsewhere accounts for. Sign-in and error texts
// stay outside it. Nothing here fails a test; what is wrong goes into problems for the caller to
// assert on.
const Expected& expected()
{
    // The lambda runs once, and the tests of all languages share its result.
    static const Expected result = [] {
        Expected e;
        const auto nl = readCatalogue("i18n/nl.json");
        if (!nl) {
            // Problems is filled and used stays empty, so the caller stops at its check on
            // problems and does not report every catalogue key as unused.
            e.problems = "i18n/nl.json unreadable";
            return e;
        }
        // The named tables hold the sign-in and error texts; their keys are not the catalogues' business.
        Texts tables;
        // A table that cannot be read is passed over here; keys found nowhere else then turn up
        // among the problems.
        for (const char* table : {"Chat", "Login"})
            if (const auto named = readCatalogue(std::string(table) + "/nl.json"))
                for (const auto& [key, text] : *named) tables.insert(key);
        // Goes by use and not by key, so a key without a Dutch text is listed at each place that
        // names it.
        for (const auto& [key, use] : sourceKeys()) {
            // A start is not a key and has no text of its own. The second pass below takes in the
            // keys that begin with it.
            if (key.ends_with('.') || key.ends_with('_')) continue;
            // The Dutch catalogue comes first: a key found there is expected of every tested
            // language, even if a named table has it too. Only a key it lacks is held against the
            // tables, the starts and the wire codes.
            if (const auto found = nl->find(key); found != nl->end()) e.used.insert(*found);
            else if (!tables.contains(key) && !underBuiltStart(key) && !wireCodes().contains(key))
                e.problems += "\n  " + key + "  (" + use.file + ":" + std::to_string(use.line) + ")";
        }
        // Starts from the catalogue this time, to take in keys that no literal names in full. A
        // key the first pass already added stays as it is.
        for (const auto& [key, text] : *nl)
            if (underBuiltStart(key) || keysUsedElsewhere().contains(key)) e.used.insert({key, text});
        return e;
    }();
    return result;
}

// The parameter is a language code. The class holds no state of its own; what the languages share
// comes from expected().
class CatalogueTexts : public ::testing::TestWithParam<std::string_view> {};

// A missing text shows the Dutch one (or the key) to a reader of another language; a placeholder
// the translation drops or renames leaves "{{name}}" on screen or loses the value.
TEST_P(CatalogueTexts, HoldEveryKeyTheCodeUsesAndNoOther)
{
    // Has to come before expected(), which scans this folder.
    ASSERT_TRUE(fs::is_directory(sourceRoot())) << "KORVANE_SOURCES names the source folder";
    const Expected& want = expected();
    ASSERT_TRUE(want.problems.empty()) << "keys the code uses without a Dutch text:" << want.problems;
    // If few keys were found, nearly the whole catalogue would be reported as unused; this points
    // at the scan instead.
    ASSERT_GT(want.used.size(), 500u) << "the scan finds the keys the code uses";

    const std::string code(GetParam());
    const auto catalogue = readCatalogue("i18n/" + code + ".json");
    // The catalogue is read through the optional from here on, so the test must stop when there is
    // none.
    ASSERT_TRUE(catalogue.has_value()) << "i18n/" << code << ".json is missing or not JSON";

    std::string missing;
    std::string mismatched;
    int missingCount = 0;
    for (const auto& [key, dutch] : want.used) {
        const auto found = catalogue->find(key);
        // A text of just blanks, tabs or line breaks counts as missing, the same as no entry at
        // all. The check for the end comes first because the iterator may not be read there.
        if (found == catalogue->end() || found->second.find_first_not_of(" \t\n") == std::string::npos) {
            ++missingCount;
            missing += "\n  " + key;
            continue;
        }
        // From here on "ours" is the language under test and "theirs" is Dutch. Unequal sets catch
        // a name that was dropped and one that was added or renamed: "{{naam}}" turned into
        // "{{name}}" is a mismatch.
        const auto ours = placeholders(found->second);
        const auto theirs = placeholders(dutch);
        if (ours != theirs) {
            mismatched += "\n  " + key + ":";
            for (const auto& name : theirs) mismatched += " {{" + name + "}}";
            mismatched += " in Dutch, but \"" + found->second + "\"";
        }
    }
    // The other direction: keys the catalogue has and the code does not use. Both sides were
    // flattened in the same way, so extra plural forms in a language do not show up here.
    std::string unused;
    for (const auto& [key, text] : *catalogue)
        if (!want.used.contains(key)) unused += "\n  " + key;

    // Three EXPECTs rather than ASSERTs, so one run reports missing, mismatched and unused keys
    // together.
    EXPECT_EQ(missingCount, 0) << code << ": " << missingCount << " of " << want.used.size()
                               << " keys the code uses have no text:" << missing;
    EXPECT_TRUE(mismatched.empty()) << code << ": placeholders differ from Dutch:" << mismatched;
    EXPECT_TRUE(unused.empty()) << code << ": keys no code uses (remove them, or list where they come from):" << unused;
}

// One code for each supported language, so a language added to that list gets its own test and
// needs a catalogue at once.
std::vector<std::string_view> languageCodes()
{
    std::vector<std::string_view> codes;
    for (const auto& language : Korvane::TranslationLanguage::supported) codes.push_back(language.code);
    return codes;
}

// The code becomes the last part of the test's name, which lets one language be run alone.
// GoogleTest accepts just letters, digits and underscores there, so a code with a hyphen would
// have to be rewritten here.
INSTANTIATE_TEST_SUITE_P(Languages, CatalogueTexts, ::testing::ValuesIn(languageCodes()),
                         [](const auto& info) { return std::string(info.param); });

// The list of key starts follows the code: each is still written there, and every start the scan
// finds is listed (otherwise the keys built from it would count as unused).
TEST(CatalogueTexts, KeyStartsMatchTheSources)
{
    const fs::path root = sourceRoot();
    ASSERT_TRUE(fs::is_directory(root)) << "KORVANE_SOURCES names the source folder";
    // All source text in one string, so each start takes a single search, whichever file holds it.
    std::string sources;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        sources.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The quotes are searched for too, so "LOCAL." is not found inside "LOCAL.MCP.SUITES.". The
    // start must stand in the code as a literal of its own, with the rest added to it.
    for (const auto& [start, how] : builtKeyStarts())
        EXPECT_NE(sources.find('"' + start + '"'), std::string::npos) << start << " is no longer in the sources";
    // The way back, from the sources to the list. The scan needs a dotted part after the first
    // section, so starts of one section, such as "INVOICE.", do not come by here; the search above
    // does cover them.
    for (const auto& [key, use] : sourceKeys()) {
        if (!key.ends_with('.') && !key.ends_with('_')) continue;
        EXPECT_TRUE(builtKeyStarts().contains(key)) << key << " (" << use.file << ":" << use.line
                                                    << ") builds keys at run time: list it";
    }
}

// The comparison itself, on a small fixture.
TEST(CatalogueTexts, PlaceholdersAreComparedByName)
{
    // A repeat and the blanks inside the braces leave just the two names.
    EXPECT_EQ(placeholders("{{a}} en {{ b }} en {{a}}"), (std::set<std::string>{"a", "b"}));
    // Single braces, empty braces and a name of two words are all left as plain text.
    EXPECT_EQ(placeholders("{single} {{}} {{two words}}"), std::set<std::string>{});
    EXPECT_TRUE(underBuiltStart("BRANDING.LOGO_USE_PRINT"));
    EXPECT_FALSE(underBuiltStart("BRANDING.LOGO_USE"));
}

} // namespace
