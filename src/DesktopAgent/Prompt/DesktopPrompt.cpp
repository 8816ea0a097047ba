// The texts of a local run's system prompts and how they are put together.

#include "DesktopAgent/Prompt/DesktopPrompt.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace DesktopAgent::DesktopPrompt {

namespace {

// The blocks that systemPrompt() appends start with their own blank line, because it puts no
// separator between them. Keep the leading line breaks when editing one.
constexpr std::string_view progressNotesBlock =
    "\n\n<progress_updates>\nThe user watches the chat while you work and does not read code. Before each group of "
    "tool calls, write one short sentence in the user's language about what you do now and why (\"Ik bekijk eerst "
    "het sjabloon om de huisstijl te volgen.\"); it stays in the chat as a progress note. Never paste code, commands "
    "or file contents in these notes. End with a short summary for the user: what you made or changed, each file as "
    "a Markdown link to its workspace path ([Presentatie.pptx](/Presentatie.pptx)), and anything they should check "
    "or decide. Do not repeat the progress notes in the summary.\n</progress_updates>";

// Shared by both prompts: systemPrompt() appends it as it stands, compactSystemPrompt() trims the
// leading line breaks and adds its own separator.
constexpr std::string_view planBlock =
    "\n\n<plan_mode>\nYou are in plan mode. The user wants to agree on a plan before anything is changed. Only "
    "read-only tools are available: you can inspect files, search and read, but you cannot write or edit files, run "
    "commands, create documents, move items to the trash or change anything in connected services. Do not claim that "
    "you changed anything. If the request is ambiguous or important information is missing, ask a few short "
    "clarifying questions and end your turn without a plan. When you know enough, call propose_plan exactly once "
    "with the goal, concrete ordered steps, verifiable success criteria and risks. The user then reviews the plan and "
    "decides how to continue.\n</plan_mode>";

constexpr std::string_view dynamicToolsBlock =
    "\n\n<dynamic_desktop_tools>\nInstalled desktop integrations are selected dynamically for each model call. If "
    "the required integration is not immediately visible, call search_installed_tools before saying it is "
    "unavailable.\n</dynamic_desktop_tools>";

// Stands in for the whole filesystem block when there is no workspace, so it opens and closes the
// tag itself.
constexpr std::string_view noFolderBlock =
    "\n\n<desktop_filesystem>\nNo local folder has been approved for this chat. The built-in filesystem tools use "
    "temporary virtual files in this chat's state; they do not read or write files on the user's computer. Answer "
    "ordinary questions normally. For tasks requiring local files, commands or document rendering, ask the user to "
    "select an approved workspace first. Never claim to have saved a virtual file on their computer.\n"
    "</desktop_filesystem>";

// Opens a tag that filesystemBlock() closes with its last sentence. The text stops in the middle
// of a sentence, where the quoted host path follows directly.
constexpr std::string_view workspaceIntro =
    "\n\n<desktop_filesystem>\nThe built-in filesystem tools operate in one approved local workspace. Treat / as the "
    "workspace root. The host path is ";

// Continues the sentence after the host path, and stops at "scanned pages" so that
// filesystemBlock() can insert ", images" for a local model before the next piece goes on with "
// and pictures in documents".
constexpr std::string_view workspaceTools =
    ", but never pass that host path to filesystem tools. Use virtual paths such as /invoice.pdf or /archive/2026. "
    "Use move_files to move individual files within the active workspace: it shows exact source and target paths and "
    "waits for explicit user confirmation. Never use shell commands to bypass that confirmation. Destination folders "
    "must already exist; directories and other project mounts cannot be moved with this tool. Use trash_file when "
    "the user asks to delete a local file or folder; it uses the operating system recycle bin. Read an existing file "
    "before changing it and prefer edit_file for targeted changes. read_file extracts text and tables locally from "
    "DOCX, XLS/XLSX, PPTX, ODT/ODP/ODS, RTF and PDF; scanned pages";

// Starts with a space because it continues the sentence above, and ends with one because the next
// text is appended without a separator. The pieces down to the search text keep that trailing
// space for the same reason.
constexpr std::string_view workspaceOCR =
    " and pictures in documents are read on this computer with OCR (text recognition), which can take a while. "
    "Follow its pagination instructions and report extraction warnings, including uncertain OCR; charts and photos "
    "are not fully read. Do not use edit_file or write_file to modify Office or PDF source files: text extraction is "
    "only for reading. write_file only creates text files; it cannot create valid Office documents such as .docx, "
    ".xlsx, or .pdf. ";

constexpr std::string_view workspaceEditing =
    "edit_local_document without a new path updates the document itself (the previous version goes to the trash); "
    "specify expected match counts. To put an attached, generated or found image in a document or on a web page, "
    "first save it with save_image_to_workspace (attached: its name after \"Attached image:\"; generated: its file "
    "id; found: its source URL), then use the path it reports. Editing an existing PDF is not supported. ";

constexpr std::string_view workspaceRendering =
    "These tools check document structure. To see pages or slides as a reader does, use render_local_document (it "
    "also leaves a PDF in /.render/ and says which renderer it used); only claim a visual review after it showed you "
    "the pages or their text. Never run soffice or libreoffice yourself. ";

// Left out as a whole when commands are disabled, the server and browser instructions with it. An
// instruction that must hold without commands belongs in another piece.
constexpr std::string_view workspaceCommands =
    "Use run_local_command for local commands and tests; depending on the user's folder settings a command needs "
    "approval, matches a saved rule, or runs automatically in a sandbox. A rejected or cancelled command must not be "
    "retried without a new user request. For a small web project, start its development server with "
    "start_local_server (it keeps running), show it with open_in_browser and read build errors with "
    "check_local_server. A plain HTML/CSS/JS page (index.html, no build step) needs no Node.js: serve its folder with "
    "serve_folder and show it with open_in_browser. open_in_browser reports the page's uncaught exceptions and "
    "console errors: fix every reported error and open the page again before saying it works. A page that loads "
    "without errors can still fail on the first click: after open_in_browser, exercise the main interactions the "
    "user asked for (buttons, forms, game keys) with use_browser_page, fix the errors it reports, open the page "
    "again and repeat the steps before saying it works. To see the page the user has open in the browser panel (and "
    "its console errors), use view_browser_page. ";

// Added whether or not commands are enabled; filesystemBlock() follows it with a sentence on
// GitHub or on working offline.
constexpr std::string_view workspaceGit =
    "For version history use the built-in git tools (git_status, git_commit and the others), never git in "
    "run_local_command: save a version with git_commit after a working change, and explain versions to the user in "
    "plain words (a \"saved version\", \"put online\"). ";

constexpr std::string_view workspaceSearch =
    "A question about the user's school, classes, planning, people or documents (a date, a decision, a name, an "
    "agreement) is answered from the workspace: search it with grep and glob before you answer or ask which school, "
    "file or period is meant; ask only when the search finds nothing. When you leave out a matching file (a draft or "
    "concept, an older version, a duplicate), name it and say why in one short sentence. ";

// The compact pieces carry no line breaks at their ends: compactSystemPrompt() joins them with one
// line break each.
constexpr std::string_view compactIntro =
    "You are the Velmora assistant in the desktop app. Answer in the language of the user, briefly and correctly.";
// Exactly one of this text and the next is used, depending on whether a workspace path is set.
constexpr std::string_view compactFolder =
    "You work in one approved folder on this computer. Use paths that start with /, such as /cijfers.xlsx. Read a "
    "file first (read_file) to see its contents and column names. Only say a file exists after a tool created it.";
constexpr std::string_view compactNoFolder =
    "No folder is approved for this chat: you cannot read or save files on this computer. For file tasks, ask the "
    "user to choose a work folder first.";
constexpr std::string_view compactTools =
    "Tools: call them with valid JSON arguments, shaped like the example in their description. When a tool returns "
    "an error, change the arguments exactly as the error says; never send the same failing call again.";
// Takes the place of the long document instructions of filesystemBlock(), which the compact prompt
// doesn't include. A changed rule about documents may therefore have to be written in both places.
constexpr std::string_view compactDocuments =
    "Numbers from a spreadsheet (averages, totals, counts, pupils with grades below 5.5) only with query_spreadsheet; "
    "copy its numbers. New Excel file: create_local_spreadsheet (a chart via charts). Word, PowerPoint or PDF: "
    "create_local_document with Markdown; also for a PDF or Word version of an HTML page (there is no HTML "
    "converter, never look for one with commands). Trial and test files of your own (a script, a test deck, a check "
    "export) go in /.velmora/ and never next to the user's files; the folder only gets what was asked for.";
// One of this line and the next is used, following `commandsEnabled`.
constexpr std::string_view compactCommands =
    "run_local_command runs a command in the folder; a rejected command is not retried.";
constexpr std::string_view compactNoCommands = "Local commands are switched off by the administrator.";
constexpr std::string_view compactTalk =
    "Talk to the user in plain words: never name tools or show tool calls. Do every step the user asks for, making "
    "the requested files included, before your final message. Before tool calls, write one short sentence for the "
    "user about what you do. In your final message, answer every question of the user with the numbers and names the "
    "tools gave, and link each file you made, e.g. [analyse.xlsx](/analyse.xlsx). Math as $...$.";

// Dereferences without a check, so `sources.catalog` must be set. Both prompt builders call this
// at their start, also when no catalog text ends up in the result.
const RuntimeCatalog& catalogOf(const DesktopPromptSources& sources)
{
    return *sources.catalog;
}

// Joins the two caller-supplied prompts with a blank line. When both are empty the result is
// empty, which compactSystemPrompt() skips as an item.
std::string baseInstructions(const DesktopPromptInput& input)
{
    std::string base;
    for (const auto* part : {&input.systemPrompt, &input.additionalSystemPrompt}) {
        if (part->empty()) continue;
        // Tests what has been collected and not the position, so an empty first prompt leaves no
        // blank line before the second.
        if (!base.empty()) base += "\n\n";
        base += *part;
    }
    return base;
}

// Counts days in UTC, so around midnight it can differ from the local day in dateValues(): 00:30
// on 1 March 2026 at UTC+1 gives "2026-02-28", while "day" there is 1.
std::string isoDate(std::chrono::system_clock::time_point now)
{
    // `floor` rounds towards the past, where a plain duration cast would put a time before 1970 on
    // the following day.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

// toUTF8String appends to the string it is given, hence the fresh one.
std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The date values of the "TODAY_DATE" text: the ISO date in UTC, the names in the language's
// locale and the system's calendar, day and year in the local time zone.
std::map<std::string, std::string> dateValues(std::string_view language, std::chrono::system_clock::time_point now,
                                              const DesktopPromptSources& sources)
{
    // Both ICU functions hand over ownership of the zone. An identifier ICU doesn't know gives its
    // unknown zone, which behaves as GMT, and not null.
    std::unique_ptr<icu::TimeZone> zone(
        sources.timeZone ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*sources.timeZone))
                         : icu::TimeZone::createDefault());
    // Uses the language as given and not catalogLanguage(): for "es" the sentence comes from the
    // English catalog, with the day and month names in Spanish.
    const icu::Locale locale(std::string(language).c_str());
    // UDate is a floating-point count of milliseconds since 1970, the same epoch as the system
    // clock.
    const auto millis = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    // Formats one date field by an ICU pattern: "EEEE" is the full name of the weekday, "MMMM"
    // that of the month. Any ICU failure gives an empty string, so the prompt is still built,
    // without that name.
    const auto name = [&](const char* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern), locale, status);
        if (U_FAILURE(status)) return std::string();
        // The system's calendar, not the language's: "fa" alone would bring the Persian one and
        // name a month that does not go with the Gregorian day and year.
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*zone, icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !calendar) return std::string();
        // The format takes ownership of the calendar, so the unique_ptr must let go of it or it
        // would be freed twice.
        format.adoptCalendar(calendar.release());
        // A format keeps its zone in its calendar, so a zone set before the calendar was adopted
        // would be lost.
        format.setTimeZone(*zone);
        icu::UnicodeString text;
        format.format(millis, text);
        return utf8(text);
    };
    // ICU calls do nothing once the status holds a failure, so the tests in the returned map cover
    // the four calls below together.
    UErrorCode status = U_ZERO_ERROR;
    // Explicitly Gregorian, so that day and year don't depend on the system's calendar setting.
    // With the zone passed in, they are the local ones.
    icu::GregorianCalendar calendar(*zone, icu::Locale::getRoot(), status);
    calendar.setTime(millis, status);
    const int day = calendar.get(UCAL_DATE, status);
    const int year = calendar.get(UCAL_YEAR, status);
    // The keys are the names under which withGuidelines() hands these values to the catalog, so
    // renaming one means changing the "TODAY_DATE" text as well.
    return {
        {"date", isoDate(now)},
        {"dayName", name("EEEE")},
        {"day", U_SUCCESS(status) ? std::to_string(day) : std::string()},
        {"month", name("MMMM")},
        {"year", U_SUCCESS(status) ? std::to_string(year) : std::string()},
    };
}

// The host path as a JSON string with every slash escaped, as the tools' JSON would show it.
std::string jsonQuotedPath(const std::string& path)
{
    // The writer adds the surrounding quotes and escapes quotes, backslashes and control
    // characters in the path; the loop below then deals with the slashes. The path /home/a becomes
    // "\/home\/a", quotes included.
    auto written = DesktopCore::JSONValue(path).write();
    // A path that can't be written as JSON is still shown, in plain quotes and without escapes, so
    // that the sentence around it stays complete.
    if (!written) return fmt::format("\"{}\"", path);
    std::string escaped;
    // Room for eight escaped slashes; a deeper path just makes the string grow.
    escaped.reserve(written->size() + 8);
    for (char c : *written) {
        if (c == '/') escaped += "\\/";
        else escaped.push_back(c);
    }
    return escaped;
}

// Makes an owned copy, for blocks that compactSystemPrompt() stores as items. A block of
// whitespace becomes empty and is skipped there.
std::string trimmed(std::string_view text) { return std::string(trimWhitespaceAndNewlines(text)); }

} // namespace

// The result is a view: for a supported language it points into the caller's string, which must
// therefore live as long as the result is used.
std::string_view catalogLanguage(std::string_view language)
{
    // The comparison is exact, so "NL" and "nl-BE" both fall back to "en".
    if (language == "nl" || language == "en" || language == "de" || language == "fr") return language;
    return "en";
}

// Appends the tool, formula and date texts to `base`. With an empty `base` the result starts with
// the blank line of the first heading.
std::string withGuidelines(std::string_view base, std::string_view language,
                           std::chrono::system_clock::time_point now, const DesktopPromptSources& sources)
{
    const auto& catalog = catalogOf(sources);
    const auto catalogCode = catalogLanguage(language);
    std::string text(base);
    // No line break is added after this heading or the next one; the catalog text follows it
    // directly.
    text += "\n\n=== TOOL USAGE GUIDELINES ===";
    text += catalog.text("TOOL_USAGE_INSTRUCTION", catalogCode);
    text += "\n\n=== MATH/PHYSICS FORMATTING ===";
    text += catalog.text("LATEX_INSTRUCTION", catalogCode);
    // Gets the original `language` for the names in the date, next to the reduced code that picks
    // the text.
    text += catalog.text("TODAY_DATE", catalogCode, dateValues(language, now, sources));
    return text;
}

// The names are joined as given, without quotes: "a.pdf" and "b.docx" read "a.pdf, b.docx". No
// files gives an empty string, so callers can append the result without a test.
std::string attachedFilesBlock(const std::vector<std::string>& fileNames)
{
    if (fileNames.empty()) return {};
    std::string names;
    for (const auto& name : fileNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    // The names are an argument of the format and not part of it, so braces in a file name are
    // harmless. The text after the first literal is joined with + and doesn't pass through the
    // formatter.
    return fmt::format("\n\n=== ATTACHED FILES ===\nThe user has attached the following files: {}", names) +
           ".\nTo retrieve the contents of these files, you MUST use the 'search_documents' tool. Do NOT use code "
           "execution or code interpreter tools to read or extract text from these files. The 'search_documents' "
           "tool is the only reliable way to access their content. Only use code execution tools for computational "
           "tasks, data analysis, or running code — never for simply reading document contents.";
}

// Builds one running text from the pieces above; their order matters, since several begin or end
// in the middle of a sentence.
std::string filesystemBlock(const DesktopPromptInput& input, const DesktopPromptSources& sources)
{
    // Without a workspace the other switches (`commandsEnabled`, `officePython`, `localModel` and
    // `offline`) have no effect on this block.
    if (!input.workspacePath) return std::string(noFolderBlock);
    const auto& catalog = catalogOf(sources);
    std::string block(workspaceIntro);
    block += jsonQuotedPath(*input.workspacePath);
    block += workspaceTools;
    // Lands between "scanned pages" and " and pictures in documents", so it brings its own comma
    // and no trailing space.
    if (input.localModel) block += ", images";
    block += workspaceOCR;
    block += catalog.prompt("OFFICE_TOOLS_PROMPT");
    block += workspaceEditing;
    // A local model gets the short variant of the Python instructions; without `officePython`
    // neither is added.
    if (input.officePython)
        block += catalog.prompt(input.localModel ? "OFFICE_PYTHON_PROMPT_SHORT" : "OFFICE_PYTHON_PROMPT");
    block += workspaceRendering;
    if (input.commandsEnabled) {
        block += workspaceCommands;
    } else {
        block += "Local commands are disabled by the administrator; do not offer to run commands";
        // Goes before the full stop, as an exception to the ban on commands: the Python tool is
        // governed by `officePython`, not by `commandsEnabled`.
        if (input.officePython) block += " (run_office_python stays available)";
        block += ". ";
    }
    block += workspaceGit;
    block += input.offline ? "Offline, versions stay on this computer: there is no clone, pull, push or GitHub. "
                           : "git_push and github_create_repository put a project on GitHub. ";
    block += workspaceSearch;
    // Closes the tag opened in `workspaceIntro`, so whatever belongs to the block has to be added
    // before this line.
    block += "Read important outputs back before claiming completion.\n</desktop_filesystem>";
    return block;
}

// Collects lines first and joins them at the end, so that optional parts need no line breaks of
// their own. The project name and the paths are put between quotes unescaped, unlike the host path
// in filesystemBlock().
std::string projectBlock(const DesktopProject& project, std::string_view workspacePath,
                         const std::map<std::string, std::filesystem::path>& mounts)
{
    std::vector<std::string> lines{"<desktop_project>",
                                   fmt::format("This chat belongs to the local project \"{}\".", project.name),
                                   fmt::format("Primary folder (virtual path /): \"{}\".", workspacePath)};
    // The closing sentence about the primary folder is inside this condition too, since it makes
    // sense only next to other folders.
    if (!mounts.empty()) {
        lines.emplace_back("Other project folders are available to the built-in file tools (ls, read_file, "
                           "write_file, edit_file, glob, grep) at these virtual paths:");
        // The map's order is the byte order of the names, which is the order the model is shown.
        for (const auto& [name, folder] : mounts)
            lines.push_back(fmt::format("- /project-folders/{}/ = \"{}\"", name, folder.string()));
        lines.emplace_back("Document creation, trash and local commands only work in the primary folder.");
    }
    // Trimming serves the test alone: instructions of nothing but whitespace leave out the heading
    // and tags, while any others are added unchanged, with their own indentation and line breaks.
    if (!trimWhitespaceAndNewlines(project.instructions).empty()) {
        lines.emplace_back("Project instructions from the user (follow them for every task in this project):");
        lines.emplace_back("<project_instructions>");
        lines.push_back(project.instructions);
        lines.emplace_back("</project_instructions>");
    }
    lines.emplace_back("</desktop_project>");
    // The leading blank line separates the block from the text before it in systemPrompt(). There
    // is no line break at the end, because the next block brings one.
    std::string block = "\n\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) block += '\n';
        block += lines[i];
    }
    return block;
}

// The full prompt: base text and guidelines first, then the blocks that depend on the run. Those
// are appended without separators, so each brings its own leading blank line, except the plain
// texts in the loop near the end.
std::string systemPrompt(const DesktopPromptInput& input, const DesktopPromptSources& sources)
{
    const auto& catalog = catalogOf(sources);
    std::string prompt = withGuidelines(baseInstructions(input), input.language, input.now, sources);
    prompt += attachedFilesBlock(input.fileNames);
    prompt += filesystemBlock(input, sources);
    prompt += progressNotesBlock;
    // The project block names the primary folder, so a project without a workspace path is left
    // out; the test also guards the dereference of the path.
    if (input.project && input.workspacePath)
        prompt += projectBlock(*input.project, *input.workspacePath, input.projectMounts);
    // Appended without a separator, so any blank line before the goal must come from
    // promptBlock().
    if (input.goal) prompt += ChatGoals::promptBlock(*input.goal);
    if (input.planMode) prompt += planBlock;
    // The catalog text is an argument of the format, so braces in it stay as they are.
    if (input.offline)
        prompt += fmt::format("\n\n<offline_mode>\n{}\n</offline_mode>",
                              catalog.text("OFFLINE_MODE_PROMPT", catalogLanguage(input.language)));
    // The loop goes over pointers to optionals, hence the double dereference. A text that is
    // present but empty is skipped too, or it would leave stray blank lines.
    for (const auto* extra : {&input.offlineAttachmentsPrompt, &input.localDocumentsPrompt}) {
        if (*extra && !(*extra)->empty()) prompt.append("\n\n").append(**extra);
    }
    if (input.dynamicTools) prompt += dynamicToolsBlock;
    return prompt;
}

// The short counterpart of systemPrompt(). It leaves out the guidelines, the long filesystem
// block, the progress notes and the dynamic tools block, and gathers its parts as items so that
// one loop sets the separators.
std::string compactSystemPrompt(const DesktopPromptInput& input, const DesktopPromptSources& sources)
{
    const auto& catalog = catalogOf(sources);
    // Six pieces on a line each, of which the folder and command lines are chosen by the input.
    // This item is never empty, so the prompt isn't either.
    const auto rules = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", compactIntro,
                                   input.workspacePath ? compactFolder : compactNoFolder, compactTools,
                                   compactDocuments, input.commandsEnabled ? compactCommands : compactNoCommands,
                                   compactTalk);
    // The date is the UTC one of isoDate(), without day or month names, so `language` plays no
    // part here. With no attached files the last item is empty.
    std::vector<std::string> items{baseInstructions(input), rules, fmt::format("Today: {}.", isoDate(input.now)),
                                   trimmed(attachedFilesBlock(input.fileNames))};
    // The same condition as in the full prompt, for the same dereference; the trim removes the
    // blank line that projectBlock() starts with.
    if (input.project && input.workspacePath)
        items.push_back(trimmed(projectBlock(*input.project, *input.workspacePath, input.projectMounts)));
    if (input.goal) items.push_back(trimmed(ChatGoals::promptBlock(*input.goal)));
    if (input.planMode) items.push_back(trimmed(planBlock));
    // Added without the offline tags that the full prompt puts around it.
    if (input.offline) items.push_back(catalog.text("OFFLINE_MODE_PROMPT", catalogLanguage(input.language)));
    // An absent text becomes an empty item, which the loop below passes over.
    items.push_back(input.offlineAttachmentsPrompt.value_or(""));
    items.push_back(input.localDocumentsPrompt.value_or(""));
    std::string prompt;
    for (const auto& item : items) {
        // Skipping empty items keeps exactly one separator between neighbours: for "A", "" and "B"
        // the result is "A", a blank line and "B".
        if (item.empty()) continue;
        if (!prompt.empty()) prompt += "\n\n";
        prompt += item;
    }
    return prompt;
}

} // namespace DesktopAgent::DesktopPrompt
