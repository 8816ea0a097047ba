// The PPTX package: PresentationML parts around the slides the writer collected.
#include "ToolsOffice/PptxWriter.h"

#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <chrono>

namespace ToolsOffice {

namespace {

// The trailing newline puts the root element on its own line. The string has to stand at the very
// start of a part, because XML allows nothing before the declaration.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The leading space lets this follow an element name directly, as in "<p:sld" + namespaces, so
// callers must not close the tag first.
constexpr std::string_view namespaces = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                                        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                                        " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Common prefix of the relationship types; relationship() appends a short name such as "slide" or
// "theme", so callers pass just that last word.
constexpr std::string_view relationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Stem of the PresentationML content types. contentTypes() adds endings such as ".slide+xml",
// which is why it stops before the dot.
constexpr std::string_view pml = "application/vnd.openxmlformats-officedocument.presentationml";

// Values go into the attributes as given, so a target that may hold "&" or quotes has to be
// escaped by the caller, as the slide loop in makePackage does. With external set, the target is
// read as an address outside the package; without it, as a path relative to the part that owns the
// relationships.
std::string relationship(std::string_view id, std::string_view type, std::string_view target, bool external = false)
{
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(relationshipType) + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Takes the finished Relationship elements joined together; an empty string gives a valid list
// without entries.
std::string relationships(const std::string& content)
{
    return std::string(declaration) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + content +
           "</Relationships>";
}

// Gives each part its type, by extension through Default or by name through Override. Pictures get
// no Override, so an image extension other than png or jpg would need a Default of its own here.
// The part names must match the entry names in makePackage, apart from the leading slash that this
// list requires.
std::string contentTypes(std::size_t layouts, std::size_t slides)
{
    auto override = [](const std::string& part, const std::string& type) {
        return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    };
    const std::string p(pml);
    std::string xml = std::string(declaration) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
                      "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>" +
                      override("/ppt/presentation.xml", p + ".presentation.main+xml") + override("/ppt/presProps.xml", p + ".presProps+xml") +
                      override("/ppt/viewProps.xml", p + ".viewProps+xml") + override("/ppt/tableStyles.xml", p + ".tableStyles+xml") +
                      override("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml") +
                      override("/ppt/slideMasters/slideMaster1.xml", p + ".slideMaster+xml") +
                      override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
                      override("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    // Layouts and slides are numbered from 1, just as makePackage names their parts: with two
    // slides this lists slide1.xml and slide2.xml.
    for (std::size_t i = 1; i <= layouts; ++i) xml += override("/ppt/slideLayouts/slideLayout" + std::to_string(i) + ".xml", p + ".slideLayout+xml");
    for (std::size_t i = 1; i <= slides; ++i) xml += override("/ppt/slides/slide" + std::to_string(i) + ".xml", p + ".slide+xml");
    return xml + "</Types>";
}

} // namespace

// Assembles the package from the collected slides and media without changing them. Parts refer to
// each other by relationship id and by path, so a renamed part needs the same change in its
// relationships and in contentTypes(). The one error the caller can get back is whatever archive()
// reports.
std::expected<std::string, ZipPackage::ZipError> PptxWriter::makePackage(std::string_view title) const
{
    // This count sets the number of layout parts, the id of the master's theme relationship and
    // the layout that slides point to, so all of them follow when a layout is added.
    const std::size_t layouts = slideLayouts().size();
    ZipPackage package;
    package.setEntry("[Content_Types].xml", contentTypes(layouts, slides.size()));
    package.setEntry("_rels/.rels", packageRelationshipsXML("ppt/presentation.xml"));
    package.setEntry("docProps/core.xml", corePropertiesXML(title, std::chrono::system_clock::now()));
    package.setEntry("docProps/app.xml", appPropertiesXML());

    // Ids rId1 to rId5 are fixed. The master must keep rId1, because the sldMasterId element in
    // presentation.xml below names it literally.
    std::string presentationRelationships = relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                                            relationship("rId2", "theme", "theme/theme1.xml") + relationship("rId3", "presProps", "presProps.xml") +
                                            relationship("rId4", "viewProps", "viewProps.xml") +
                                            relationship("rId5", "tableStyles", "tableStyles.xml");
    std::string slideIDs;
    for (std::size_t i = 1; i <= slides.size(); ++i) {
        // Slides start at rId10, clear of the fixed ids above: slide 1 gets rId10 and slide 3 gets
        // rId12. The same id goes into the relationship and the sldId element, which is how the
        // presentation finds the slide part.
        const std::string id = "rId" + std::to_string(i + 9);
        presentationRelationships += relationship(id, "slide", "slides/slide" + std::to_string(i) + ".xml");
        // PresentationML requires slide ids of at least 256, so slide 1 gets 255 + 1 = 256. The
        // order of these elements is the order of the slides in the show.
        slideIDs += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"" + id + "\"/>";
    }
    package.setEntry("ppt/_rels/presentation.xml.rels", relationships(presentationRelationships));
    package.setEntry("ppt/presentation.xml", std::string(declaration) + "<p:presentation" + std::string(namespaces) +
                                                 " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                                 "</p:sldMasterIdLst><p:sldIdLst>" +
                                                 slideIDs +
                                                 "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                                                 "</p:presentation>");
    package.setEntry("ppt/presProps.xml", std::string(declaration) + "<p:presentationPr" + std::string(namespaces) + "/>");
    package.setEntry("ppt/viewProps.xml", std::string(declaration) + "<p:viewPr" + std::string(namespaces) +
                                              "><p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop sz=\"94660\"/></p:normalViewPr>"
                                              "<p:gridSpacing cx=\"76200\" cy=\"76200\"/></p:viewPr>");
    package.setEntry("ppt/tableStyles.xml", std::string(declaration) +
                                                "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                                                "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>");
    package.setEntry("ppt/theme/theme1.xml", themeXML(font, primary, accent));
    package.setEntry("ppt/slideMasters/slideMaster1.xml", slideMasterXML());
    // The layouts take rId1 up to the layout count, as slideMasterXML() expects, and the theme
    // takes the next free id: with six layouts that is rId7.
    std::string masterRelationships;
    for (std::size_t n = 0; n < layouts; ++n) masterRelationships += masterLayoutRelationship(n);
    masterRelationships += relationship("rId" + std::to_string(layouts + 1), "theme", "../theme/theme1.xml");
    package.setEntry("ppt/slideMasters/_rels/slideMaster1.xml.rels", relationships(masterRelationships));
    // Each layout points back to the master, while the master lists the layouts; both directions
    // are needed for a complete chain from slide to theme.
    for (std::size_t i = 1; i <= layouts; ++i) {
        package.setEntry("ppt/slideLayouts/slideLayout" + std::to_string(i) + ".xml", slideLayoutXML(slideLayouts()[i - 1]));
        package.setEntry("ppt/slideLayouts/_rels/slideLayout" + std::to_string(i) + ".xml.rels",
                         relationships(relationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")));
    }
    // Part numbers count from 1 and the vector from 0, hence slides[i - 1].
    for (std::size_t i = 1; i <= slides.size(); ++i) {
        const Slide& each = *slides[i - 1];
        std::string xml = std::string(declaration) + "<p:sld" + std::string(namespaces) + "><p:cSld><p:bg><p:bgPr>" + solidFill(each.background) +
                          "<a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                          "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
                          "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
        // Shapes are finished XML and keep the order in which they were added; a later shape is
        // drawn over an earlier one.
        for (const auto& shape : each.shapes) xml += shape;
        xml += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
        package.setEntry("ppt/slides/slide" + std::to_string(i) + ".xml", std::move(xml));
        // Each slide uses the last layout, which is the blank one in slideLayouts(), so no empty
        // placeholders come along with the drawn shapes. It claims rId1, so the ids in
        // each.relationships must be different ones.
        std::string slideRelationships = relationship("rId1", "slideLayout", "../slideLayouts/slideLayout" + std::to_string(layouts) + ".xml");
        // A link such as "?a=1&b=2" holds a bare "&" that would make the part malformed, so the
        // target is escaped here and must still be unescaped when it is added to the slide.
        for (const auto& entry : each.relationships)
            slideRelationships += relationship(entry.id, entry.type, xmlEscaped(entry.target), entry.external);
        package.setEntry("ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels", relationships(slideRelationships));
    }
    // The names are those addPicture() put into its "../media/" targets, so they must be written
    // unchanged.
    for (const auto& item : media) package.setEntry("ppt/media/" + item.name, item.data);
    return package.archive();
}

} // namespace ToolsOffice
