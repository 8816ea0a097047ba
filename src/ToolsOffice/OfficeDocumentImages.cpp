// Adding pictures to a Word document or slide, and reading and reflowing a slide's shapes.

#include "ToolsOffice/OfficeDocumentImages.h"

#include "ToolsOffice/SlideText.h"
#include "ToolsOffice/Utf8Prefix.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <re2/re2.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace ToolsOffice::OfficeDocumentImages {

namespace {

// Places a picture in a Word document or on a slide by editing the XML parts of a package held in
// memory. Both insertions follow one path: parse the target part, work out the picture's size,
// store the bytes with a content type and a relationship, then build the drawing XML around the
// returned relationship id and write the part back. The slide path first finds the part behind a
// slide number and moves or resizes text boxes that would run into the picture. Nodes point into
// the parsed tree, so edits reach the package only when the part is serialized at the end.
// Failures come back as Dutch messages.
constexpr std::string_view relationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view imageRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view wordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view wordDrawing = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view drawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view pictureNamespace = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view presentationNamespace = "http://schemas.openxmlformats.org/presentationml/2006/main";

ToolsOfficeError refuse(std::string message) { return ToolsOfficeError{std::move(message)}; }

// None when the text holds no root element.
std::expected<std::optional<XMLRoot>, ToolsOfficeError> parsePart(std::string_view bytes)
{
    // Three outcomes are kept apart: a parsed root, no root at all, and broken XML. The second is
    // recognised by the parser's exact message text, so changing that message there turns a part
    // without a root into an error here.
    auto root = parseXMLRootElement(bytes);
    if (root) return std::optional<XMLRoot>(std::move(*root));
    if (root.error().message == "Ongeldige XML.") return std::optional<XMLRoot>();
    return std::unexpected(refuse("Ongeldige XML in het document."));
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// A page measure in twips: the attribute of that local name in the Word namespace, else "w:" + name;
// missing, unreadable, zero or negative values take the default.
double positiveWordAttribute(pugi::xml_node element, std::string_view localName, double fallback)
{
    if (!element) return fallback;
    pugi::xml_attribute chosen;
    // Attributes are matched by namespace, not by prefix, because a document may bind the Word
    // namespace to something other than "w".
    for (auto attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        const auto colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != localName) continue;
        const auto declaration = "xmlns:" + std::string(name.substr(0, colon));
        // Walks up from the element to the nearest declaration of the prefix. The inner break
        // stops at that one even when it names another namespace, since a nearer declaration hides
        // the outer ones.
        for (auto node = element; node && node.type() == pugi::node_element; node = node.parent())
            if (auto declared = node.attribute(declaration.c_str())) {
                if (std::string_view(declared.value()) == wordNamespace) chosen = attribute;
                break;
            }
        if (chosen) break;
    }
    // Also covers a "w:" attribute whose prefix is declared nowhere above the element.
    if (!chosen) chosen = element.attribute(("w:" + std::string(localName)).c_str());
    if (!chosen) return fallback;
    double value = 0;
    const std::string_view text = chosen.value();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole value must be a number: "1440" is accepted, while "1440pt" leaves characters over
    // and gives the fallback.
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : fallback;
}

// Brings text to Unicode form NFC, so that an "é" stored as one code point equals an "e" followed
// by a combining accent. If ICU reports a failure the text is returned unchanged, and the
// comparison is then made on the raw characters.
std::string canonical(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    std::string out;
    nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
    return U_FAILURE(status) ? text : out;
}

} // namespace

// Makes sure the package declares a content type for the extension. The extension must be given in
// lower case without a dot, because only the declared side is lowered before comparing. A package
// without a content types part, or with one that has no root, is left as it is and counts as
// success.
std::expected<void, ToolsOfficeError> ensureImageContentType(ZipPackage& package, std::string_view extension)
{
    const auto found = package.entries().find("[Content_Types].xml");
    if (found == package.entries().end()) return {};
    auto parsed = parsePart(found->second);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return {};
    auto& root = **parsed;
    for (auto child : childElements(root.element())) {
        if (elementLocalName(child) != "Default") continue;
        std::string given = child.attribute("Extension").value();
        for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (given == extension) return {};
    }
    const std::string_view rootName = root.element().name();
    const auto colon = rootName.find(':');
    // The new element takes over the root's own prefix, so it lands in the same namespace: a root
    // "ct:Types" gets "ct:Default", a plain "Types" gets "Default".
    const std::string name = colon == std::string_view::npos ? "Default" : std::string(rootName.substr(0, colon + 1)) + "Default";
    auto entry = root.element().prepend_child(name.c_str());
    entry.append_attribute("Extension") = std::string(extension).c_str();
    // Every extension other than "png" is declared as JPEG.
    entry.append_attribute("ContentType") = extension == "png" ? "image/png" : "image/jpeg";
    package.setEntry("[Content_Types].xml", serializedPart(*root.document));
    return {};
}

// Stores the picture and links it to the source part, returning the relationship id that the
// drawing must put in its r:embed. The media entry and content type are written before the
// relationships are read, so after an error the package can already hold them.
std::expected<std::string, ToolsOfficeError> addImagePart(ZipPackage& package, const std::string& sourcePart, const std::string& mediaFolder,
                                                          const OfficeImage& image)
{
    std::string mediaName;
    // Takes the first free number, so an existing picture is not overwritten: with images 1 and 2
    // present, the new one becomes 3. The extension is part of the name tested, so a png and a jpg
    // can share a number.
    for (int n = 1;; ++n) {
        mediaName = mediaFolder + "/velmora-image-" + std::to_string(n) + "." + image.fileExtension;
        if (!package.entries().contains(mediaName)) break;
    }
    package.setEntry(mediaName, image.data);
    if (auto typed = ensureImageContentType(package, image.fileExtension); !typed) return std::unexpected(typed.error());

    const auto relationshipsName = relationshipsPartName(sourcePart);
    // A part without relationships yet starts from an empty list. The text is a copy of the entry,
    // so it does not depend on the entry that is replaced further down.
    const auto existing = package.entries().find(relationshipsName);
    const std::string text = existing != package.entries().end()
                                 ? existing->second
                                 : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
                                       std::string(relationshipsNamespace) + "\"/>";
    auto parsed = parsePart(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return std::unexpected(refuse("Ongeldige relaties in " + relationshipsName + "."));
    auto* root = &**parsed;
    // Relationship ids must be unique within one relationships part, so those in use are collected
    // before a free one is chosen. Another source part may use the same id without conflict.
    std::set<std::string, std::less<>> ids;
    for (auto child : childElements(root->element())) ids.insert(child.attribute("Id").value());
    std::string id;
    for (int n = 1;; ++n) {
        id = "rIdAiImage" + std::to_string(n);
        if (!ids.contains(id)) break;
    }
    const std::string_view rootName = root->element().name();
    const auto colon = rootName.find(':');
    const std::string name = colon == std::string_view::npos ? "Relationship" : std::string(rootName.substr(0, colon + 1)) + "Relationship";
    auto relationship = root->element().append_child(name.c_str());
    relationship.append_attribute("Id") = id.c_str();
    relationship.append_attribute("Type") = std::string(imageRelationship).c_str();
    // The target is written relative to the source part, not as a full path in the package.
    relationship.append_attribute("Target") = relativePartTarget(sourcePart, mediaName).c_str();
    package.setEntry(relationshipsName, serializedPart(*root->document));
    return id;
}

// Gives one more than the largest id found on matching elements, or 1 when there are none. Ids
// that are not whole numbers are passed over: "4", "7" and "x" give 8.
std::int64_t nextDrawingID(pugi::xml_node root, std::string_view localName, std::string_view uri)
{
    // Drawing ids are unsigned in the file format: negative ones never bring the next id below 1.
    std::int64_t largest = 0;
    for (auto element : descendants(root, localName, uri)) {
        std::string_view text = element.attribute("id").value();
        // One optional sign, then digits: "+-3" is no number.
        if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size()) largest = std::max(largest, value);
    }
    // A file's largest possible id leaves no next one; the new drawing reuses it rather than overflow.
    return largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
}

// Adds a centred picture in a paragraph of its own: after the first paragraph containing the given
// text, or else at the end of the body. The text is looked up before the package is touched, so a
// search without a result leaves it unchanged.
std::expected<void, ToolsOfficeError> insertDocumentImage(ZipPackage& package, const OfficeImage& image,
                                                          const std::optional<std::string>& afterText, std::string_view size)
{
    const auto found = package.entries().find("word/document.xml");
    if (found == package.entries().end()) return std::unexpected(refuse("Word-document zonder inhoud."));
    auto parsed = parsePart(found->second);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return std::unexpected(refuse("Word-document zonder inhoud."));
    auto* root = &**parsed;
    auto body = firstChild(root->element(), "body", wordNamespace);
    if (!body) return std::unexpected(refuse("Word-document zonder inhoud."));

    pugi::xml_node anchor;
    if (afterText) {
        const auto wanted = canonical(*afterText);
        for (auto paragraph : descendants(body, "p", wordNamespace)) {
            std::string text;
            // Word can split one sentence over several runs, so the text pieces are joined before
            // searching. Both sides go through canonical, otherwise equal-looking accents could
            // fail to match.
            for (auto t : descendants(paragraph, "t", wordNamespace)) text += t.text().get();
            if (canonical(text).find(wanted) != std::string::npos) {
                anchor = paragraph;
                break;
            }
        }
        if (!anchor)
            return std::unexpected(refuse("Tekst \"" + *afterText + "\" niet gevonden; de afbeelding is niet geplaatst. Er is geen bestand opgeslagen."));
    }
    // Page size and margins come from the first section properties found in the body, wherever the
    // picture goes. Without them the fallbacks leave a text width of 11906 - 2 * 1440 = 9026
    // twips.
    const auto sections = descendants(body, "sectPr", wordNamespace);
    const auto section = sections.empty() ? pugi::xml_node() : sections.front();
    const auto pageSize = section ? firstChild(section, "pgSz", wordNamespace) : pugi::xml_node();
    const auto margins = section ? firstChild(section, "pgMar", wordNamespace) : pugi::xml_node();
    const double pageWidth = positiveWordAttribute(pageSize, "w", 11906), pageHeight = positiveWordAttribute(pageSize, "h", 16838);
    const double left = positiveWordAttribute(margins, "left", 1440), right = positiveWordAttribute(margins, "right", 1440);
    const double top = positiveWordAttribute(margins, "top", 1440), bottom = positiveWordAttribute(margins, "bottom", 1440);
    // The share of the text width to fill; a size other than "small" or "large" gets 0.65.
    const double share = size == "small" ? 0.35 : size == "large" ? 1.0 : 0.65;

    auto relationship = addImagePart(package, "word/document.xml", "word/media", image);
    if (!relationship) return std::unexpected(relationship.error());
    // One twip is 635 EMU, the unit of drawing sizes. With the fallback page and "large" the width
    // is 9026 * 635 = 5,731,510.
    std::int64_t width = roundHalfAway((pageWidth - left - right) * 635 * share);
    // The height follows the picture's proportions. A picture without a known width gets height 0
    // instead of a division by zero.
    std::int64_t height = image.width > 0 ? roundHalfAway(static_cast<double>(image.height) * static_cast<double>(width) / static_cast<double>(image.width)) : 0;
    // A picture may take at most half the text height: on the fallback page (16838 - 2880) * 635 *
    // 0.5 = 4,431,665.
    const std::int64_t limit = roundHalfAway((pageHeight - top - bottom) * 635 * 0.5);
    if (limit < height) {
        // Width is scaled by the same factor as the height, and must be computed before the height
        // is overwritten. A 1000 by 2000 picture at "large" starts as 5,731,510 by 11,463,020 and
        // ends as 2,215,833 by 4,431,665.
        width = roundHalfAway(static_cast<double>(limit) * static_cast<double>(width) / static_cast<double>(height));
        height = limit;
    }
    const auto id = std::to_string(nextDrawingID(root->element(), "docPr", wordDrawing));
    const auto name = "Afbeelding " + id;
    // Cut to length first and escaped afterwards, so the cut cannot fall inside an entity such as
    // "&amp;".
    const auto description = xmlEscaped(firstCharacters(image.description, 500));
    const std::string paragraph =
        "<w:p xmlns:w=\"" + std::string(wordNamespace) + "\" xmlns:wp=\"" + std::string(wordDrawing) + "\" xmlns:a=\"" + std::string(drawingNamespace) +
        "\" xmlns:pic=\"" + std::string(pictureNamespace) + "\" xmlns:r=\"" + std::string(officeRelationships) +
        "\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing>"
        "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + std::to_string(width) + "\" cy=\"" + std::to_string(height) +
        "\"/><wp:docPr id=\"" + id + "\" name=\"" + name + "\" descr=\"" + description + "\"/>"
        "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
        "<a:graphic><a:graphicData uri=\"" + std::string(pictureNamespace) + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" +
        name + "\" descr=\"" + description + "\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"" + *relationship + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(width) + "\" cy=\"" + std::to_string(height) +
        "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    // The fragment declares all the prefixes it uses, so it parses on its own and keeps its
    // meaning in a document that binds those prefixes differently.
    auto built = parseXMLRootElement(paragraph);
    if (!built) return std::unexpected(refuse(built.error().message == "Ongeldige XML." ? "Ongeldige XML." : "Ongeldige XML in het document."));
    pugi::xml_node inserted;
    if (anchor) {
        // Inserting through the anchor's own parent keeps the picture in the same container, such
        // as a table cell, when the paragraph is not directly in the body.
        inserted = anchor.parent().insert_copy_after(built->element(), anchor);
    } else if (auto bodySection = firstChild(body, "sectPr", wordNamespace)) {
        inserted = body.insert_copy_before(built->element(), bodySection);
    } else {
        inserted = body.append_copy(built->element());
    }
    if (!inserted) return std::unexpected(refuse("Ongeldige XML in het document."));
    package.setEntry("word/document.xml", serializedPart(*root->document));
    return {};
}

namespace {

// Reads a number, with 0 for an attribute that is missing, empty or not entirely numeric. Callers
// therefore cannot tell a written 0 from an absent value.
double numberAttribute(pugi::xml_node element, const char* name)
{
    const std::string_view text = element.attribute(name).value();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

void setNumberAttribute(pugi::xml_node element, const char* name, double value)
{
    auto attribute = element.attribute(name);
    if (!attribute) attribute = element.append_attribute(name);
    // Drops the fraction rather than rounding, because positions and sizes are whole numbers in
    // the file.
    attribute.set_value(std::to_string(static_cast<std::int64_t>(value)).c_str());
}

} // namespace

// Finds the part name of a slide by its place in the presentation's slide list, counting from 1.
// The number in the part name plays no role: if the list starts with slide7.xml, number 1 gives
// that part.
std::expected<std::string, ToolsOfficeError> resolveSlidePart(const ZipPackage& package, std::int64_t number)
{
    const auto found = package.entries().find("ppt/presentation.xml");
    if (found == package.entries().end()) return std::unexpected(refuse("Ongeldige Office-documentstructuur."));
    auto parsed = parsePart(found->second);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return std::unexpected(refuse("Ongeldige Office-documentstructuur."));
    std::map<std::string, std::string, std::less<>> targets;
    for (const auto& relationship : readRelationships(package.entries(), "ppt/presentation.xml")) targets[relationship.id] = relationship.target;
    std::vector<std::string> slides;
    for (auto slide : descendants((*parsed)->element(), "sldId", presentationNamespace)) {
        std::string id;
        for (auto attribute : slide.attributes()) {
            const std::string_view name = attribute.name();
            const auto colon = name.find(':');
            // A slide entry has a plain "id" of its own as well as the prefixed relationship id.
            // Skipping names without a colon keeps the two apart.
            if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
            const auto declaration = "xmlns:" + std::string(name.substr(0, colon));
            for (auto node = slide; node && node.type() == pugi::node_element; node = node.parent())
                if (auto declared = node.attribute(declaration.c_str())) {
                    if (std::string_view(declared.value()) == officeRelationships) id = attribute.value();
                    break;
                }
            if (!id.empty()) break;
        }
        if (id.empty()) id = slide.attribute("r:id").value();
        // An entry whose id has no relationship is not counted, so both the numbering and the
        // total in the message below cover only the slides that were resolved.
        if (auto target = targets.find(id); target != targets.end()) slides.push_back(resolvePartTarget(target->second, "ppt/presentation.xml"));
    }
    if (number >= 1 && number <= static_cast<std::int64_t>(slides.size()) && package.entries().contains(slides[static_cast<std::size_t>(number - 1)]))
        return slides[static_cast<std::size_t>(number - 1)];
    return std::unexpected(refuse("Dia " + std::to_string(number) + " bestaat niet (de presentatie heeft " + std::to_string(slides.size()) +
                                  " dia\u2019s). Er is geen bestand opgeslagen."));
}

// Reads a shape's position, size, text and font size. A shape without its own offset and extent
// gives nothing, and so stays out of the reflow. The returned nodes point into the slide, so
// setting their attributes changes the slide itself.
std::optional<TextBox> makeTextBox(pugi::xml_node shape)
{
    const auto transforms = descendants(shape, "xfrm", drawingNamespace);
    if (transforms.empty()) return std::nullopt;
    const auto offset = firstChild(transforms.front(), "off", drawingNamespace);
    const auto extent = firstChild(transforms.front(), "ext", drawingNamespace);
    if (!offset || !extent) return std::nullopt;
    TextBox box{shape, offset, extent, numberAttribute(offset, "x"), numberAttribute(offset, "y"), numberAttribute(extent, "cx"),
                numberAttribute(extent, "cy"), {}, 18};
    for (auto t : descendants(shape, "t", drawingNamespace)) box.text += t.text().get();
    double largest = 0;
    // The largest size in the shape stands for all its text, which errs towards more lines. Sizes
    // are in hundredths of a point, so 2400 becomes 24; a shape that names none keeps 18.
    for (auto properties : descendants(shape, "rPr", drawingNamespace)) largest = std::max(largest, numberAttribute(properties, "sz"));
    if (largest > 0) box.fontSize = largest / 100;
    return box;
}

// Estimates wrapped lines by taking each character as half the font size wide; no real font is
// measured. A box of 5,486,400 EMU is 432 points, which at size 18 gives 432 / 9 = 48 characters a
// line, so 100 characters need 3 lines. The floors of 8 characters and 1 line keep very narrow or
// empty boxes usable.
std::int64_t estimatedLineCount(std::string_view text, double width, double fontSize)
{
    const auto perLine = std::max<std::int64_t>(8, static_cast<std::int64_t>((width / 914'400 * 72) / (fontSize * 0.5)));
    // Counts what a reader sees as characters, so an emoji or accented letter made of several code
    // points counts once.
    const auto characters = static_cast<std::int64_t>(graphemeClusters(text).size());
    return std::max<std::int64_t>(1, (characters + perLine - 1) / perLine);
}

// Joins the paragraphs of a shape with this exact name into its first one, so the text can wrap
// freely at a new width. Other shapes are left alone. The result is the number of paragraphs
// before merging, at least 1, which the caller uses as the minimum of old lines.
std::int64_t mergeGeneratedParagraphs(pugi::xml_node shape)
{
    const auto names = descendants(shape, "cNvPr", presentationNamespace);
    const std::string name = names.empty() ? std::string() : names.front().attribute("name").value();
    const auto paragraphs = descendants(shape, "p", drawingNamespace);
    const auto count = static_cast<std::int64_t>(paragraphs.size());
    if (name != "Velmora paragraph" || paragraphs.size() <= 1) return std::max<std::int64_t>(count, 1);
    auto first = paragraphs.front();
    const auto end = firstChild(first, "endParaRPr", drawingNamespace);
    auto place = [&](pugi::xml_node node) {
        // Where the first paragraph has end properties, runs go in front of them, because that
        // element must stay last in a paragraph.
        if (end && end.parent() == first) first.insert_move_before(node, end);
        else first.append_move(node);
    };
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        auto paragraph = paragraphs[i];
        // The runs are gathered first, since moving them while walking the paragraph would disturb
        // the walk. Only runs move; whatever else the paragraph holds is removed with it.
        std::vector<pugi::xml_node> runs;
        for (auto child : childElements(paragraph))
            if (elementLocalName(child) == "r") runs.push_back(child);
        if (!runs.empty()) {
            // A copy of the next run, with its text replaced by one space, separates the words on
            // either side. Copying keeps the space in the same format as the text that follows.
            auto separator = end && end.parent() == first ? first.insert_copy_before(runs.front(), end) : first.append_copy(runs.front());
            const auto texts = descendants(separator, "t", drawingNamespace);
            if (!texts.empty()) {
                pugi::xml_node text = texts.front();
                while (auto child = text.first_child()) text.remove_child(child);
                text.append_child(pugi::node_pcdata).set_value(" ");
            }
        }
        for (auto run : runs) place(run);
        paragraph.parent().remove_child(paragraph);
    }
    return count;
}

std::vector<TextBox> textBoxes(pugi::xml_node shapeTree)
{
    std::vector<TextBox> boxes;
    for (auto shape : descendants(shapeTree, "sp", presentationNamespace))
        if (auto box = makeTextBox(shape)) boxes.push_back(std::move(*box));
    return boxes;
}

std::vector<TextBox> sortTextBoxesByTop(std::vector<TextBox> boxes)
{
    // Stable, so boxes at the same height keep the order they had. Only the list is sorted: the
    // shapes stay where they are in the slide, and with them which one is drawn on top.
    std::ranges::stable_sort(boxes, {}, &TextBox::y);
    return boxes;
}

// Makes room for a picture that occupies the band from bandTop to bandBottom, right of textLimit.
// Boxes that run into it get a new width, grow when their text then needs more lines, and push the
// boxes below down by that growth.
void reflowTextBoxes(pugi::xml_node shapeTree, double textLimit, double bandTop, double bandBottom, double lowestTop)
{
    // Top to bottom order is needed because the shift gathered from one box applies to those
    // handled after it.
    std::vector<TextBox> boxes = sortTextBoxesByTop(textBoxes(shapeTree));
    double shift = 0;
    // Decimal digits of every script, as the pattern's "\d" means; RE2's is ASCII only.
    static const RE2 digits(R"(^\p{Nd}+$)");
    for (auto& box : boxes) {
        // Tested on the original position, so boxes near the bottom edge, such as a footer, are
        // neither moved nor resized, even when text above them grows.
        if (box.y >= lowestTop) continue;
        double top = box.y;
        if (shift != 0) {
            top = box.y + shift;
            setNumberAttribute(box.offset, "y", top);
        }
        // The shifted top is used, since growth higher up can push a box into the band. A box
        // collides only when it overlaps the band in height and textLimit falls strictly between
        // its left and right edges.
        const bool collides = top < bandBottom && bandTop < top + box.height && box.x < textLimit && textLimit < box.x + box.width;
        if (!collides) continue;
        std::string trimmedText = box.text;
        trimmedText.erase(0, trimmedText.find_first_not_of(" \t") == std::string::npos ? trimmedText.size() : trimmedText.find_first_not_of(" \t"));
        while (!trimmedText.empty() && (trimmedText.back() == ' ' || trimmedText.back() == '\t')) trimmedText.pop_back();
        // A box holding only digits, like a slide number, keeps its size.
        if (RE2::FullMatch(trimmedText, digits)) continue;
        // The new width is never below 1,828,800 EMU, or two inches, even when the box starts
        // close to the limit.
        const double newWidth = std::max(textLimit - box.x, 1'828'800.0);
        const auto paragraphs = mergeGeneratedParagraphs(box.shape);
        const auto oldLines = std::max(paragraphs, estimatedLineCount(box.text, box.width, box.fontSize));
        const auto newLines = estimatedLineCount(box.text, newWidth, box.fontSize);
        setNumberAttribute(box.extent, "cx", newWidth);
        if (oldLines < newLines) {
            // The height grows in proportion to the lines: 3 lines in 900,000 that become 4 give
            // 1,200,000, and later boxes move down 300,000. When the estimate does not rise, the
            // height stays.
            const auto newHeight = static_cast<double>(roundHalfAway(static_cast<double>(newLines) * box.height / static_cast<double>(oldLines)));
            setNumberAttribute(box.extent, "cy", newHeight);
            shift += newHeight - box.height;
        }
    }
}

// Fits the picture in an area on the right of the slide and reflows the text beside it. The slide
// part is written only at the end, so an error on the way leaves that part as it was, even though
// the parsed tree has already been changed.
std::expected<void, ToolsOfficeError> insertSlideImage(ZipPackage& package, const OfficeImage& image, std::int64_t number)
{
    auto slidePart = resolveSlidePart(package, number);
    if (!slidePart) return std::unexpected(slidePart.error());
    // The lookup is certain to succeed, because resolving the slide has already read this entry.
    auto presentation = parsePart(package.entries().at("ppt/presentation.xml"));
    if (!presentation || !*presentation) return std::unexpected(refuse("Ongeldige XML in het document."));
    const auto sizes = descendants((*presentation)->element(), "sldSz", presentationNamespace);
    const auto dimension = [&](const char* name, double fallback) {
        const double value = sizes.empty() ? 0 : numberAttribute(sizes.front(), name);
        return value > 0 ? value : fallback;
    };
    const double slideWidth = dimension("cx", 12'192'000), slideHeight = dimension("cy", 6'858'000);

    const auto found = package.entries().find(*slidePart);
    if (found == package.entries().end()) return std::unexpected(refuse("Ongeldige XML in het document."));
    auto parsed = parsePart(found->second);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return std::unexpected(refuse("Dia zonder inhoud."));
    auto& slide = **parsed;
    const auto trees = descendants(slide.element(), "spTree", presentationNamespace);
    if (trees.empty()) return std::unexpected(refuse("Dia zonder inhoud."));
    auto tree = trees.front();

    // On a slide of 12,192,000 by 6,858,000 the area runs from 6,827,520 to 11,734,800 across and
    // from 1,597,914 to 6,035,040 down.
    const double left = static_cast<double>(roundHalfAway(0.56 * slideWidth)), right = slideWidth - 457'200;
    const double top = static_cast<double>(roundHalfAway(0.233 * slideHeight)), bottom = static_cast<double>(roundHalfAway(0.88 * slideHeight));
    // At least one pixel each way, so the scale below does not divide by zero.
    const double pixelWidth = std::max<double>(1, static_cast<double>(image.width)), pixelHeight = std::max<double>(1, static_cast<double>(image.height));
    // The smaller factor makes the picture fit both ways with its proportions kept. For 1600 by
    // 900 on that slide the width decides: factor 3067.05, size 4,907,280 by 2,760,345.
    const double scale = std::min((bottom - top) / pixelHeight, (right - left) / pixelWidth);
    const auto width = roundHalfAway(pixelWidth * scale);
    const auto height = roundHalfAway(scale * pixelHeight);
    // Aligned to the right edge and centred in height, so a narrow picture leaves more room for
    // text. The 1600 by 900 example lands at x 6,827,520 and y 2,436,305.
    const auto x = static_cast<std::int64_t>(right) - width;
    const auto y = roundHalfAway((bottom - top - static_cast<double>(height)) * 0.5) + static_cast<std::int64_t>(top);
    // Text must end 274,320 EMU, or 0.3 inch, before the picture. Boxes that start in the lowest
    // tenth of the slide are left alone.
    reflowTextBoxes(tree, static_cast<double>(x) - 274'320, static_cast<double>(y), static_cast<double>(y + height),
                    static_cast<double>(roundHalfAway(0.9 * slideHeight)));

    auto relationship = addImagePart(package, *slidePart, "ppt/media", image);
    if (!relationship) return std::unexpected(relationship.error());
    // The whole slide is searched, so the id also differs from those of pictures and other shapes
    // that are not text boxes.
    const auto id = std::to_string(nextDrawingID(slide.element(), "cNvPr", presentationNamespace));
    const auto description = xmlEscaped(firstCharacters(image.description, 500));
    const std::string picture =
        "<p:pic xmlns:p=\"" + std::string(presentationNamespace) + "\" xmlns:a=\"" + std::string(drawingNamespace) + "\" xmlns:r=\"" +
        std::string(officeRelationships) + "\"><p:nvPicPr><p:cNvPr id=\"" + id + "\" name=\"Afbeelding " + id + "\" descr=\"" + description +
        "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"" + *relationship + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" + std::to_string(width) +
        "\" cy=\"" + std::to_string(height) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
    auto built = parseXMLRootElement(picture);
    if (!built) return std::unexpected(refuse(built.error().message == "Ongeldige XML." ? "Ongeldige XML." : "Ongeldige XML in het document."));
    tree.append_copy(built->element());
    package.setEntry(*slidePart, serializedPart(*slide.document));
    return {};
}

} // namespace ToolsOffice::OfficeDocumentImages
