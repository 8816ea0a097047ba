/*
 * Checks the XML and package helpers on short strings in memory, without opening a real document.
 * The first half follows text through escaping, parsing, printing and reading back; the second
 * covers lookups by namespace, inserting elements, and the part names and relationships that tie a
 * package together. Parsed elements are pugixml handles into their document, so each test keeps
 * the parsed root alive while it uses them.
 */
#include "ToolsOffice/OfficeXML.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ToolsOffice;

TEST(OfficeXMLTests, EscapingDropsWhatXMLForbids)
{
    // Form feed, the zero byte and U+FFFF are not allowed in XML 1.0 and vanish, so x, y and z
    // join up; tab, newline and carriage return are allowed and stay. A lone C3 byte is broken
    // UTF-8 and becomes the replacement character U+FFFD, while a complete two-byte letter passes
    // unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a<b & \"c\" 'd' > e", "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt; e"},
        {std::string("x\fy") + '\0' + "z\xEF\xBF\xBF", "xyz"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
        {"één", "één"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(xmlEscaped(input), expected);
}

TEST(OfficeXMLTests, ParsingReportsItsTwoFailures)
{
    // Malformed text and empty input have separate messages, so callers can tell them apart.
    EXPECT_EQ(parseXMLRootElement("<a><b></a>").error().message, "Ongeldige XML in het document.");
    EXPECT_EQ(parseXMLRootElement("").error().message, "Ongeldige XML.");
    auto root = parseXMLRootElement("<w:p xmlns:w=\"urn:w\"><w:r><w:t>a</w:t></w:r><w:t>b</w:t></w:p>");
    ASSERT_TRUE(root);
    // Text is gathered at any depth and in document order: a from inside the run, then b directly
    // under the paragraph.
    EXPECT_EQ(descendantText(root->element(), "urn:w"), "ab");
}

// An open and close pair and a self-closing tag mean the same in XML, but the difference survives
// a parse and print.
TEST(OfficeXMLTests, EmptyElementsKeepTheirWrittenForm)
{
    // A /> inside an attribute value must not be taken for the end of a tag. An element that held
    // only a comment prints as a pair, a single space counts as content, attribute quotes become
    // double, and a byte order mark is dropped.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<a></a>", "<a></a>"},
        {"<a/>", "<a/>"},
        {"<r><a></a><b/><c x=\"/>\"></c><d y='1'\n/></r>", "<r><a></a><b/><c x=\"/>\"></c><d y=\"1\"/></r>"},
        {"<r><a><!--gone--></a><b> </b></r>", "<r><a></a><b> </b></r>"},
        {"\xEF\xBB\xBF<w:p xmlns:w=\"urn:w\"><w:t></w:t><w:r/></w:p>", "<w:p xmlns:w=\"urn:w\"><w:t></w:t><w:r/></w:p>"},
    };
    for (const auto& [input, expected] : cases) {
        auto root = parseXMLRootElement(input);
        ASSERT_TRUE(root) << input;
        std::ostringstream out;
        // Raw format adds no indentation or line breaks, so the output can be compared character
        // by character.
        root->element().print(out, "", pugi::format_raw);
        EXPECT_EQ(out.str(), expected) << input;
    }
}

TEST(OfficeXMLTests, DescendantTextTakesEveryTextOfEachT)
{
    // A comment or CDATA section splits the text into several nodes, so reading only the first
    // would give a instead of ab. CDATA content is taken literally, nested elements count, and a t
    // from another namespace does not.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<w:t>a<!--c-->b</w:t>", "ab"},
        {"<w:t>a<![CDATA[<b>]]>c</w:t>", "a<b>c"},
        {"<w:t>a<w:x>b</w:x></w:t>", "ab"},
        {"<w:t></w:t><w:t/><o:t>x</o:t>", ""},
    };
    for (const auto& [inner, expected] : cases) {
        auto root = parseXMLRootElement("<w:p xmlns:w=\"urn:w\" xmlns:o=\"urn:o\">" + inner + "</w:p>");
        ASSERT_TRUE(root) << inner;
        EXPECT_EQ(descendantText(root->element(), "urn:w"), expected) << inner;
    }
}

TEST(OfficeXMLTests, QueriesMatchLocalNameAndNamespace)
{
    // The unprefixed x with id 2 sits inside b:x but belongs to the default namespace urn:a, so
    // prefix, depth and namespace can be told apart.
    auto root = parseXMLRootElement("<r xmlns=\"urn:a\" xmlns:b=\"urn:b\"><b:x id=\"1\"><x id=\"2\"/></b:x><x id=\"3\"/><y/></r>");
    ASSERT_TRUE(root);
    const auto element = root->element();
    EXPECT_FALSE(firstChild(element, "x", "urn:c"));
    EXPECT_EQ(attribute(firstChild(element, "x", "urn:b"), "id"), "1");
    // Only direct children are considered: the answer is 3, although the nested x with id 2 comes
    // earlier in the document.
    EXPECT_EQ(attribute(firstChild(element, "x", "urn:a"), "id"), "3");
    std::vector<std::string> ids;
    for (auto node : descendants(element, "x", "urn:a")) ids.push_back(node.attribute("id").value());
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3"}));
    // Counts b:x, both x elements and y; the starting element itself is left out.
    EXPECT_EQ(allDescendantElements(element).size(), 4u);
    EXPECT_EQ(childElements(element).size(), 3u);
    // The element y has no attribute v yet, so setting one also has to create it.
    setAttributeValue(firstChild(element, "y", "urn:a"), "v", "1");
    EXPECT_EQ(attribute(firstChild(element, "y", "urn:a"), "v"), "1");
    EXPECT_EQ(qualifiedNamePrefix("w:p"), "w");
    EXPECT_EQ(qualifiedNamePrefix("p"), std::nullopt);
}

TEST(OfficeXMLTests, NewElementsTakeTheTemplatesNamespaceAndPlace)
{
    auto root = parseXMLRootElement("<w:p xmlns:w=\"urn:w\" xmlns:r=\"urn:r\" r:id=\"x\"><w:r/><w:t/></w:p>");
    ASSERT_TRUE(root);
    const auto paragraph = root->element();
    const auto run = firstChild(paragraph, "r", "urn:w");
    auto other = parseXMLRootElement("<elsewhere/>");
    ASSERT_TRUE(other);

    // The template supplies the prefix and namespace, so b becomes w:b, and the third argument
    // places it in front of the run.
    auto before = insertChild(paragraph, makeNamespacedElement("b", paragraph), run);
    // The reference comes from another document and is no child of this paragraph; the new element
    // is then put at the end.
    auto appended = insertChild(paragraph, makeNamespacedElement("e", paragraph), other->element());
    EXPECT_EQ(std::string_view(before.name()), "w:b");
    EXPECT_EQ(namespaceURI(before), "urn:w");
    std::vector<std::string> names;
    for (auto child : childElements(paragraph)) names.push_back(child.name());
    EXPECT_EQ(names, (std::vector<std::string>{"w:b", "w:r", "w:t", "w:e"}));
    EXPECT_EQ(std::string_view(appended.name()), "w:e");

    auto plain = parseXMLRootElement("<p/>");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string_view(makeNamespacedElement("r", plain->element()).element().name()), "r");

    EXPECT_EQ(attributeValue(paragraph, "id", "urn:r", "r:id"), "x");
    // An attribute that is not there gives nullopt, which keeps it distinct from one with an empty
    // value.
    EXPECT_EQ(attributeValue(paragraph, "id", "urn:other", "q:id"), std::nullopt);
}

TEST(OfficeXMLTests, PackagePaths)
{
    EXPECT_EQ(relationshipsPartName("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(relationshipsPartName("a.xml"), "_rels/a.xml.rels");
    // An empty part name stands for the package itself, whose relationships are in _rels/.rels.
    EXPECT_EQ(relationshipsPartName(""), "_rels/.rels");
    // Targets are resolved from the folder of the source part, and a leading slash starts at the
    // package root. In the last row the first .. leaves a, and the second has nothing left to
    // remove and is ignored.
    const std::vector<std::tuple<std::string, std::string, std::string>> resolved{
        {"../media/image1.png", "ppt/slides/slide1.xml", "ppt/media/image1.png"},
        {"media/image1.png", "word/document.xml", "word/media/image1.png"},
        {"/word/document.xml", "", "word/document.xml"},
        {"../../x.xml", "a/b.xml", "x.xml"},
    };
    for (const auto& [target, source, expected] : resolved) EXPECT_EQ(resolvePartTarget(target, source), expected);
    // The reverse direction: shared leading folders are dropped and each remaining source folder
    // becomes one .., so from ppt/slides to ppt/media takes a single step up.
    const std::vector<std::tuple<std::string, std::string, std::string>> relative{
        {"word/document.xml", "word/media/image1.png", "media/image1.png"},
        {"ppt/slides/slide1.xml", "ppt/media/image1.png", "../media/image1.png"},
        {"xl/worksheets/sheet1.xml", "xl/drawings/drawing1.xml", "../drawings/drawing1.xml"},
        {"document.xml", "media/a.png", "media/a.png"},
    };
    for (const auto& [source, target, expected] : relative) EXPECT_EQ(relativePartTarget(source, target), expected);
}

TEST(OfficeXMLTests, RelationshipsReadOrEmpty)
{
    // Keys are the names relationshipsPartName gives, so bad.xml is looked up as
    // _rels/bad.xml.rels.
    PartEntries entries{
        {"word/_rels/document.xml.rels",
         "<Relationships xmlns=\"urn:r\"><Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/><Other/><Relationship Id=\"rId2\"/></Relationships>"},
        {"_rels/bad.xml.rels", "not xml"},
    };
    // The element Other is skipped, but a Relationship without Type or Target is kept with empty
    // strings.
    EXPECT_EQ(readRelationships(entries, "word/document.xml"),
              (std::vector<Relationship>{{"rId1", "t", "styles.xml"}, {"rId2", "", ""}}));
    // An unreadable part and an absent one both give an empty list, so callers cannot tell the two
    // apart.
    EXPECT_TRUE(readRelationships(entries, "bad.xml").empty());
    EXPECT_TRUE(readRelationships(entries, "none.xml").empty());
}
