/*
 * Checks the helpers that the Office readers share, against small ZIP packages and XML strings
 * built in memory. Relationship files are resolved to part paths, media files are picked by
 * extension, chart parts become Markdown, and XML nodes are looked up by local name whatever their
 * prefix. Each test builds its input with the fixtures, calls the helpers directly and compares
 * whole results, so a change in order, spacing or the Dutch labels shows up as a failure.
 */
#include "ToolsDocuments/ChartText.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/XMLElement.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace ToolsDocuments;
using namespace DocumentFixtures;

TEST(OfficePackage, RelationshipTargetsResolveAgainstTheirSourceFolder)
{
    struct Case {
        const char* target;
        const char* folder;
        const char* resolved;
    };
    // Climbing above the package root stops at the root: three steps up from "ppt/slides" still
    // give "a.xml". A leading slash ignores the source folder, empty and "." segments vanish, and
    // percent escapes and backslashes stay as written.
    for (const Case& c : {Case{"media/image1.png", "word", "word/media/image1.png"}, Case{"../media/image2.png", "ppt/slides", "ppt/media/image2.png"},
                          Case{"/xl/worksheets/sheet1.xml", "ppt/slides", "xl/worksheets/sheet1.xml"},
                          Case{"../../../a.xml", "ppt/slides", "a.xml"}, Case{"./a//b/", "x", "x/a/b"}, Case{"a%20b\\c.xml", "", "a%20b\\c.xml"}})
        EXPECT_EQ(resolveRelationshipTarget(c.target, c.folder), c.resolved) << c.target;

    // The same relationships serve two source parts below. External targets are left out whatever
    // the case of the mode, as are entries without an Id and entries nested in another element;
    // "rId1" occurs twice and the later target wins.
    const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"media/a.png\"/><Relationship Id=\"rId2\" Target=\"http://x\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Target=\"http://y\" TargetMode=\"EXTERNAL\"/><Relationship Id=\"rId4\" Target=\"b.xml\" TargetMode=\"Internal\"/>"
        "<Relationship Id=\"rId1\" Target=\"media/later.png\"/><Relationship Target=\"no-id.xml\"/><x><Relationship Id=\"deep\" Target=\"d.xml\"/></x>"
        "</Relationships>";
    // The media entries probe the filter: the folder match is case-sensitive ("Word" is not
    // "word"), the extension match is not ("PNG", "WebP"), emf and svg are no listed image types,
    // and "png" without a dot has no extension.
    auto archive = ZipArchive::open(buildZip({{"word/_rels/document.xml.rels", rels}, {"_rels/root.xml.rels", rels},
                                              {"word/media/photo.PNG", "1"}, {"word/media/sub/chart.jpeg", "2"}, {"word/media/image3.emf", "3"},
                                              {"word/media/drawing.svg", "4"}, {"Word/media/image1.png", "5"}, {"word/media/.png", "6"},
                                              {"word/media/scan.v2.WebP", "7"}, {"word/media/png", "8"}}));
    ASSERT_TRUE(archive);
    const std::map<std::string, std::string> expected{{"rId1", "word/media/later.png"}, {"rId4", "word/b.xml"}};
    EXPECT_EQ(relationshipTargets(*archive, "word/document.xml"), expected);
    // A part in the package root has an empty source folder, so its targets get no folder in
    // front.
    EXPECT_EQ(relationshipTargets(*archive, "root.xml").at("rId1"), "media/later.png");
    // A part without a relationships file gives an empty map rather than an error.
    EXPECT_TRUE(relationshipTargets(*archive, "word/styles.xml").empty());
    // The extension is the text after the last dot, also when the name begins with it.
    const std::vector<std::pair<std::string, std::string>> media{{"word/media/photo.PNG", "photo.PNG"},
                                                                 {"word/media/sub/chart.jpeg", "chart.jpeg"},
                                                                 {"word/media/.png", ".png"},
                                                                 {"word/media/scan.v2.WebP", "scan.v2.WebP"}};
    EXPECT_EQ(mediaEntries(*archive, "word"), media);
    EXPECT_EQ(imageExtensions(), (std::set<std::string, std::less<>>{"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "webp"}));
}

TEST(ChartText, TablesListsAxesAndPoints)
{
    auto chart = [](const std::string& inner) { return "<c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:chart>" + inner + "</c:chart></c:chartSpace>"; };
    auto points = [](const std::vector<std::pair<std::string, std::string>>& list) {
        std::string out;
        for (const auto& [index, value] : list) out += "<c:pt idx=\"" + index + "\"><c:v>" + value + "</c:v></c:pt>";
        return out;
    };
    auto series = [&](const std::string& name, const std::string& categories, const std::string& values) {
        // An empty name or category list leaves its element out altogether, which is how the cases
        // reach the "Reeks 1" names and the numbered rows.
        return "<c:ser>" + (name.empty() ? std::string() : "<c:tx><c:v>" + name + "</c:v></c:tx>") +
               (categories.empty() ? std::string() : "<c:cat>" + categories + "</c:cat>") + "<c:val>" + values + "</c:val></c:ser>";
    };
    auto title = [](const std::string& text) { return "<c:title><c:tx><a:t>" + text + "</a:t></c:tx></c:title>"; };
    auto axis = [&](const std::string& kind, const std::string& text) { return "<c:" + kind + ">" + title(text) + "</c:" + kind + ">"; };
    struct Case {
        const char* name;
        std::string xml;
        std::optional<std::string> text;
    };
    // The table has as many rows as the highest accepted point index plus one: indexes 0, "+1" and
    // 3 give four rows with the third blank, while -1, 10000 and "2a" are dropped. Axis labels go
    // by position, the category axis before the value axis whatever their order in the XML. An
    // empty category title keeps the first place but prints nothing, so the value axis stays
    // "Y-as"; with no category axis at all it becomes "X-as".
    const std::vector<Case> cases{
        {"two named series over categories",
         chart(title("Omzet") + "<c:plotArea><c:barChart>" + series("2023", points({{"0", "Q1"}, {"1", "Q2"}}), points({{"0", "10"}, {"1", "12.5"}})) +
               series("2024", "", points({{"0", "11"}, {"1", "13"}})) + "</c:barChart></c:plotArea>"),
         "### Grafiek: Omzet\n\n| Categorie | 2023 | 2024 |\n| --- | --- | --- |\n| Q1 | 10 | 11 |\n| Q2 | 12.5 | 13 |"},
        {"unnamed series, rows beyond the categories, short series, cleaned cells",
         chart("<c:plotArea>" + series("", points({{"0", "a|b"}}), points({{"0", "1"}, {"1", "2\nx"}, {"2", "3"}})) +
               series("", "", points({{"0", "4"}})) + "</c:plotArea>"),
         "### Grafiek: Grafiek\n\n| Categorie | Reeks 1 | Reeks 2 |\n| --- | --- | --- |\n| a\\|b | 1 | 4 |\n| 2 | 2 x |  |\n| 3 | 3 |  |"},
        {"sparse and invalid point indexes",
         chart(series("s", "", points({{"0", "a"}, {"3", "d"}, {"-1", "n"}, {"10000", "n"}, {"2a", "n"}, {"+1", "b"}}))),
         "### Grafiek: Grafiek\n\n| Categorie | s |\n| --- | --- |\n| 1 | a |\n| 2 | b |\n| 3 |  |\n| 4 | d |"},
        {"axis titles: category and value; an empty or colon-ended one dropped",
         chart(title("T") + "<c:plotArea>" + axis("catAx", "Maand") + axis("valAx", "Aantal") + series("s", "", points({{"0", "1"}})) + "</c:plotArea>"),
         "### Grafiek: T\n\n- X-as: Maand\n- Y-as: Aantal\n\n| Categorie | s |\n| --- | --- |\n| 1 | 1 |"},
        {"an empty category axis title drops its line; the value axis keeps the second",
         chart(title("T") + "<c:plotArea>" + axis("valAx", "Aantal") + axis("catAx", "") + "</c:plotArea>"),
         "### Grafiek: T\n\n- Y-as: Aantal\n\n- T\n- Aantal"},
        {"a value axis alone gives the first line", chart(title("T") + "<c:plotArea>" + axis("valAx", "Aantal") + "</c:plotArea>"),
         "### Grafiek: T\n\n- X-as: Aantal\n\n- T\n- Aantal"},
        {"a title ending in a colon and a space is dropped too",
         chart(title("T") + "<c:plotArea>" + axis("catAx", "Maand: ") + axis("dateAx", "Dag") + series("s", "", points({{"0", "1"}})) + "</c:plotArea>"),
         "### Grafiek: T\n\n- Y-as: Dag\n\n| Categorie | s |\n| --- | --- |\n| 1 | 1 |"},
        {"no series: its texts as a list", chart("<c:plotArea/><a:t>Een</a:t><a:t></a:t><a:t>Twee</a:t>"), "### Grafiek: Grafiek\n\n- Een\n- Twee"},
        {"empty chart", chart(""), std::nullopt},
        {"no chart element", "<c:chartSpace xmlns:c=\"c\"/>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = parseXML(c.xml);
        ASSERT_TRUE(document) << c.name;
        // A chart with neither series nor texts gives no value, which differs from an empty
        // string; callers can then leave the chart out.
        EXPECT_EQ(chartMarkdown(rootElement(**document)), c.text) << c.name;
    }

    const std::string one = chart(title("Een"));
    // Of these parts two count: colour, style and relationship parts, another application's folder
    // and XML that does not parse are passed over without an error. "Chart4.XML" shows that the
    // name is matched without regard to case.
    auto archive = ZipArchive::open(buildZip({{"word/charts/chart1.xml", one}, {"word/charts/colors1.xml", one}, {"word/charts/style1.xml", one},
                                              {"word/charts/_rels/chart1.xml.rels", one}, {"ppt/charts/chart2.xml", one},
                                              {"word/charts/chart3.xml", "<broken"}, {"word/charts/Chart4.XML", chart(title("Vier"))}}));
    ASSERT_TRUE(archive);
    // Without series the chart falls back to listing its texts, and its own title is one of them,
    // hence "Een" twice.
    EXPECT_EQ(chartTexts(*archive, "word"), (std::vector<std::string>{"### Grafiek: Een\n\n- Een", "### Grafiek: Vier\n\n- Vier"}));
}

TEST(XMLElementHelpers, LocalNamesChildrenDescendantsAndAttributes)
{
    // The markup mixes prefixed and bare names, names ending in colons, a table nested in a cell,
    // and "id" attributes with and without a prefix in both orders.
    auto document = parseXML("<w:tbl xmlns:w=\"w\" xmlns:r=\"r\">text<w:tr><w:tc><w:p>a</w:p><tbl><tr><tc>b</tc></tr></tbl></w:tc></w:tr>"
                             "<r/><w:r/><w:rPr/><a:b: x=\"1\"/><q::/><e id=\"plain\" r:id=\"prefixed\"/><f r:id=\"only\" id=\"after\"/></w:tbl>");
    ASSERT_TRUE(document);
    pugi::xml_node root = rootElement(**document);
    auto names = [](const std::vector<pugi::xml_node>& nodes) {
        std::vector<std::string> list;
        for (pugi::xml_node node : nodes) list.emplace_back(node.name());
        return list;
    };
    EXPECT_EQ(names(children(root, "r")), (std::vector<std::string>{"r", "w:r"}));
    // Descendants come in document order and the search goes on inside a match, so the cell of the
    // nested table follows the cell that holds it.
    EXPECT_EQ(names(descendants(root, "tc")), (std::vector<std::string>{"w:tc", "tc"}));
    EXPECT_EQ(plainName(firstChild(root, "b")), "b");
    EXPECT_EQ(plainName(root.child("q::")), "q");
    // The paragraph holds a text node only, and text nodes are no child elements.
    EXPECT_TRUE(childElements(firstChild(firstChild(firstChild(root, "tr"), "tc"), "p")).empty());
    EXPECT_EQ(std::string(descend(root, {"tr", "tc", "p"}).name()), "w:p");
    // A step that finds nothing gives an empty node, while an empty path gives the starting node
    // itself.
    EXPECT_FALSE(descend(root, {"body", "tr"}));
    EXPECT_EQ(descend(root, {}), root);
    pugi::xml_node e = firstChild(root, "e");
    EXPECT_EQ(attributeValue(e, "id", "r"), std::optional<std::string>("prefixed"));
    // Without a prefix the first attribute with that local name wins, whether prefixed or not:
    // "plain" on this element, "only" on the next. With a prefix nothing else will do, so "x"
    // finds no value.
    EXPECT_EQ(attributeValue(e, "id"), std::optional<std::string>("plain"));
    EXPECT_EQ(attributeValue(firstChild(root, "f"), "id"), std::optional<std::string>("only"));
    EXPECT_EQ(attributeValue(firstChild(root, "f"), "id", "x"), std::nullopt);
    EXPECT_EQ(text(firstChild(root, "tr")), "ab");
}
