// Making the document and spreadsheet tools for a run.

#include "ToolsOffice/OfficeTools.h"

#include "ToolsOffice/DocumentTools.h"
#include "ToolsOffice/OfficePythonTool.h"
#include "ToolsOffice/OfficeToolSchemas.h"
#include "ToolsOffice/RenderTool.h"
#include "ToolsOffice/SaveImageTool.h"
#include "ToolsOffice/SpreadsheetTools.h"

namespace ToolsOffice::OfficeTools {

using DesktopAgent::FunctionTool;
using DesktopAgent::ToolDefinition;
using DesktopAgent::ToolKind;
using DesktopCore::JSONValue;

namespace {

using Handler = DesktopAgent::ToolResult (*)(const JSONValue&, DesktopAgent::ToolContext&, const OfficeToolOptions&,
                                             const DesktopCore::CancellationToken&);

// Binds handler functions to the names, descriptions and JSON schemas under which an agent can
// call them. The tool function wraps one handler in a FunctionTool whose callback supplies the
// run's options, since the agent passes just arguments, context and token. The description
// constants are the text handed over with the tools, so they state behaviour that the handlers
// carry out elsewhere. The tools function builds the fixed list, with the render tool made by its
// own factory from a subset of the options, and allTools appends the Python tool when an
// interpreter is available.
std::shared_ptr<const DesktopAgent::AgentTool> tool(std::string name, std::string description, const JSONValue& parameters, ToolKind kind,
                                                    Handler handler, const OfficeToolOptions& options)
{
    // The lambda captures the function pointer and a copy of the options by value, because the
    // finished tool can outlive the reference this function was given. Later changes to the
    // caller's options therefore do not replace the members held by a tool already made.
    return std::make_shared<FunctionTool>(ToolDefinition{std::move(name), std::move(description), parameters}, kind,
                                          [handler, options](const JSONValue& arguments, DesktopAgent::ToolContext& context,
                                                             const DesktopCore::CancellationToken& token) {
                                              // The order differs from the callback's own: options
                                              // go between context and token, as Handler declares
                                              // them.
                                              return handler(arguments, context, options, token);
                                          });
}

// Adjacent literals join without a separator, so a piece that ends in mid-sentence needs its
// trailing space. The limits named here (about 10 lines of 22 pt, 2–6 steps, the layout hints in
// braces) are plain text that nothing in this function checks; a change to them in the document
// maker has to be repeated here by hand.
constexpr const char* createDocumentDescription =
    "Create a local Word DOCX, PowerPoint PPTX presentation or PDF from Markdown, with headings, tables, lists, formulas and embedded "
    "data-URL images. In Word a blockquote (> text) becomes a highlighted note box: use it for a notice or reminder that must stand out. "
    "Formulas go between $…$ with no space just inside the dollar signs (\"$2/6 + 3/6 =$ ____\", not \"$2/6 + 3/6 = $\"). A PDF cannot be "
    "edited afterwards: for a change, create it again from the corrected Markdown. Saves inside the active approved workspace; never "
    "overwrites a file this chat did not create. No cloud export or document server. PPTX slides: the first heading becomes the title "
    "slide only when another heading follows it directly (e.g. \"# Title\" then \"## Slide\"); otherwise a title slide with the document "
    "title is added before it. Every following heading starts exactly one slide. Text that does not fit (about 10 lines of 22 pt) "
    "continues on an extra slide with the same title, so keep 3–6 short bullets per slide. The result lists the slides; if the count "
    "differs from what was asked, shorten or merge content and create the file under a new name instead of repeating the same attempt. "
    "Images: put a workspace image in with ![description](/folder/image.png) (save generated or found images first with "
    "save_image_to_workspace); remote image URLs stay links. PPTX layouts: a slide with an image and text puts the picture beside the "
    "text; a few short bullets get larger text. Choose another layout with a hint at the end of the slide heading: \"## Kopje "
    "{two_columns}\" (columns start at ### subheadings), \"{steps}\" (2–6 list items as numbered cards), \"{statement}\" (one big "
    "sentence), \"{section}\" (divider slide), \"{picture}\", \"{bullets}\". Vary layouts in a deck. style: colours (hex or a name such "
    "as donkerblauw, oranje, groen), font; PPTX theme light/dark; DOCX cover page (with a logo placeholder or a workspace logo) and a "
    "real table of contents. Creating a file again that you already created in this chat (same path) replaces it; do not leave a "
    "superseded copy under another name. PDF requires Electron. Parent directory must exist. Office validation checks structure, not "
    "visual layout.";

// The doubled backslash matters: the text must show the two characters backslash and n, where a
// single one would put a real line break in the description. Other tools are mentioned by their
// literal names (read_file, save_image_to_workspace, create_local_document), so renaming one means
// changing this text too.
constexpr const char* editDocumentDescription =
    "Edit exact text in an existing local DOCX or PPTX, including table cells and text split across formatted runs, while retaining "
    "images, styles, themes and layouts. Without path (or with path equal to source) the document itself is updated and its previous "
    "version goes to the system trash; this is the normal choice when the user asks to change the document. With a different path a "
    "new copy is saved. Set expectedCount for every replacement; mismatches abort without saving. Optional slide is the PPTX slide part "
    "number. Replacement text inherits the first matched run style; a line break (\\n) in newText starts a new paragraph in the same "
    "style, e.g. to add questions after the last one (in a numbered list the new paragraph is numbered automatically, so leave the "
    "number out). Matches cannot span paragraphs. Read source with read_file first. images places workspace images (save generated or "
    "found images first with save_image_to_workspace): in PowerPoint on the given slide, in the right column beside the text; in Word "
    "as a centred paragraph after the paragraph containing \"after\" (or at the end). For several targeted changes, put them all in "
    "one call; to add or remove slides or sections, create a new version with create_local_document instead. This does not convert or "
    "edit PDFs and does not visually verify Office layout.";

// The rounding example keeps long fractions out of the cells: with 7, 8 and 8 in B2:D2 the average
// is 7.666…, and ROUND(…,1) gives 7.7. Formulas are told apart from text by their leading "=".
constexpr const char* createSpreadsheetDescription =
    "Create a new Excel workbook (.xlsx) in the active workspace. Each sheet is a list of rows; a row is a list of cells: a number, "
    "text, true/false, null, or a formula in English Excel syntax starting with \"=\" (e.g. \"=AVERAGE(B2:D2)\"; \";\" is accepted as "
    "separator). Use real numbers, not text, for values. Round averages and other fractions for display, e.g. "
    "\"=ROUND(AVERAGE(B2:D2),1)\" for grades. The first row is the header (bold, coloured, frozen); column widths fit the content. "
    "Formula results are filled in for previews and Excel recalculates on open. Optional: charts (native, editable Excel charts), "
    "formats (number formats, bold, colours per range) and layout (column widths, freeze panes). Never overwrites another file; "
    "creating a workbook again that you already created in this chat (same path) replaces it.";

// Null has a meaning of its own here: it clears the cell, while a cell that is not listed stays as
// it was. Leaving path out and giving a path equal to source come to the same thing, an update in
// place.
constexpr const char* editSpreadsheetDescription =
    "Change cells in an existing Excel workbook (.xlsx): set a value (number, text, true/false, null to clear) or a formula (\"=…\" in "
    "English Excel syntax) per cell address. Can also add native charts, formats (number formats, bold, colours) and layout (column "
    "widths, freeze panes). Styles, other sheets, existing charts and everything else stay as they are. Without path (or path equal to "
    "source) the workbook itself is updated and its previous version goes to the system trash. To add rows, write to the next empty "
    "row. Read the workbook first (read_file shows its sheets and cells). Put all changes in one call.";

// The "at least N columns" condition counts within one row: grades 5.0, 6.1 and 4.8 have two
// values below 5.5, so that row meets "two or more", while 5.0, 6.1 and 7.0 does not.
constexpr const char* querySpreadsheetDescription =
    "Compute exact answers from a spreadsheet (.xlsx, .xls, .ods, .csv): averages, sums, counts, minimum/maximum per group, filtered "
    "rows, and rows where at least N columns meet a condition (e.g. two or more grades below 5.5). Never calculate averages or counts "
    "yourself: call this tool. Columns are named by their header text (or letter). Returns a small table.";

// The two inputs are not interchangeable: attachment takes the name of a chat image, while source
// takes either a generated file id or an https URL. The caller is told to use the reported path
// because the stored format is PNG or JPEG.
constexpr const char* saveImageDescription =
    "Save an image into the active workspace, to place it in a local Word or PowerPoint document or on a web page. attachment is the "
    "name of an image the user attached to this chat (the name after \"Attached image:\"); source is the file id that generate_images "
    "reported in this session, or the https URL of an image found with search_images. The image is stored as PNG or JPEG (scaled to "
    "at most 2400 px) under the path the result reports; use that path. Missing folders are created. Never overwrites; choose a new "
    "file name.";

// The presence of code selects the mode: with it, script is a name under /.velmora/scripts/;
// without it, script is the workspace path of a .py file that already exists.
constexpr const char* pythonDescription =
    "Run a Python script with the app's own Python 3.12 (python-pptx, python-docx, openpyxl, pandas, numpy, matplotlib, pypdf, Pillow "
    "and the velmora_* helpers; help(velmora_layouts) lists them) in the active workspace: without network, writing only inside the "
    "workspace, with the workspace as current folder, and it cannot start other programs. With code, the script is saved as "
    "/.velmora/scripts/<script> (replacing your earlier version) and run; without code, script is the workspace path of an existing .py "
    "file. Use it for Office files with templates or charts and for analyses; never to install packages.";

// Adapter that gives querySpreadsheet the Handler signature. That function takes no options, and a
// plain function pointer cannot drop a parameter, so the unnamed one is accepted and ignored here.
DesktopAgent::ToolResult query(const JSONValue& arguments, DesktopAgent::ToolContext& context, const OfficeToolOptions&,
                               const DesktopCore::CancellationToken& token)
{
    return OfficeTools::querySpreadsheet(arguments, context, token);
}

} // namespace

// Builds new tool objects on every call; only the parameter schemas are shared, being made once
// per process. The order of the entries is part of the contract in the header, so a new tool must
// not be slipped in between existing ones without changing that too.
DesktopAgent::ToolList tools(const OfficeToolOptions& options)
{
    using namespace OfficeToolSchemas;
    // The render tool takes its own options type, so the four members it needs are picked out
    // here. Designated initialisers must keep the order in which RenderToolOptions declares its
    // members.
    RenderToolOptions render{.soffice = options.soffice,
                             .describePages = options.describePages,
                             .renderImageBlocks = options.renderImageBlocks,
                             .environment = options.environment};
    // Of the tools wrapped here only query_spreadsheet is readOnly; the ones that create, edit or
    // save files are tracked. A handler that starts writing files needs its kind changed along
    // with it. The render tool does not pass through the wrapper, so its name, description and
    // kind come from makeRenderTool.
    return {
        tool("create_local_document", createDocumentDescription, createDocumentParameters(), ToolKind::tracked,
             OfficeTools::createDocument, options),
        tool("edit_local_document", editDocumentDescription, editDocumentParameters(), ToolKind::tracked,
             DocumentTools::editDocument, options),
        tool("create_local_spreadsheet", createSpreadsheetDescription, createSpreadsheetParameters(), ToolKind::tracked,
             OfficeTools::createSpreadsheet, options),
        tool("edit_local_spreadsheet", editSpreadsheetDescription, editSpreadsheetParameters(), ToolKind::tracked,
             OfficeTools::editSpreadsheet, options),
        tool("query_spreadsheet", querySpreadsheetDescription, querySpreadsheetParameters(), ToolKind::readOnly, query,
             options),
        makeRenderTool(std::move(render)),
        tool(std::string(SaveImageTool::toolName), saveImageDescription, saveImageParameters(), ToolKind::tracked,
             SaveImageTool::run, options),
    };
}

// Kept apart from the fixed list because it depends on an interpreter. It does not test for one
// itself; allTools does that before calling it.
std::shared_ptr<const DesktopAgent::AgentTool> pythonTool(const OfficeToolOptions& options)
{
    // Tracked, since a script may write inside the workspace even when it is only meant for
    // analysis.
    return tool(std::string(OfficePython::toolName), pythonDescription, OfficePython::argumentSchema(), ToolKind::tracked,
                OfficePython::runTool, options);
}

// Gives seven tools without an interpreter and eight with one, the Python tool last.
DesktopAgent::ToolList allTools(const OfficeToolOptions& options)
{
    auto list = tools(options);
    // The first test asks whether a lookup was supplied at all, the second calls it and looks at
    // its answer; swapping them would call an unset lookup. The answer is taken once, while the
    // list is built, so an interpreter that turns up later appears only in a list made afterwards.
    if (options.pythonInterpreter && options.pythonInterpreter()) list.push_back(pythonTool(options));
    return list;
}

} // namespace ToolsOffice::OfficeTools
