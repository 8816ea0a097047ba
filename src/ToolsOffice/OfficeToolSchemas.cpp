// The JSON Schema builders and the parameter schemas of the Office tools.

#include "ToolsOffice/OfficeToolSchemas.h"

namespace ToolsOffice::OfficeToolSchemas {

using DesktopCore::JSONValue;

namespace {

// Builds the JSON Schemas that describe the Office tools' parameters. Small builders return one
// schema value each, and larger schemas are made by nesting those values inside objectSchema,
// arraySchema and anyOfSchema. An optional builder argument left unset leaves its keyword out. The
// finished parameter schemas live in function-local statics: the first call builds them, and later
// calls return a reference to the same constant value. Creating and editing a spreadsheet share
// the chart, format and layout schemas, so a change to one of those reaches both tools.
JSONValue typed(const char* type) { return JSONValue::object({{"type", JSONValue(type)}}); }

// Works on its own copy of the schema, and a member whose key already exists replaces the old one.
// The schema must hold an object, because the result of objectValue() is dereferenced without a
// check.
JSONValue with(JSONValue schema, std::initializer_list<JSONValue::Member> members)
{
    for (const auto& [key, value] : members) schema.objectValue()->insertOrAssign(key, value);
    return schema;
}

// The upper limit comes first here, unlike in arraySchema, so strings(50, {}, 1) means 1 to 50
// texts and strings(5, "...") means at most 5.
JSONValue strings(std::optional<int> maxItems = {}, std::optional<std::string> description = {}, std::optional<int> minItems = {})
{
    return arraySchema(typed("string"), std::move(description), minItems, maxItems);
}

JSONValue described(const char* type, const char* description) { return with(typed(type), {{"description", JSONValue(description)}}); }

} // namespace

// The names in `required` are not compared with `properties`. A misspelt name would demand a key
// that additionalProperties then rejects, so no object could pass; keep both lists in step when
// renaming a property.
JSONValue objectSchema(Properties properties, std::vector<std::string> required, std::optional<std::string> description)
{
    JSONValue::Object members;
    // A property name given twice keeps the later schema.
    for (auto& [name, schema] : properties) members.insertOrAssign(std::move(name), std::move(schema));
    JSONValue::Object schema;
    schema.insertOrAssign("type", JSONValue("object"));
    schema.insertOrAssign("properties", JSONValue(std::move(members)));
    // Closes the object: a key that is not listed in `properties` fails validation. A new tool
    // argument therefore has to be added to its schema before a validated call can carry it.
    schema.insertOrAssign("additionalProperties", JSONValue(false));
    // An empty list is left out because older JSON Schema drafts demand at least one name in
    // "required". Leaving it out means the same: all properties are optional.
    if (!required.empty()) {
        JSONValue::Array names;
        for (auto& name : required) names.emplace_back(std::move(name));
        schema.insertOrAssign("required", JSONValue(std::move(names)));
    }
    if (description) schema.insertOrAssign("description", JSONValue(std::move(*description)));
    return JSONValue(std::move(schema));
}

// The limits are positional, so a lone maximum needs a placeholder before it: stringSchema({}, {},
// 200) allows 0 to 200 characters, while stringSchema({}, 1) asks for at least one and sets no
// maximum.
JSONValue stringSchema(std::optional<std::string> description, std::optional<int> minLength, std::optional<int> maxLength,
                       std::optional<std::vector<std::string>> allowed)
{
    JSONValue schema = typed("string");
    // Refers into `schema`, so the keywords added below land in the value that is returned.
    auto& object = *schema.objectValue();
    // An unset list allows any text. A list that is set but empty would write an empty enum, which
    // no value can match.
    if (allowed) {
        JSONValue::Array values;
        for (auto& value : *allowed) values.emplace_back(std::move(value));
        object.insertOrAssign("enum", JSONValue(std::move(values)));
    }
    if (minLength) object.insertOrAssign("minLength", JSONValue(*minLength));
    if (maxLength) object.insertOrAssign("maxLength", JSONValue(*maxLength));
    if (description) object.insertOrAssign("description", JSONValue(std::move(*description)));
    return schema;
}

// Both bounds are inclusive: integerSchema({}, 1, 10'000) accepts 1 and 10000 and rejects 0. The
// "default" keyword only informs the reader of the schema; validation does not fill in a missing
// value from it.
JSONValue integerSchema(std::optional<std::string> description, std::optional<int> minimum, std::optional<int> maximum,
                        std::optional<int> defaultValue)
{
    JSONValue schema = typed("integer");
    auto& object = *schema.objectValue();
    if (minimum) object.insertOrAssign("minimum", JSONValue(*minimum));
    if (maximum) object.insertOrAssign("maximum", JSONValue(*maximum));
    if (defaultValue) object.insertOrAssign("default", JSONValue(*defaultValue));
    if (description) object.insertOrAssign("description", JSONValue(std::move(*description)));
    return schema;
}

// The one `items` schema applies to all elements. The minimum precedes the maximum, so
// arraySchema(x, {}, {}, 100) sets just an upper limit, and without a minimum an empty array
// passes.
JSONValue arraySchema(JSONValue items, std::optional<std::string> description, std::optional<int> minItems, std::optional<int> maxItems)
{
    JSONValue schema = JSONValue::object({{"type", JSONValue("array")}, {"items", std::move(items)}});
    auto& object = *schema.objectValue();
    if (minItems) object.insertOrAssign("minItems", JSONValue(*minItems));
    if (maxItems) object.insertOrAssign("maxItems", JSONValue(*maxItems));
    if (description) object.insertOrAssign("description", JSONValue(std::move(*description)));
    return schema;
}

// A value passes when at least one alternative accepts it. No "type" is written beside "anyOf",
// since it would have to hold in addition to the alternatives and would narrow them.
JSONValue anyOfSchema(std::vector<JSONValue> alternatives, std::optional<std::string> description)
{
    JSONValue schema = JSONValue::object({{"anyOf", JSONValue(JSONValue::Array(std::move(alternatives)))}});
    if (description) schema.objectValue()->insertOrAssign("description", JSONValue(std::move(*description)));
    return schema;
}

const JSONValue& createDocumentParameters()
{
    // The lambda runs once, during the thread-safe initialisation of the static. It gives the
    // nested schemas names, so that they can be built first and then moved into their parent.
    static const JSONValue schema = [] {
        // The empty braces after the properties are the list of required names, so a cover may
        // give any subset of its fields, even none.
        JSONValue cover = objectSchema(
            {
                {"title", stringSchema("Default: the document title (first # heading).", {}, 200)},
                {"subtitle", stringSchema({}, {}, 300)},
                {"lines", arraySchema(stringSchema({}, {}, 200), "Small lines under the title, e.g. school, date, class.", {}, 6)},
                {"logo", stringSchema("Workspace image path of the logo, or \"placeholder\" for an empty logo frame (default).")},
            },
            {}, "DOCX: a cover page before the content.");
        // Nothing is required here either. `toc` takes a boolean or a text of up to 80 characters,
        // so both true and "Contents" pass.
        JSONValue style = objectSchema({
            {"primaryColor", stringSchema("Main colour: titles, table headers, title slide. Hex (1F3A5F) or a colour name.")},
            {"accentColor", stringSchema("Second colour: accent lines, bullets, page numbers, level-3 headings.")},
            {"font", stringSchema("Font family, e.g. Calibri or Verdana.", {}, 60)},
            {"theme", stringSchema("PPTX: dark slides with light text.", {}, {}, std::vector<std::string>{"light", "dark"})},
            {"textSize", stringSchema("DOCX: large = 14 pt text with 1.5 line spacing, e.g. a version for pupils with dyslexia or low vision.",
                                      {}, {}, std::vector<std::string>{"normal", "large"})},
            {"cover", std::move(cover)},
            {"toc", anyOfSchema({typed("boolean"), stringSchema({}, {}, 80)}, "DOCX: a real table of contents (true, or its title).")},
        });
        // The content must have 1 to 2,000,000 characters; JSON Schema counts characters, not
        // bytes. The style may be left out altogether.
        return objectSchema({{"path", stringSchema()}, {"content", stringSchema({}, 1, 2'000'000)}, {"style", std::move(style)}},
                            {"path", "content"});
    }();
    return schema;
}

// Only `source` is required. A call with neither replacements nor images still satisfies the
// schema, so the schema alone does not guarantee that there is something to change.
const JSONValue& editDocumentParameters()
{
    static const JSONValue schema = [] {
        // oldText needs at least one character, but newText may be empty, which lets a replacement
        // delete text. The caller has to state expectedCount, from 1 to 10,000.
        JSONValue replacement = objectSchema(
            {
                {"oldText", stringSchema({}, 1)},
                {"newText", stringSchema()},
                {"expectedCount", integerSchema({}, 1, 10'000)},
                {"slide", integerSchema({}, 1)},
            },
            {"oldText", "newText", "expectedCount"});
        // That a PowerPoint image needs a slide number is said only in the description. The schema
        // requires just the path, because the same object also serves Word, where `after` gives
        // the place.
        JSONValue image = objectSchema(
            {
                {"path", stringSchema("Image file in the workspace, e.g. /Velmora-QA/watercyclus.png", 2)},
                {"slide", integerSchema("PowerPoint: slide number (required for PPTX).", 1)},
                {"after", stringSchema("Word: text of the paragraph after which the image goes.", 1)},
                {"size", stringSchema("Word: width of the image (default medium).", {}, {}, std::vector<std::string>{"small", "medium", "large"})},
                {"description", stringSchema("Alternative text for screen readers.", {}, 500)},
            },
            {"path"});
        return objectSchema(
            {
                {"source", stringSchema()},
                {"path", stringSchema("Omit to update the source document itself; give a new path to save a copy.")},
                {"replacements", arraySchema(std::move(replacement), "Exact text replacements; may be empty when only images are added.", {}, 100)},
                {"images", arraySchema(std::move(image), {}, {}, 10)},
            },
            {"source"});
    }();
    return schema;
}

namespace {

// A cell is a plain value or an object with exactly one key: {"formula": "=SUM(A1:A3)"} passes,
// while adding a "value" key beside the formula fails because the object is closed.
const JSONValue& cellValueSchema()
{
    static const JSONValue schema = anyOfSchema({typed("string"), typed("number"), typed("boolean"), typed("null"),
                                                 objectSchema({{"formula", stringSchema()}}, {"formula"})});
    return schema;
}

// Only `type` is required. The two ways to name the data, columns or dataRange, are explained in
// the descriptions and not enforced: a chart with both or with neither passes. At most 10 charts
// fit in one call, with up to 12 value columns each.
const JSONValue& chartsSchema()
{
    static const JSONValue schema = arraySchema(
        objectSchema(
            {
                {"type", stringSchema("column = vertical bars, bar = horizontal bars.", {}, {},
                                      std::vector<std::string>{"column", "bar", "line", "pie"})},
                {"sheet", stringSchema("Sheet with the data (the chart goes there too); default the first sheet.")},
                {"title", stringSchema({}, {}, 200)},
                {"categoryColumn", stringSchema("Column with the labels, by header text or letter, e.g. \"Klas\".")},
                {"valueColumns", strings(12, "Columns with the numbers, e.g. [\"Rekenen\",\"Taal\"]. Rows run from the header to the first empty label.")},
                {"dataRange", stringSchema("Instead: a block with labels in its first column and series names in its first row, e.g. \"A1:C4\". "
                                           "Without both: every number column of the table.")},
                {"anchor", stringSchema("Top-left cell of the chart, e.g. \"H2\"; default beside the data.")},
            },
            {"type"}),
        "Native Excel charts of the data in this workbook.", {}, 10);
    return schema;
}

// numberFormat, the colours and the range are free text, so the schema cannot catch a misspelt
// format name or a malformed address. Alignment is the one text field limited to a fixed list.
const JSONValue& formatsSchema()
{
    static const JSONValue schema = arraySchema(
        objectSchema(
            {
                {"sheet", stringSchema()},
                {"range", stringSchema("Cells, e.g. \"B2:F20\", \"A1\" or a whole column \"E:E\".")},
                {"numberFormat", stringSchema("euro, percent, percent1, decimal1, decimal2, integer, thousands, date, or an Excel format code such as \"0.0\".")},
                {"bold", typed("boolean")},
                {"italic", typed("boolean")},
                {"fontColor", stringSchema("Hex colour, e.g. \"C62828\".")},
                {"fill", stringSchema("Background hex colour, e.g. \"E8F5E9\".")},
                {"align", stringSchema({}, {}, {}, std::vector<std::string>{"left", "center", "right"})},
                {"wrap", typed("boolean")},
            },
            {"range"}),
        {}, {}, 100);
    return schema;
}

const JSONValue& layoutSchema()
{
    // columnWidths is written out by hand because objectSchema would close it, and its keys are
    // column letters not known beforehand. Here additionalProperties holds a schema for the values
    // instead of false: {"A": 24} passes, while widths of 0 and 256 fail. The keys themselves are
    // not checked.
    static const JSONValue schema = arraySchema(
        objectSchema({
            {"sheet", stringSchema()},
            {"columnWidths",
             JSONValue::object({{"type", JSONValue("object")},
                                {"additionalProperties", JSONValue::object({{"type", JSONValue("number")},
                                                                            {"exclusiveMinimum", JSONValue(0)},
                                                                            {"maximum", JSONValue(255)}})},
                                {"description", JSONValue("Width in characters per column letter, e.g. {\"A\": 24}.")}})},
            {"freeze", stringSchema("First scrolling cell: \"A2\" keeps row 1 visible, \"B2\" also column A.")},
        }),
        {}, {}, 20);
    return schema;
}

// Filters and countWhere both take their operators from here, so the two lists cannot drift apart.
// Neither requires a `value` next to the operator, which lets {column: "Klas", op: "empty"} pass;
// a comparison without a value passes too.
JSONValue queryOperatorSchema()
{
    return stringSchema({}, {}, {}, std::vector<std::string>{"=", "!=", "<", "<=", ">", ">=", "contains", "empty", "notEmpty"});
}

// Booleans and null are not accepted as comparison values, although a cell may hold them.
JSONValue queryValueSchema() { return anyOfSchema({typed("string"), typed("number")}); }

} // namespace

const JSONValue& createSpreadsheetParameters()
{
    // Needs 1 to 20 sheets, each with a name of 1 to 31 characters and at most 10,000 rows. The
    // number of cells in a row has no limit here, and the characters forbidden in a sheet name
    // appear only in its description.
    static const JSONValue schema = objectSchema(
        {
            {"path", described("string", "New file path ending in .xlsx, e.g. /Cijfers/rekenen.xlsx")},
            {"sheets", arraySchema(objectSchema({{"name", stringSchema("Sheet name (no \\ / ? * [ ] :)", 1, 31)},
                                                 {"rows", arraySchema(arraySchema(cellValueSchema()), {}, {}, 10'000)}},
                                                {"name", "rows"}),
                                   {}, 1, 20)},
            {"charts", chartsSchema()},
            {"formats", formatsSchema()},
            {"layout", layoutSchema()},
        },
        {"path", "sheets"});
    return schema;
}

const JSONValue& editSpreadsheetParameters()
{
    // A change must name its cell; `value` and `formula` are both optional, so the schema accepts
    // either, both or neither. Unlike in a new workbook, a formula has its own key here, and a
    // formula object as `value` fails.
    static const JSONValue schema = objectSchema(
        {
            {"source", stringSchema()},
            {"path", stringSchema("Omit to update the workbook itself; give a new .xlsx path to save a copy.")},
            {"changes", arraySchema(objectSchema({{"sheet", stringSchema("Sheet name; default the first sheet.")},
                                                  {"cell", stringSchema("Cell address, e.g. B3")},
                                                  {"value", anyOfSchema({typed("string"), typed("number"), typed("boolean"), typed("null")})},
                                                  {"formula", stringSchema("Formula such as =AVERAGE(B2:D2)")}},
                                                 {"cell"}),
                                    {}, {}, 2000)},
            {"charts", chartsSchema()},
            {"formats", formatsSchema()},
            {"layout", layoutSchema()},
        },
        {"source"});
    return schema;
}

const JSONValue& querySpreadsheetParameters()
{
    // Only the path is required. countWhere is a single object, unlike the lists around it. With
    // its described example, a row scoring 5.0 and 4.8 has two columns below 5.5 and meets atLeast
    // 2, while 5.0 and 6.1 give a count of one and the row drops out. An aggregate needs just
    // `fn`, so {fn: "count"} passes without a column.
    static const JSONValue schema = objectSchema(
        {
            {"path", stringSchema("Workspace path, e.g. /cijfers.xlsx")},
            {"sheet", stringSchema("Sheet name; default the first sheet.")},
            {"filters", arraySchema(objectSchema({{"column", stringSchema()}, {"op", queryOperatorSchema()}, {"value", queryValueSchema()}},
                                                 {"column", "op"}),
                                    "Keep only rows that match all filters, e.g. {column:\"Klas\", op:\"=\", value:\"Groep 7\"}.", {}, 20)},
            {"countWhere",
             objectSchema(
                 {
                     {"columns", strings(50, {}, 1)},
                     {"op", queryOperatorSchema()},
                     {"value", queryValueSchema()},
                     {"atLeast", integerSchema("Keep only rows with at least this many matching columns.", 0)},
                     {"as", stringSchema("Name of the count column (default \"aantal\").")},
                 },
                 {"columns", "op"},
                 "Per row: how many of these columns meet the condition, e.g. columns:[\"Rekenen\",\"Taal\"], op:\"<\", value:5.5, atLeast:2.")},
            {"groupBy", strings(5, "Group rows by these columns, e.g. [\"Klas\"].")},
            {"aggregates",
             arraySchema(objectSchema({{"fn", stringSchema({}, {}, {}, std::vector<std::string>{"avg", "sum", "count", "min", "max", "median", "stdev"})},
                                       {"column", stringSchema()},
                                       {"columns", strings(50)},
                                       {"as", stringSchema()}},
                                      {"fn"}),
                         "E.g. {fn:\"avg\", columns:[\"Rekenen\",\"Taal\"]}; per group when groupBy is set.", {}, 50)},
            {"columns", strings(50, "Columns to show for row results; default all.")},
            {"sort", arraySchema(objectSchema({{"column", stringSchema()}, {"descending", typed("boolean")}}, {"column"}), {}, {}, 5)},
            {"limit", integerSchema("Default 50 rows.", 1, 1000)},
        },
        {"path"});
    return schema;
}

const JSONValue& saveImageParameters()
{
    // `attachment` and `source` are two ways to name the image, but neither is required, so the
    // schema accepts both or none. The path needs at least two characters, which rules out a bare
    // "/".
    static const JSONValue schema = objectSchema(
        {
            {"attachment", stringSchema("Name of an image attached to this chat, e.g. foto1.jpeg.", 1, 300)},
            {"source", stringSchema("Generated image file id, or https image URL.", 1, 4000)},
            {"path", stringSchema("New file path inside the workspace, e.g. /site/img/foto1.jpg or /Velmora-QA/watercyclus.png.", 2, 1024)},
        },
        {"path"});
    return schema;
}

} // namespace ToolsOffice::OfficeToolSchemas
