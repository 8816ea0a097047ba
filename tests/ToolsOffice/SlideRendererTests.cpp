/*
 * Checks the slide renderer from the outside: small PPTX packages are assembled in memory as XML
 * text, rendered to PDF, and the result is read back as page counts, pixel colours, page text or
 * warnings. The string helpers nest into each other, from paragraph to text body to shape to slide
 * part, and a deck ties the parts together with relationships before zipping them. Some tests skip
 * the PDF and call single steps, such as colour, fill, frame or label lookup, with an XML
 * fragment. Expected colours depend on the deck's default theme and expected positions on a page
 * of 960 x 540 points, so changing those defaults shifts many expectations at once.
 */
#include "ToolsOffice/SlideRenderer.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"
#include "ToolsOffice/ZipPackage.h"
#include "TestImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <map>
#include <tuple>

using namespace ToolsOffice;
using ::testing::HasSubstr;

namespace {

// The leading space matters: the text is pasted straight behind an element name, as in "<p:sld" +
// ns.
const std::string ns = R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Ends in a slash because rels() appends the type suffix directly, so "slide" or "image" completes
// the relationship type.
const std::string relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds the relationship part that links one package part to others. Targets are relative to the
// folder of the part that owns the relationships, which is why slides use "../slideLayouts/" and
// the presentation uses "slides/".
std::string rels(const std::vector<std::array<std::string, 3>>& list) // id, type suffix, target
{
    std::string xml = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : list)
        xml += "<Relationship Id=\"" + id + "\" Type=\"" + relType + type + "\" Target=\"" + target + "\"/>";
    return xml + "</Relationships>";
}

// Takes points and writes the file format's EMU, 12700 to the point, so rect(10, 10, 100, 20)
// gives an offset of 127000 by 127000 and an extent of 1270000 by 254000. Negative offsets are
// allowed; the warning tests use x = -10 to push a box over the left edge.
std::string rect(double x, double y, double w, double h)
{
    auto emu = [](double points) { return std::to_string(static_cast<long long>(points * 12700)); };
    return "<a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/></a:xfrm>";
}

// A filled rectangle shape, with optional text.
std::string box(double x, double y, double w, double h, const std::string& fill, const std::string& body = "")
{
    // An empty fill becomes an explicit noFill, not a missing element, so nothing is left to
    // inherit. The outline is switched off too: a border would add pixels of another colour near
    // the probed points.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"b\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" + rect(x, y, w, h) +
           "<a:prstGeom prst=\"rect\"/>" + (fill.empty() ? "<a:noFill/>" : "<a:solidFill><a:srgbClr val=\"" + fill + "\"/></a:solidFill>") +
           "<a:ln><a:noFill/></a:ln></p:spPr>" + body + "</p:sp>";
}

// The body properties are a whole element rather than attributes, so that a test can put children
// such as spAutoFit inside it.
std::string textBody(const std::string& paragraphs, const std::string& bodyProperties = "<a:bodyPr/>")
{
    return "<p:txBody>" + bodyProperties + paragraphs + "</p:txBody>";
}

// Neither the text nor the run properties are escaped here, so the text has to be valid XML
// content already.
std::string paragraph(const std::string& text, const std::string& runProperties = "") { return "<a:p><a:r>" + runProperties + "<a:t>" + text + "</a:t></a:r></a:p>"; }

// Also serves for layouts and masters, which therefore have a p:sld root in these decks. The root
// attributes need their own leading space, as in " showMasterSp=\"0\"", and the background has to
// come before the shape tree.
std::string slidePart(const std::string& shapes, const std::string& background = "", const std::string& rootAttributes = "")
{
    return "<p:sld" + ns + rootAttributes + "><p:cSld>" + background + "<p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + shapes +
           "</p:spTree></p:cSld></p:sld>";
}

// A deck: slides (part texts), one layout, one master and a theme; `size` the sldSz element.
struct Deck {
    // Slide texts in presentation order. An empty list still gives a valid package, and the
    // renderer answers it with one empty page.
    std::vector<std::string> slides;
    std::string layout = slidePart("");
    std::string master = slidePart("");
    // Defines just dk1, lt1 and accent1. Tests that expect C00000 rely on accent1 from here, and
    // the other accents are absent on purpose-built decks unless a test sets a theme itself.
    std::string theme = R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:clrScheme name="t"><a:dk1><a:srgbClr val="111111"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:accent1><a:srgbClr val="C00000"/></a:accent1></a:clrScheme></a:themeElements></a:theme>)";
    // 12192000 by 6858000 EMU is 960 by 540 points, the page on which the colour probes are
    // placed.
    std::string size = R"(<p:sldSz cx="12192000" cy="6858000"/>)";
    // Holds one-based slide numbers as text, so "2" leaves out the second slide, while layoutOf
    // below counts from zero.
    std::vector<std::string> missingSlides; // slide ids whose part is left out
    // Use ids from "rId2" on: "rId1" is taken by the layout relationship that bytes() puts in
    // front.
    std::vector<std::array<std::string, 3>> slideRelations; // added to every slide's own
    // Part name and bytes, written as given. A part that needs relationships must bring its own
    // .rels entry; leaving that out is how a test makes a master without a theme.
    std::vector<std::pair<std::string, std::string>> extraParts;
    std::map<std::size_t, std::string> layoutOf; // slide index -> its layout part, when not layout 1

    // Turns the description into PPTX bytes. Slide i gets number i + 1 in its file name and
    // relationship id, and the chain slide, layout, master, theme is laid down through .rels
    // parts. No [Content_Types].xml is written, so the renderer under test has to find its way by
    // relationships alone.
    std::string bytes() const
    {
        ZipPackage package;
        std::string ids;
        std::vector<std::array<std::string, 3>> presentationRels;
        for (std::size_t i = 0; i < slides.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            // Slide ids start at 256, the lowest value the format allows. The first slide becomes
            // id 256 with rId1, the second 257 with rId2.
            ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + n + "\"/>";
            presentationRels.push_back({"rId" + n, "slide", "slides/slide" + n + ".xml"});
            // Skipping happens after the id and the relationship are recorded, so the presentation
            // keeps pointing at a slide part that is not in the package. Moving this check up
            // would merely make a shorter deck.
            if (std::ranges::find(missingSlides, n) != missingSlides.end()) continue;
            package.setEntry("ppt/slides/slide" + n + ".xml", slides[i]);
            // A copy for each slide: the layout relationship inserted below differs per slide and
            // must not pile up in the shared list.
            auto relations = slideRelations;
            const auto layoutName = layoutOf.contains(i) ? layoutOf.at(i) : std::string("slideLayout1.xml");
            relations.insert(relations.begin(), {"rId1", "slideLayout", "../slideLayouts/" + layoutName});
            package.setEntry("ppt/slides/_rels/slide" + n + ".xml.rels", rels(relations));
        }
        package.setEntry("ppt/presentation.xml", "<p:presentation" + ns + "><p:sldIdLst>" + ids + "</p:sldIdLst>" + size + "</p:presentation>");
        package.setEntry("ppt/_rels/presentation.xml.rels", rels(presentationRels));
        package.setEntry("ppt/slideLayouts/slideLayout1.xml", layout);
        package.setEntry("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}}));
        package.setEntry("ppt/slideMasters/slideMaster1.xml", master);
        package.setEntry("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels({{"rId1", "theme", "../theme/theme1.xml"}}));
        package.setEntry("ppt/theme/theme1.xml", theme);
        for (const auto& [name, bytes] : extraParts) package.setEntry(name, bytes);
        return package.archive().value_or("");
    }
};

// Renders a deck and reports failures without stopping, because ASSERT macros cannot be used in a
// function that returns a value. After a failure the caller gets an empty Output and has to check
// the PDF itself.
SlideRenderer::Output rendered(const Deck& deck)
{
    auto renderer = SlideRenderer::init(deck.bytes());
    EXPECT_TRUE(renderer);
    if (!renderer) return {};
    auto output = renderer->renderPDF();
    EXPECT_TRUE(output) << (output ? "" : output.error().message);
    return output ? *output : SlideRenderer::Output{};
}

// Returns a null pointer when the bytes do not open as a PDF, so callers must assert on the result
// before they dereference it.
std::unique_ptr<ToolsDocuments::PDFDocument> pdfOf(const std::string& bytes)
{
    auto document = ToolsDocuments::PDFDocument::open(bytes);
    return document ? std::move(*document) : nullptr;
}

// The colour at a point of a page, in points from the top left, as "RRGGBB".
std::string colorAt(const ToolsDocuments::PDFDocument& pdf, int page, double x, double y)
{
    // The coordinates in points are used directly as pixel positions, which holds because the page
    // is rendered at one pixel per point. With another scale every probe in these tests would land
    // elsewhere.
    auto bitmap = pdf.renderPage(page, 1);
    // "none" can never equal a six-digit colour, so a page that fails to render fails the
    // comparison and shows up clearly in its message.
    if (!bitmap) return "none";
    l_uint32 value = 0;
    // The casts drop fractions, so a probe at 150.9 reads pixel 150. Probes should stay a few
    // points away from edges, where antialiasing mixes colours.
    pixGetPixel(bitmap->pix(), static_cast<l_int32>(x), static_cast<l_int32>(y), &value);
    l_int32 r = 0, g = 0, b = 0;
    extractRGBValues(value, &r, &g, &b);
    // Three channels of 0 to 255 take six hex digits plus the terminator, which fits in eight
    // characters.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
    return text;
}

XMLRoot xml(const std::string& text)
{
    auto root = parseXMLRootElement(text);
    EXPECT_TRUE(root) << text;
    return std::move(*root);
}

} // namespace

// Colour resolution needs an opened renderer for its theme table but no slide, hence the empty
// deck.
TEST(SlideRendererTests, ColoursResolveSchemeSystemPresetAndTransforms)
{
    auto renderer = SlideRenderer::init(Deck{}.bytes());
    ASSERT_TRUE(renderer);
    struct Case {
        const char* colour;
        std::map<std::string, std::string> theme;
        std::optional<SlideColor> expected;
    };
    // The transforms can be followed by hand. Halving the luminance of 808080 gives 64, or 40 hex;
    // an offset of 20% on black gives 0.2 x 255 = 51, or 33 hex; a tint of 40% keeps 40% of black
    // and adds 60% white, 153 or 99 hex; 300% is capped at white. Malformed hex, unlisted presets
    // and scheme names without a theme entry turn black, except bg2, which turns white. A scheme
    // colour without a name reads dk1, and tx2 reads dk2. Just an element that is no colour at all
    // gives no value.
    const std::vector<Case> cases{
        {R"(<a:srgbClr val="808080"><a:lumMod val="50000"/></a:srgbClr>)", {}, SlideColor{"404040", 1}},
        {R"(<a:srgbClr val="000000"><a:lumOff val="20000"/></a:srgbClr>)", {}, SlideColor{"333333", 1}},
        {R"(<a:srgbClr val="000000"><a:tint val="40000"/></a:srgbClr>)", {}, SlideColor{"999999", 1}},
        {R"(<a:srgbClr val="4472C4"><a:lumMod val="60000"/><a:lumOff val="40000"/></a:srgbClr>)", {}, SlideColor{"8FAADC", 1}},
        {R"(<a:srgbClr val="808080"><a:lumMod val="300000"/></a:srgbClr>)", {}, SlideColor{"FFFFFF", 1}},
        {R"(<a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr>)", {}, SlideColor{"FF0000", 0.5}},
        {R"(<a:srgbClr val="FF0000"><a:alpha/></a:srgbClr>)", {}, SlideColor{"FF0000", 1}},
        {R"(<a:srgbClr val="ff00a"/>)", {}, SlideColor{"000000", 1}},
        {R"(<a:srgbClr val="a1b2c3"/>)", {}, SlideColor{"A1B2C3", 1}},
        {R"(<a:schemeClr/>)", {{"dk1", "123456"}}, SlideColor{"123456", 1}},
        {R"(<a:schemeClr/>)", {}, SlideColor{"000000", 1}},
        {R"(<a:schemeClr val="bg2"/>)", {}, SlideColor{"FFFFFF", 1}},
        {R"(<a:schemeClr val="accent1"/>)", {}, SlideColor{"000000", 1}},
        {R"(<a:schemeClr val="tx2"/>)", {{"dk2", "0A0B0C"}}, SlideColor{"0A0B0C", 1}},
        {R"(<a:schemeClr val="phClr"/>)", {{"phClr", "not hex"}}, SlideColor{"000000", 1}},
        {R"(<a:sysClr val="window" lastClr="F0F0F0"/>)", {}, SlideColor{"F0F0F0", 1}},
        {R"(<a:sysClr val="window"/>)", {}, SlideColor{"FFFFFF", 1}},
        {R"(<a:sysClr val="windowText"/>)", {}, SlideColor{"000000", 1}},
        {R"(<a:prstClr val="green"/>)", {}, SlideColor{"008000", 1}},
        {R"(<a:prstClr val="yellow"/>)", {}, SlideColor{"000000", 1}},
        {R"(<a:effectLst/>)", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        // Has to replace the whole theme, not merge into it: the second unnamed scheme colour
        // expects black although the case before it set dk1 to 123456.
        renderer->setTheme(c.theme);
        // resolveColor is given the parent and searches its children for a colour, so each case is
        // wrapped in a solidFill.
        const auto holder = xml(std::string("<a:solidFill xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") + c.colour + "</a:solidFill>");
        EXPECT_EQ(renderer->resolveColor(holder.element()), c.expected);
    }
    // Text that is not a hex colour falls back to a fixed dark slate, while the requested opacity
    // of 0.5 is kept.
    EXPECT_EQ(AttributedDocument::color(std::string("nothex"), 0.5), (RGBAColor{0.2, 0.25, 0.32, 0.5}));
}

// "None" means the file asks for no fill, "unspecified" means it says nothing the renderer can
// use. Mixing them up would either paint over an explicit noFill or drop a fill that should come
// from somewhere else.
TEST(SlideRendererTests, FillsAndOutlinesTellNoneFromUnspecified)
{
    auto renderer = SlideRenderer::init(Deck{}.bytes());
    ASSERT_TRUE(renderer);
    renderer->setTheme({{"accent2", "ED7D31"}});
    using Kind = SlideFill::Kind;
    // A solidFill without a colour counts as none, but an empty gradient counts as unspecified. A
    // gradient is reduced to its first stop, here accent2, which is why the theme above is set
    // before the cases run.
    const std::vector<std::pair<std::string, SlideFill>> cases{
        {"", {Kind::unspecified, {}}},
        {"<a:noFill/>", {Kind::none, {}}},
        {"<a:solidFill/>", {Kind::none, {}}},
        {R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)", {Kind::color, {"00FF00", 1}}},
        {R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="accent2"/></a:gs><a:gs pos="1"><a:srgbClr val="000000"/></a:gs></a:gsLst></a:gradFill>)",
         {Kind::color, {"ED7D31", 1}}},
        {"<a:gradFill/>", {Kind::unspecified, {}}},
        {"<a:pattFill/>", {Kind::unspecified, {}}},
    };
    for (const auto& [fill, expected] : cases) {
        SCOPED_TRACE(fill);
        const auto properties = xml("<p:spPr" + ns + ">" + fill + "</p:spPr>");
        EXPECT_EQ(renderer->fillColor(properties.element()), expected);
    }
    // A null node, which is what pugixml returns for a missing child, must give the default fill
    // so that callers can pass lookups on unchecked.
    EXPECT_EQ(renderer->fillColor(pugi::xml_node()), SlideFill{});
    // noFill wins even with a solidFill beside it, so the outline is absent rather than red.
    const auto none = xml("<a:ln" + ns + "><a:noFill/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>");
    EXPECT_EQ(renderer->lineColor(none.element()), std::nullopt);
    const auto red = xml("<a:ln" + ns + "><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>");
    EXPECT_EQ(renderer->lineColor(red.element()), (SlideColor{"FF0000", 1}));
}

// A placeholder without its own frame takes one from the layout or the master. Tested directly on
// parsed parts, without a package or a renderer instance.
TEST(SlideRendererTests, FramesAreInheritedFromTheFirstMatchingPlaceholder)
{
    // An empty frame leaves the xfrm out, which makes a placeholder that exists but has no
    // position of its own.
    auto placeholderShape = [](const std::string& ph, const std::string& frame) {
        return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"x\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" + frame +
               "</p:spPr></p:sp>";
    };
    const SlideRenderer::Part layoutPart{"layout", parseXMLRootElement(slidePart(placeholderShape(R"(<p:ph type="title"/>)", rect(10, 10, 100, 20)) +
                                                                              placeholderShape(R"(<p:ph idx="5"/>)", "") +
                                                                              placeholderShape(R"(<p:ph type="body" idx="1"/>)", rect(20, 60, 300, 200)) +
                                                                              placeholderShape(R"(<p:ph type="body" idx="2"/>)", rect(400, 60, 300, 200))))
                                                             .value(),
                                         {}};
    const SlideRenderer::Part masterPart{"master", parseXMLRootElement(slidePart(placeholderShape(R"(<p:ph type="dt" idx="5"/>)", rect(1, 2, 3, 4)) +
                                                                              placeholderShape(R"(<p:ph type="ftr"/>)", rect(5, 6, 7, 8))))
                                                             .value(),
                                         {}};
    // The search order is the order of this list, layout before master. It holds plain pointers,
    // so both parts must stay alive as long as the chain is used.
    const std::vector<const SlideRenderer::Part*> chain{&layoutPart, &masterPart};
    struct Case {
        std::string shape;
        std::optional<SlideRect> frame;
    };
    // A centred title matches a plain title, and an untyped placeholder counts as body text. For
    // the date placeholder, the layout's idx 5 entry matches but has no frame, so the master's 1,
    // 2, 3, 4 is used. No match, or a shape that is no placeholder, gives no frame, and a frame on
    // the shape itself goes before the chain.
    const std::vector<Case> cases{
        {placeholderShape(R"(<p:ph type="ctrTitle"/>)", ""), SlideRect{10, 10, 100, 20}},
        // The first body placeholder wins even though a later one carries the same index.
        {placeholderShape(R"(<p:ph idx="2"/>)", ""), SlideRect{20, 60, 300, 200}},
        // A layout placeholder without a frame of its own does not lead on to the master; the
        // search goes on to the master's candidates.
        {placeholderShape(R"(<p:ph type="dt" idx="5"/>)", ""), SlideRect{1, 2, 3, 4}},
        {placeholderShape(R"(<p:ph type="ftr"/>)", ""), SlideRect{5, 6, 7, 8}},
        {placeholderShape(R"(<p:ph type="sldNum"/>)", ""), std::nullopt},
        {placeholderShape("", ""), std::nullopt},
        {placeholderShape(R"(<p:ph type="title"/>)", rect(1, 1, 2, 2)), SlideRect{1, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const auto shape = xml("<p:spTree" + ns + ">" + c.shape + "</p:spTree>");
        // The tree around the shape just declares the namespaces; its first child is the shape
        // being tested.
        EXPECT_EQ(SlideRenderer::shapeFrame(shape.element().first_child(), chain), c.frame);
    }
}

// Page count and page size are read from the finished PDF, so the cases cover the way from slide
// list to output as well as the size parsing.
TEST(SlideRendererTests, PagesFollowTheSlideListAndSize)
{
    struct Case {
        const char* name;
        Deck deck;
        int pages;
        double width, height;
    };
    Deck none;
    Deck fourByThree;
    fourByThree.slides = {slidePart("")};
    // 9144000 / 12700 = 720 points wide, against 960 for the default deck; the height stays 540.
    fourByThree.size = R"(<p:sldSz cx="9144000" cy="6858000"/>)";
    Deck tiny = fourByThree;
    // 100000 / 12700 is about 7.9 points, below the minimum of 10, so the whole size falls back to
    // 960 x 540 rather than the width alone.
    tiny.size = R"(<p:sldSz cx="100000" cy="6858000"/>)";
    Deck missing;
    missing.slides = {slidePart(""), slidePart(""), slidePart("")};
    // Slide 2 stays in the slide list but has no part, so three listed slides give two pages.
    missing.missingSlides = {"2"};
    Deck broken;
    // An unparsable slide still gets its page, unlike a missing one, so the slides after it keep
    // their page numbers.
    broken.slides = {"<p:sld" + ns + "><unclosed>", slidePart("")};
    Deck nested;
    // Two thousand shapes nested in each other are well-formed XML. The expected result is one
    // blank page: the depth must not exhaust the stack or make the whole deck fail.
    nested.slides = {slidePart([] {
        std::string shapes;
        for (int i = 0; i < 2000; ++i) shapes += "<p:sp>";
        for (int i = 0; i < 2000; ++i) shapes += "</p:sp>";
        return shapes;
    }())};
    const std::vector<Case> cases{
        {"no slides: one empty page", none, 1, 960, 540},
        {"nesting beyond any real slide: an empty page", nested, 1, 960, 540},
        {"4:3", fourByThree, 1, 720, 540},
        {"under 10 points wide", tiny, 1, 960, 540},
        {"a missing slide part", missing, 2, 960, 540},
        {"a broken slide: an empty page", broken, 2, 960, 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = rendered(c.deck);
        auto pdf = pdfOf(output.pdf);
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->pageCount(), c.pages);
        EXPECT_EQ(pdf->pageSize(0), (std::pair{c.width, c.height}));
        // Missing, broken and too deeply nested slides are passed over silently; warnings are
        // about text and boxes.
        EXPECT_TRUE(output.warnings.empty());
    }

    // A renderer opens at 960 x 540 and takes the deck's size when it renders; of the slide paths
    // only the package's entries stay, in their order.
    auto renderer = SlideRenderer::init(missing.bytes());
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->slideSize(), (SlideRenderer::Size{960, 540}));
    // The given order is kept rather than sorted, and slide2 drops out because the deck was built
    // without it. Any package entry qualifies, also one that is not a slide.
    EXPECT_EQ(renderer->existingParts({"ppt/slides/slide3.xml", "ppt/slides/slide2.xml", "ppt/presentation.xml", "ppt/slides/slide1.xml"}),
              (std::vector<std::string>{"ppt/slides/slide3.xml", "ppt/presentation.xml", "ppt/slides/slide1.xml"}));
    auto fourByThreeRenderer = SlideRenderer::init(fourByThree.bytes());
    ASSERT_TRUE(fourByThreeRenderer);
    // The size changes as a side effect of rendering, so renderPDF() has to run before slideSize()
    // says anything about the deck.
    ASSERT_TRUE(fourByThreeRenderer->renderPDF());
    EXPECT_EQ(fourByThreeRenderer->slideSize(), (SlideRenderer::Size{720, 540}));
}

// Opening and rendering fail at different moments: a bad ZIP or a package without a presentation
// part is refused by init, while broken presentation XML is found when rendering.
TEST(SlideRendererTests, OpeningFailuresHaveTheirMessages)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"geen zip", "Geen geldig ZIP-bestand."},
        {[] {
             ZipPackage package;
             package.setEntry("ppt/other.xml", "<x/>");
             return package.archive().value();
         }(),
         "Ongeldige Office-documentstructuur."},
    };
    for (const auto& [bytes, message] : cases) {
        auto renderer = SlideRenderer::init(bytes);
        ASSERT_FALSE(renderer);
        // init's error is a variant of failure types; visiting reads the message that each of them
        // carries.
        EXPECT_EQ(std::visit([](const auto& failure) { return failure.message; }, renderer.error()), message);
    }
    ZipPackage broken;
    broken.setEntry("ppt/presentation.xml", "<p:presentation");
    auto renderer = SlideRenderer::init(broken.archive().value());
    // The part is present, so opening succeeds even though its XML is cut off. The failure has to
    // come from renderPDF() below.
    ASSERT_TRUE(renderer);
    auto output = renderer->renderPDF();
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message, "Ongeldige XML in het document.");
}

// The nearest background wins, from slide to layout to master, and shapes of the layout and master
// are painted under the slide's own unless showMasterSp turns them off.
TEST(SlideRendererTests, BackgroundsAndMasterShapesFollowTheChain)
{
    const std::string blueBackground = R"(<p:bg><p:bgPr><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></p:bgPr></p:bg>)";
    // An explicit noFill ends the search, so the slide is white instead of showing the master's
    // blue.
    const std::string noFillBackground = R"(<p:bg><p:bgPr><a:noFill/></p:bgPr></p:bg>)";
    // A background by reference takes its colour from the scheme colour inside it, so accent1
    // comes out as the deck theme's C00000.
    const std::string themeBackground = R"(<p:bg><p:bgRef idx="1001"><a:schemeClr val="accent1"/></p:bgRef></p:bg>)";
    // Covers 0 to 100 points in both directions, so it colours the corner probe at (50, 50) and
    // leaves the centre probe at (480, 270) to the background.
    const std::string greenSquare = box(0, 0, 100, 100, "00FF00");
    struct Case {
        const char* name;
        std::string slideBackground, layout, master, slideAttributes;
        std::string atCentre, atCorner; // colour at (480, 270) and at (50, 50)
    };
    // The attribute works one way down the chain: on the slide it hides the shapes of both layout
    // and master, on the layout it hides those of the master.
    const std::vector<Case> cases{
        {"white without any background", "", slidePart(""), slidePart(""), "", "FFFFFF", "FFFFFF"},
        {"the master's background", "", slidePart(""), slidePart("", blueBackground), "", "0000FF", "0000FF"},
        {"the layout's before the master's", "", slidePart("", themeBackground), slidePart("", blueBackground), "", "C00000", "C00000"},
        {"no fill on the slide is white", noFillBackground, slidePart(""), slidePart("", blueBackground), "", "FFFFFF", "FFFFFF"},
        {"master shapes drawn", "", slidePart(""), slidePart(greenSquare), "", "FFFFFF", "00FF00"},
        {"layout shapes drawn", "", slidePart(greenSquare), slidePart(""), "", "FFFFFF", "00FF00"},
        {"hidden by the slide", "", slidePart(greenSquare), slidePart(greenSquare), " showMasterSp=\"0\"", "FFFFFF", "FFFFFF"},
        {"the layout hides only the master's", "", slidePart(""), slidePart(greenSquare), "", "FFFFFF", "00FF00"},
        {"the layout hides the master's", "", slidePart("", "", " showMasterSp=\"0\""), slidePart(greenSquare), "", "FFFFFF", "FFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck deck;
        deck.slides = {slidePart("", c.slideBackground, c.slideAttributes)};
        deck.layout = c.layout;
        deck.master = c.master;
        auto pdf = pdfOf(rendered(deck).pdf);
        ASSERT_TRUE(pdf);
        EXPECT_EQ(colorAt(*pdf, 0, 480, 270), c.atCentre);
        EXPECT_EQ(colorAt(*pdf, 0, 50, 50), c.atCorner);
    }
}

// The theme table lives in the renderer and carries over from slide to slide, so the order of the
// slides decides the colours here.
TEST(SlideRendererTests, AMasterWithoutThemeKeepsThePreviousSlidesColours)
{
    const std::string accentBackground = R"(<p:bg><p:bgRef idx="1001"><a:schemeClr val="accent1"/></p:bgRef></p:bg>)";
    Deck deck;
    deck.slides = {slidePart(""), slidePart(""), slidePart("")};
    // Keys are slide indexes from zero: the second and third slide use layout 2, the first keeps
    // layout 1 with its themed master. Master 2 gets no .rels part, so it leads to no theme.
    deck.layoutOf = {{1, "slideLayout2.xml"}, {2, "slideLayout2.xml"}};
    deck.extraParts = {
        {"ppt/slideLayouts/slideLayout2.xml", slidePart("")},
        {"ppt/slideLayouts/_rels/slideLayout2.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster2.xml"}})},
        {"ppt/slideMasters/slideMaster2.xml", slidePart("", accentBackground)},
    };
    auto pdf = pdfOf(rendered(deck).pdf);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pageCount(), 3);
    // Page index 1 is the second slide. Its accent1 is the C00000 that the first slide's theme
    // loaded.
    EXPECT_EQ(colorAt(*pdf, 1, 480, 270), "C00000") << "the first slide's theme colours stay";
    Deck first = deck;
    // Now the themeless master comes first. Nothing has filled the theme table yet, so the same
    // accent resolves to black.
    first.layoutOf = {{0, "slideLayout2.xml"}};
    auto empty = pdfOf(rendered(first).pdf);
    ASSERT_TRUE(empty);
    EXPECT_EQ(colorAt(*empty, 0, 480, 270), "000000") << "without any theme yet an accent is black";
}

TEST(SlideRendererTests, ShapesGroupsAndTablesLandWhereTheirFramesSay)
{
    // The group sits at (100, 100) and is 200 x 100 points, while its child space is 400 x 200, so
    // children are halved. The red box of 400 x 200 ends up covering x 100 to 300 and y 100 to
    // 200. A probe at x = 310 would be red if the scaling were skipped.
    const std::string group =
        "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x=\"1270000\" y=\"1270000\"/><a:ext cx=\"2540000\" cy=\"1270000\"/>"
        "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"5080000\" cy=\"2540000\"/></a:xfrm></p:grpSpPr>" +
        box(0, 0, 400, 200, "FF0000") + "</p:grpSp>";
    // The frame's extent of 1 x 1 EMU shows that the grid decides the size: columns of 914400 EMU
    // are 72 points and the row of 381000 is 30. From (500, 100) the cells cover x 500 to 572 and
    // 572 to 644, y 100 to 130. The second cell has no text body and must still be filled.
    const std::string table =
        "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"6350000\" y=\"1270000\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm>"
        "<a:graphic><a:graphicData><a:tbl><a:tblGrid><a:gridCol w=\"914400\"/><a:gridCol w=\"914400\"/></a:tblGrid>"
        "<a:tr h=\"381000\"><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:tcPr></a:tc>"
        "<a:tc><a:tcPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:tcPr></a:tc></a:tr></a:tbl></a:graphicData></a:graphic>"
        "</p:graphicFrame>";
    const std::string ellipse =
        "<p:sp><p:nvSpPr/><p:spPr>" + rect(700, 300, 100, 100) +
        "<a:prstGeom prst=\"ellipse\"/><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></p:spPr></p:sp>";
    // Carries a green fill that must be ignored. The probe at (100, 420) lies inside the frame but
    // off the diagonal from top left to bottom right.
    const std::string lineShape = "<p:sp><p:nvSpPr/><p:spPr>" + rect(20, 400, 100, 100) +
                                  "<a:prstGeom prst=\"line\"/><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></p:spPr></p:sp>";
    auto picture = [](const std::string& id, double x) {
        return "<p:pic><p:nvPicPr/><p:blipFill><a:blip r:embed=\"" + id + "\"/></p:blipFill><p:spPr>" + rect(x, 450, 60, 60) +
               "</p:spPr></p:pic>";
    };
    Deck deck;
    deck.slides = {slidePart(group + table + ellipse + lineShape + picture("rId2", 300) + picture("rId3", 400))};
    // Both relationships exist, but no part is stored for missing.png, so the second picture fails
    // at the package lookup and not at the id.
    deck.slideRelations = {{"rId2", "image", "../media/image1.png"}, {"rId3", "image", "../media/missing.png"}};
    deck.extraParts = {{"ppt/media/image1.png", TestImages::png(4, 4)}};
    auto pdf = pdfOf(rendered(deck).pdf);
    ASSERT_TRUE(pdf);
    const std::vector<std::tuple<double, double, std::string>> probes{
        {150, 150, "FF0000"}, // inside the group's scaled child
        {310, 150, "FFFFFF"}, // where the unscaled child would reach
        {540, 115, "00FF00"}, // first table cell: 72 points wide from x 500
        {610, 115, "0000FF"}, // second table cell
        {750, 350, "000000"}, // the ellipse's centre
        {703, 303, "FFFFFF"}, // its bounding box's corner
        {100, 420, "FFFFFF"}, // a line is never filled
        {330, 480, "808080"}, // the grey picture stretched into its frame
        {430, 480, "FFFFFF"}, // a picture whose part is missing leaves no trace
    };
    // EXPECT rather than ASSERT, so one misplaced shape does not hide the results of the other
    // probes.
    for (const auto& [x, y, expected] : probes) EXPECT_EQ(colorAt(*pdf, 0, x, y), expected) << x << "," << y;
}

// The count of a page's pixels by colour, as "RRGGBB".
std::map<std::string, std::size_t> pagePixels(const ToolsDocuments::PDFDocument& pdf, int page)
{
    // Counting the whole page catches stray marks anywhere, which single probes with colorAt would
    // miss.
    std::map<std::string, std::size_t> counts;
    auto bitmap = pdf.renderPage(page, 1);
    if (!bitmap) return counts;
    for (l_int32 y = 0; y < static_cast<l_int32>(pixGetHeight(bitmap->pix())); ++y)
        for (l_int32 x = 0; x < static_cast<l_int32>(pixGetWidth(bitmap->pix())); ++x) {
            l_uint32 value = 0;
            pixGetPixel(bitmap->pix(), x, y, &value);
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(value, &r, &g, &b);
            char text[8];
            std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
            // A colour seen for the first time starts at zero in the map, so no separate insert is
            // needed.
            ++counts[text];
        }
    return counts;
}

// A chart that cannot be read leaves its frame blank, without a placeholder box and without
// failing the slide.
TEST(SlideRendererTests, ChartFramesShowReadableChartsAndNothingElse)
{
    // Left open after c:chart, so that the texts built on it add their content and close both
    // elements.
    const std::string chartSpace = R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart>)";
    // The values 3 and 5 are literals in the chart part, so no embedded workbook is needed to draw
    // the bars.
    const std::string barChart = chartSpace +
                                 "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:ser><c:val><c:numLit><c:pt idx=\"0\"><c:v>3</c:v></c:pt>"
                                 "<c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numLit></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
    // Places the chart at (200, 100) with a height of 300 points. The width is variable so that a
    // case can pass 0, a frame with no area to draw in.
    auto chartFrame = [](double width) {
        return "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"2540000\" y=\"1270000\"/><a:ext cx=\"" +
               std::to_string(static_cast<long long>(width * 12700)) +
               "\" cy=\"3810000\"/></p:xfrm><a:graphic><a:graphicData><c:chart "
               "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId4\"/></a:graphicData></a:graphic></p:graphicFrame>";
    };
    struct Case {
        const char* name;
        std::string part; // the chart part's bytes; empty leaves the part out of the package
        double width;
        bool drawn;
    };
    const std::vector<Case> cases{
        {"bar chart", barChart, 400, true},
        {"not XML", "<c:chartSpace", 400, false},
        {"no plot area", chartSpace + "</c:chart></c:chartSpace>", 400, false},
        {"missing part", "", 400, false},
        {"frame without width", barChart, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck deck;
        deck.slides = {slidePart(chartFrame(c.width))};
        deck.slideRelations = {{"rId4", "chart", "../charts/chart1.xml"}};
        // For an empty part the relationship above remains, so the slide refers to a chart that
        // the package does not have.
        if (!c.part.empty()) deck.extraParts = {{"ppt/charts/chart1.xml", c.part}};
        auto pdf = pdfOf(rendered(deck).pdf);
        ASSERT_TRUE(pdf);
        const auto pixels = pagePixels(*pdf, 0);
        const std::size_t white = pixels.contains("FFFFFF") ? pixels.at("FFFFFF") : 0;
        std::size_t all = 0;
        for (const auto& [colour, count] : pixels) all += count;
        // More than 100 pixels is enough to prove that real bars are there, without fixing their
        // exact size or the antialiased edges.
        if (c.drawn) EXPECT_GT(pixels.count("4472C4") ? pixels.at("4472C4") : 0, 100u); // the first palette colour's bars
        else EXPECT_EQ(white, all); // nothing at all, no box where the chart would be
    }
}

// Warnings have to point the user to a page of the PDF, so they count drawn slides. The tested
// slide is third in the deck, but the missing second one makes it "Dia 2".
TEST(SlideRendererTests, TextWarningsNameTheDrawnSlideAndTheText)
{
    const std::string longText = paragraph("Een zin die veel te lang is voor dit kleine vak en dus over de rand loopt, ver over de rand");
    std::string tinyLines;
    // Font sizes are in hundredths of a point, so 100 is 1 point. These paragraphs have no run,
    // just the end-of-paragraph size.
    for (int i = 0; i < 30; ++i) tinyLines += "<a:p><a:endParaRPr sz=\"100\"/></a:p>";
    struct Case {
        const char* name;
        std::string shapes;
        std::vector<std::string> warnings; // of the second drawn slide
    };
    // The quoted text is cut at 60 characters, the last of which is the space after "over", hence
    // the gap before the closing quote. A box that may grow to fit its text gives no overflow
    // warning. A box at x = -10 is reported for leaving the slide, but not when its text is blank,
    // since there is nothing to lose or to quote.
    const std::vector<Case> cases{
        {"overflow", box(100, 100, 100, 30, "", textBody(longText)),
         {"Dia 2: de tekst past niet in het vak (\"Een zin die veel te lang is voor dit kleine vak en dus over \")."}},
        {"grows to fit", box(100, 100, 100, 30, "", textBody(longText, "<a:bodyPr><a:spAutoFit/></a:bodyPr>")), {}},
        {"off the slide", box(-10, 100, 200, 100, "", textBody(paragraph("Korte tekst"))),
         {"Dia 2: een vak valt (deels) buiten de dia (\"Korte tekst\")."}},
        {"only empty runs", box(-10, 100, 200, 100, "", textBody(paragraph("   "))), {}},
        {"only no-break and ideographic spaces", box(-10, 100, 200, 100, "", textBody(paragraph("\u00A0\u3000"))), {}},
        {"fits", box(100, 100, 300, 100, "", textBody(paragraph("Korte tekst"))), {}},
        // Each body records its own warning, also when another one said the same.
        {"two bodies alike", box(100, 100, 100, 30, "", textBody(longText)) + box(100, 200, 100, 30, "", textBody(longText)),
         {"Dia 2: de tekst past niet in het vak (\"Een zin die veel te lang is voor dit kleine vak en dus over \").",
          "Dia 2: de tekst past niet in het vak (\"Een zin die veel te lang is voor dit kleine vak en dus over \")."}},
        // Empty lines take their own paragraph size, without the runs' smallest size: thirty 1-point
        // lines fit under the heading, where thirty 4-point ones would not.
        {"tiny empty lines", box(100, 100, 300, 100, "", textBody(paragraph("Kop") + tinyLines)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck deck;
        deck.slides = {slidePart(""), slidePart(""), slidePart(c.shapes)};
        deck.missingSlides = {"2"};
        EXPECT_EQ(rendered(deck).warnings, c.warnings);
    }
    Deck onLayout;
    // The same box that warns on a slide is put on the layout here, so the silence comes from
    // where the shape lives and not from its position.
    onLayout.layout = slidePart(box(-10, 100, 200, 100, "", textBody(paragraph("Korte tekst"))));
    onLayout.slides = {slidePart("")};
    EXPECT_TRUE(rendered(onLayout).warnings.empty()) << "layout and master shapes record nothing";

    Deck many;
    std::string shapes;
    // All 45 boxes stick out on the left with text of their own, so each one is reason for a
    // warning; the list is expected to stop at 30.
    for (int i = 0; i < 45; ++i) shapes += box(-10, 10 * i, 50, 10, "", textBody(paragraph("Vak " + std::to_string(i))));
    many.slides = {slidePart(shapes)};
    EXPECT_EQ(rendered(many).warnings.size(), 30u);
}

// Read back through the PDF's text layer, so the bullets and numbers must be real text in the
// output.
TEST(SlideRendererTests, TextBodiesShowNumbersBulletsAndSlideNumbers)
{
    // The plain paragraph between the two numbered ones does not reset the count, so the second
    // shows "2."; its roman type and startAt of 4 do not change that. The fourth paragraph has a
    // literal bullet and a line break, after which the text goes on.
    const std::string body =
        "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:t>Eerste</a:t></a:r></a:p>"
        "<a:p><a:r><a:t>Tussen</a:t></a:r></a:p>"
        "<a:p><a:pPr><a:buAutoNum type=\"romanUcPeriod\" startAt=\"4\"/></a:pPr><a:r><a:t>Tweede</a:t></a:r></a:p>"
        "<a:p><a:pPr lvl=\"1\"><a:buChar char=\"-\"/></a:pPr><a:r><a:t>Punt</a:t></a:r><a:br/><a:r><a:t>verder</a:t></a:r></a:p>"
        "<a:p><a:fld type=\"slidenum\"><a:t>99</a:t></a:fld></a:p>";
    Deck deck;
    // Two empty slides go first so that the slide number is 3. The field's stored text, 99, must
    // be replaced by it, and no other text in the body contains a 3.
    deck.slides = {slidePart(""), slidePart(""), slidePart(box(50, 50, 600, 400, "", textBody(body)))};
    auto pdf = pdfOf(rendered(deck).pdf);
    ASSERT_TRUE(pdf);
    const std::string text = pdf->pageText(2).value_or("");
    EXPECT_THAT(text, HasSubstr("1. Eerste"));
    EXPECT_THAT(text, HasSubstr("2. Tweede"));
    EXPECT_THAT(text, HasSubstr("- Punt"));
    EXPECT_THAT(text, HasSubstr("verder"));
    EXPECT_THAT(text, HasSubstr("3"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("99")));
}

// The label quotes slide text in a single-line warning, so white space of any kind, including the
// line separator, no-break and ideographic spaces, becomes one plain space and is trimmed at the
// ends.
TEST(SlideRendererTests, WarningLabelsCollapseSpaceAndKeepSixtyCharacters)
{
    // The limit counts characters as a reader sees them, not bytes. After 59 letters, an é of two
    // bytes still fits as the sixtieth and the next is dropped. An e followed by a combining
    // accent also counts as one, so the accent stays with its letter and the x is cut.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  een\n\ttwee   drie ", "een twee drie"},
        {std::string(70, 'x'), std::string(60, 'x')},
        {"regel\xE2\x80\xA8volgende", "regel volgende"},
        {std::string(59, 'a') + "\xC3\xA9\xC3\xA9", std::string(59, 'a') + "\xC3\xA9"},
        {"\u00A0titel\u00A0\u00A0van\u3000dia ", "titel van dia"},
        {std::string(59, 'a') + "e\u0301x", std::string(59, 'a') + "e\u0301"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(SlideRenderer::warningLabel(text), label) << text;
}

// The summary's numbers are zero-based positions after sorting, meant as an index for python-pptx,
// so a wrong order would send its user to the wrong layout.
TEST(SlideRendererTests, LayoutSummaryListsLayoutsInNumberOrder)
{
    // An empty name leaves the attribute out altogether, which makes the summary fall back to a
    // numbered name.
    auto layout = [](const std::string& name, const std::string& placeholders) {
        return "<p:sldLayout" + ns + "><p:cSld" + (name.empty() ? "" : " name=\"" + name + "\"") + "><p:spTree>" + placeholders +
               "</p:spTree></p:cSld></p:sldLayout>";
    };
    // Parts are added as 10, 2, 1, 3 to show that the file number decides the order: layout 10
    // comes last, at index 3. The .rels part in the same folder tree must not be listed as a
    // layout. Date, footer and slide number placeholders are left out, an untyped one is shown as
    // text. Layout 3 uses the prefix q, so its name and placeholder are not picked up.
    ZipPackage package;
    package.setEntry("ppt/presentation.xml", "<p:presentation" + ns + "/>");
    package.setEntry("ppt/slideLayouts/slideLayout10.xml", layout("Tien", R"(<p:ph type="media"/>)"));
    package.setEntry("ppt/slideLayouts/slideLayout2.xml", layout("", R"(<p:ph/><p:ph type="pic" idx="3"/>)"));
    package.setEntry("ppt/slideLayouts/slideLayout1.xml",
                     layout("Titel en inhoud", R"(<p:ph type="title"/><p:ph idx="1"/><p:ph type="dt" sz="half"/><p:ph type="ftr"/><p:ph type="sldNum"/>)"));
    package.setEntry("ppt/slideLayouts/_rels/slideLayout1.xml.rels", "<x/>");
    package.setEntry("ppt/slideLayouts/slideLayout3.xml",
                     R"(<q:sldLayout xmlns:q="http://schemas.openxmlformats.org/presentationml/2006/main"><q:cSld name="Anders"><q:ph type="title"/></q:cSld></q:sldLayout>)");
    EXPECT_EQ(SlideRenderer::layoutSummary(package.archive().value()),
              "Lay-outs (python-pptx prs.slide_layouts[index]): 0: Titel en inhoud (titel, tekst); 1: Lay-out 2 (tekst, afbeelding); "
              "2: Lay-out 3; 3: Tien (media)");
    EXPECT_EQ(SlideRenderer::layoutSummary("geen zip"), std::nullopt);
    EXPECT_EQ(SlideRenderer::layoutSummary(Deck{}.bytes()).value_or(""),
              "Lay-outs (python-pptx prs.slide_layouts[index]): 0: Lay-out 1");
    // A valid package without layouts gives no value, the same answer as for bytes that are no
    // ZIP, rather than a heading with an empty list.
    ZipPackage none;
    none.setEntry("ppt/presentation.xml", "<x/>");
    EXPECT_EQ(SlideRenderer::layoutSummary(none.archive().value()), std::nullopt);
}

TEST(SlideRendererTests, LayoutLineAndOrderOfOneLayout)
{
    // Numbers are compared as numbers, since as text "10" would come before "2". Equal names give
    // false, as the sort needs from a strict ordering.
    const std::vector<std::tuple<std::string, std::string, bool>> order{
        {"ppt/slideLayouts/slideLayout2.xml", "ppt/slideLayouts/slideLayout10.xml", true},
        {"ppt/slideLayouts/slideLayout10.xml", "ppt/slideLayouts/slideLayout2.xml", false},
        {"ppt/slideLayouts/slideLayout3.xml", "ppt/slideLayouts/slideLayout3.xml", false},
        // Digits too many to read count as 0 and come first.
        {"ppt/slideLayouts/slideLayout" + std::string(30, '9') + ".xml", "ppt/slideLayouts/slideLayout1.xml", true},
    };
    for (const auto& [first, second, before] : order) EXPECT_EQ(SlideRenderer::layoutNumberOrder(first, second), before) << first;

    EXPECT_EQ(SlideRenderer::layoutKindNames().at("ctrTitle"), "titel");
    EXPECT_EQ(SlideRenderer::layoutKindNames().size(), 8U);
    // Bare fragments without namespace declarations, handed over as entries, so layoutLine can be
    // checked without a package.
    const PartEntries entries{
        {"ppt/slideLayouts/slideLayout1.xml",
         R"(<p:cSld name="Twee"><p:ph type="title"/><p:ph/><p:ph type="hdr"/><p:ph type="title"/></p:cSld>)"},
        {"ppt/slideLayouts/slideLayout2.xml", R"(<p:cSld name=""><p:ph type="tbl"/></p:cSld>)"}};
    // The kinds come from the table passed in.
    const std::map<std::string, std::string, std::less<>> kinds{{"title", "kop"}};
    // With this small table title becomes "kop", while body is not listed and shows its own name.
    // The header placeholder is left out, and a repeated title is repeated.
    EXPECT_EQ(SlideRenderer::layoutLine(4, "ppt/slideLayouts/slideLayout1.xml", entries, kinds), "4: Twee (kop, body, kop)");
    // An empty name attribute is treated like a missing one. The fallback number is the index plus
    // one, so index 1 gives "Lay-out 2".
    EXPECT_EQ(SlideRenderer::layoutLine(1, "ppt/slideLayouts/slideLayout2.xml", entries, SlideRenderer::layoutKindNames()),
              "1: Lay-out 2 (tabel)");
    // A path without an entry still gives a line, with the fallback name and no kinds in brackets,
    // so the indexes of the other layouts do not shift.
    EXPECT_EQ(SlideRenderer::layoutLine(0, "ppt/slideLayouts/missing.xml", entries, SlideRenderer::layoutKindNames()), "0: Lay-out 1");
}
