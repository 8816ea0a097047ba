// How the slide renderer loads a presentation's parts and draws each slide as a PDF page.

#include "ToolsOffice/SlideRenderer.h"

#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartDrawing.h"
#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/PDFComposer.h"
#include "ToolsOffice/SlideNamespaces.h"

#include <algorithm>
#include <array>

namespace ToolsOffice {

namespace {

double emuPoints(pugi::xml_node element, const char* name)
{
    // A point is 12700 EMU, so 914400 EMU, one inch, gives 72. A missing or unreadable attribute
    // counts as 0.
    return decimalNumber(attribute(element, name)).value_or(0) / 12700;
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

} // namespace

void setSlideSource(OfficeDrawing::Canvas& canvas, const SlideColor& color)
{
    canvas.setColor(AttributedDocument::color(color.hex, color.alpha));
}

std::expected<SlideRenderer, SlideRenderer::Failure> SlideRenderer::init(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes);
    if (!package) return std::unexpected(Failure{package.error()});
    // Checked before the package is moved into the renderer. Whether the part is readable XML
    // shows only in renderPDF, which has its own error for that.
    if (!package->entries().contains("ppt/presentation.xml"))
        return std::unexpected(Failure{ToolsOfficeError{"Ongeldige Office-documentstructuur."}});
    SlideRenderer renderer;
    renderer.package_ = std::move(*package);
    return renderer;
}

// A part that is missing, is not XML or nests too deeply gives none, and drawSlide then goes on
// without it. The depth limit matters because shape trees are walked by recursion.
std::optional<SlideRenderer::Part> SlideRenderer::loadPart(const std::string& name) const
{
    const auto found = package_.entries().find(name);
    if (found == package_.entries().end()) return std::nullopt;
    auto root = parseXMLRootElement(found->second);
    if (!root || !root->element() || nestsDeeperThan(root->element(), maximumPartDepth)) return std::nullopt;
    Part part{name, std::move(*root), {}};
    // Hyperlink targets are kept as written, since they can be web addresses. Other targets are
    // resolved against this part's name, so that they can be looked up directly among the package
    // entries.
    for (const auto& relationship : readRelationships(package_.entries(), name))
        part.relations[relationship.id] =
            endsWith(relationship.type, "/hyperlink") ? relationship.target : resolvePartTarget(relationship.target, name);
    return part;
}

std::optional<std::string> SlideRenderer::relatedPartName(const Part& part, std::string_view suffix) const
{
    // The slash makes the suffix match the whole last segment of the relationship type, not just
    // the tail of a longer word.
    const std::string wanted = "/" + std::string(suffix);
    for (const auto& relationship : readRelationships(package_.entries(), part.name))
        if (endsWith(relationship.type, wanted)) return resolvePartTarget(relationship.target, part.name);
    return std::nullopt;
}

std::vector<std::string> SlideRenderer::existingParts(const std::vector<std::string>& paths) const
{
    std::vector<std::string> existing;
    for (const std::string& path : paths)
        if (package_.entries().contains(path)) existing.push_back(path);
    return existing;
}

void SlideRenderer::warn(std::string text)
{
    warnings_.push_back(std::move(text));
}

std::expected<SlideRenderer::Output, ToolsOfficeError> SlideRenderer::renderPDF()
{
    const std::string presentationText = lookupPartData("ppt/presentation.xml", package_.entries()).value_or("");
    auto presentation = parseXMLRootElement(presentationText);
    if (!presentation || !presentation->element() || nestsDeeperThan(presentation->element(), maximumPartDepth))
        return std::unexpected(ToolsOfficeError{"Ongeldige XML in het document."});
    const pugi::xml_node root = presentation->element();
    if (auto size = firstDescendant(root, "sldSz", presentationNamespace)) {
        slideSize_ = {emuPoints(size, "cx"), emuPoints(size, "cy")};
        // A slide of 12192000 by 6858000 EMU becomes 960 by 540 points. If either side is below 10
        // points, both are replaced by the default size.
        if (slideSize_.width < 10 || slideSize_.height < 10) slideSize_ = Size{};
    }
    std::map<std::string, std::string> relations;
    for (const auto& relationship : readRelationships(package_.entries(), "ppt/presentation.xml"))
        relations.try_emplace(relationship.id, relationship.target);
    // The order of the sldId elements sets the page order, not the numbers in the part names. An
    // entry without an id or a matching relationship is skipped.
    std::vector<std::string> slides;
    for (auto slideId : descendants(root, "sldId", presentationNamespace)) {
        const auto id = attributeValue(slideId, "id", relationshipsNamespace, "r:id");
        if (!id) continue;
        const auto target = relations.find(*id);
        if (target == relations.end()) continue;
        slides.push_back(resolvePartTarget(target->second, "ppt/presentation.xml"));
    }
    // Slides whose part is absent are dropped before drawing, so they leave no blank page and
    // slideIndex_ counts only the slides that remain.
    slides = existingParts(slides);

    auto canvas = PDFComposer::canvas(slideSize_.width, slideSize_.height);
    if (!canvas) return std::unexpected(ToolsOfficeError{"De dia's konden niet worden getekend."});
    for (std::size_t i = 0; i < slides.size(); ++i) {
        slideIndex_ = static_cast<int>(i);
        // Saving and restoring around each slide keeps a clip, colour or transform set during its
        // drawing from reaching the next page.
        canvas->save();
        drawSlide(slides[i], *canvas);
        canvas->restore();
        canvas->showPage();
    }
    // A presentation without usable slides still gives a PDF with one blank page.
    if (slides.empty()) canvas->showPage();
    auto pdf = canvas->finish();
    if (!pdf) return std::unexpected(ToolsOfficeError{"De dia's konden niet worden getekend."});
    Output output;
    output.pdf = std::move(*pdf);
    output.warnings = warnings_;
    if (output.warnings.size() > maximumWarnings) output.warnings.resize(maximumWarnings);
    return output;
}

void SlideRenderer::drawSlide(const std::string& path, Canvas& canvas)
{
    const auto slide = loadPart(path);
    // The caller finishes the page regardless, so a slide that cannot be loaded becomes a blank
    // page and later slides keep their places.
    if (!slide) return;
    std::optional<Part> layout, master, theme;
    // Each part is found through the relationships of the one before it. Without a layout there is
    // therefore no master, and without a master no theme.
    if (auto name = relatedPartName(*slide, "slideLayout")) layout = loadPart(*name);
    if (layout)
        if (auto name = relatedPartName(*layout, "slideMaster")) master = loadPart(*name);
    if (master)
        if (auto name = relatedPartName(*master, "theme")) theme = loadPart(*name);
    // This must run before anything is painted, because resolveColor looks up scheme colours in
    // theme_. The map is cleared first so that slots from another slide's theme do not linger.
    if (theme) {
        theme_.clear();
        if (auto scheme = firstDescendant(theme->element(), "clrScheme", drawingNamespace))
            for (auto slot : childElements(scheme))
                if (auto color = resolveColor(slot)) theme_[std::string(elementLocalName(slot))] = color->hex;
    }

    SlideColor background{"FFFFFF", 1};
    // The search runs from the slide to its layout to its master, and the nearest usable
    // background wins. An explicit noFill also ends the search and leaves the page white.
    for (const Part* part : std::array<const Part*, 3>{&*slide, layout ? &*layout : nullptr, master ? &*master : nullptr}) {
        if (!part) continue;
        const auto bg = firstDescendant(part->element(), "bg", presentationNamespace);
        if (!bg) continue;
        if (auto properties = firstChild(bg, "bgPr", presentationNamespace)) {
            const SlideFill fill = fillColor(properties);
            if (fill.kind == SlideFill::Kind::color) {
                background = fill.color;
                break;
            }
            if (fill.kind == SlideFill::Kind::none) break;
        }
        if (auto reference = firstChild(bg, "bgRef", presentationNamespace))
            if (auto color = resolveColor(reference)) {
                background = *color;
                break;
            }
    }
    // The background covers the whole page and so has to be painted before any shape.
    canvas.rectangle(0, 0, slideSize_.width, slideSize_.height);
    setSlideSource(canvas, background);
    canvas.fill();

    auto hides = [](const Part& part) { return attribute(part.element(), "showMasterSp") == "0"; };
    const bool slideHides = hides(*slide);
    // The master is drawn before the layout and the slide's own shapes come last, so nearer parts
    // lie on top. A slide that hides master shapes drops both inherited layers; a layout that does
    // so drops only the master's.
    for (const Part* part : std::array<const Part*, 2>{master ? &*master : nullptr, layout ? &*layout : nullptr}) {
        if (!part || !firstDescendant(part->element(), "cSld", presentationNamespace)) continue;
        const bool isMaster = master && part == &*master;
        if (slideHides || (isMaster && layout && hides(*layout))) continue;
        if (auto tree = firstDescendant(part->element(), "spTree", presentationNamespace))
            drawShapeTree(tree, *part, {}, true, canvas, {}, 0);
    }
    // The chain lists where shapeFrame looks for a placeholder's missing position: the layout
    // first, then the master.
    std::vector<const Part*> chain;
    if (layout) chain.push_back(&*layout);
    if (master) chain.push_back(&*master);
    if (auto tree = firstDescendant(slide->element(), "spTree", presentationNamespace))
        drawShapeTree(tree, *slide, chain, false, canvas, {}, 0);
}

void SlideRenderer::drawShapeTree(pugi::xml_node container, const Part& part, const std::vector<const Part*>& chain,
                                  bool inherited, Canvas& canvas, const SlideTransform& transform, int depth)
{
    // Bounds the recursion through nested groups. The top tree has depth 0, and groups nested
    // beyond maximumDepth are left out.
    if (depth > maximumDepth) return;
    for (auto child : childElements(container)) {
        // Placeholders on a layout or master only lend their position to the slide's shapes. Drawn
        // here, their prompt text would show up on the slide.
        if (inherited && placeholderElement(child)) continue;
        const std::string_view name = elementLocalName(child);
        if (name == "sp" || name == "cxnSp") {
            drawShape(child, chain, inherited, canvas, transform);
        } else if (name == "pic") {
            drawPicture(child, part, chain, canvas, transform);
        } else if (name == "graphicFrame") {
            drawGraphicFrame(child, part, canvas, transform);
        } else if (name == "grpSp") {
            const auto properties = firstChild(child, "grpSpPr", presentationNamespace);
            const auto xfrm = firstChild(properties, "xfrm", drawingNamespace);
            const auto offset = firstChild(xfrm, "off", drawingNamespace);
            const auto extent = firstChild(xfrm, "ext", drawingNamespace);
            // A group without a complete position cannot set up its own coordinates, so its
            // children are drawn in those of the parent.
            if (!properties || !xfrm || !offset || !extent) {
                drawShapeTree(child, part, chain, inherited, canvas, transform, depth + 1);
                continue;
            }
            const SlideRect group{emuPoints(offset, "x"), emuPoints(offset, "y"), emuPoints(extent, "cx"), emuPoints(extent, "cy")};
            const auto childOffset = firstChild(xfrm, "chOff", drawingNamespace);
            const auto childExtent = firstChild(xfrm, "chExt", drawingNamespace);
            // Without a child extent the group's own extent is used, which gives scale 1. The
            // minimum of 0.01 keeps the divisions below from dividing by zero.
            auto extentValue = [&](const char* name) {
                auto value = childExtent ? attribute(childExtent, name) : std::nullopt;
                if (!value) value = attribute(extent, name);
                return std::max(decimalNumber(value).value_or(0) / 12700, 0.01);
            };
            const double childX = childOffset ? emuPoints(childOffset, "x") : 0;
            const double childY = childOffset ? emuPoints(childOffset, "y") : 0;
            const double scaleX = group.width / extentValue("cx"), scaleY = group.height / extentValue("cy");
            // p ↦ current((p − child origin) × scale + group origin)
            SlideTransform inner;
            // With group origin 100, child origin 50 and scale 2 inside an outer scale 3 and shift
            // 10, the inner scale is 6 and the shift (100 - 100) * 3 + 10 = 10. A child at 60
            // lands at 370, the same as taking 120 from the group and then applying the outer
            // step.
            inner.scaleX = scaleX * transform.scaleX;
            inner.scaleY = scaleY * transform.scaleY;
            inner.dx = (group.x - childX * scaleX) * transform.scaleX + transform.dx;
            inner.dy = (group.y - childY * scaleY) * transform.scaleY + transform.dy;
            drawShapeTree(child, part, chain, inherited, canvas, inner, depth + 1);
        }
    }
}

// The image is found in steps: the blip's embed id, the part's relationship, then the package
// entry. If one is missing, the picture is left out without a warning. The chain lets a picture in
// a placeholder take its frame from the layout or master.
void SlideRenderer::drawPicture(pugi::xml_node picture, const Part& part, const std::vector<const Part*>& chain,
                                Canvas& canvas, const SlideTransform& transform)
{
    const auto frame = shapeFrame(picture, chain);
    if (!frame) return;
    const auto blip = firstDescendant(picture, "blip", drawingNamespace);
    if (!blip) return;
    const auto id = attributeValue(blip, "embed", relationshipsNamespace, "r:embed");
    if (!id) return;
    const auto target = part.relations.find(*id);
    if (target == part.relations.end()) return;
    const auto bytes = package_.entries().find(target->second);
    if (bytes == package_.entries().end()) return;
    const SlideRect rect = transform.map(*frame);
    canvas.drawImage(bytes->second, rect.x, rect.y, rect.width, rect.height);
}

void SlideRenderer::drawGraphicFrame(pugi::xml_node frame, const Part& part, Canvas& canvas, const SlideTransform& transform)
{
    // The empty chain means that a table or chart must carry its own position; one that relies on
    // a placeholder's is not drawn.
    const auto own = shapeFrame(frame, {});
    if (!own) return;
    const SlideRect rect = transform.map(*own);
    const auto data = firstDescendant(frame, "graphicData", drawingNamespace);
    if (!data) return;
    // A table is stored inside the slide itself, while a chart is only a reference to a part of
    // its own, which has to be looked up through the relationships.
    if (auto table = firstChild(data, "tbl", drawingNamespace)) {
        drawTable(table, canvas, rect);
        return;
    }
    const auto chart = firstChild(data, "chart", chartNamespace);
    if (!chart) return;
    const auto id = attributeValue(chart, "id", relationshipsNamespace, "r:id");
    if (!id) return;
    const auto target = part.relations.find(*id);
    if (target == part.relations.end()) return;
    const auto bytes = package_.entries().find(target->second);
    if (bytes == package_.entries().end()) return;
    // A frame without area would let the chart's labels and bars spill over the slide around it.
    if (rect.width <= 0 || rect.height <= 0) return;
    if (const auto parsed = ChartData::parse(bytes->second))
        drawChart(*parsed, canvas, {rect.x, rect.y, rect.width, rect.height});
}

// The ph element sits in the non-visual properties, whose name varies with the kind of shape, such
// as nvSpPr or nvPicPr. Hence the test on the shared start "nv". Only the first such child is
// searched, and an empty node means the shape is no placeholder.
pugi::xml_node SlideRenderer::placeholderElement(pugi::xml_node shape)
{
    for (auto child : childElements(shape))
        if (elementLocalName(child).starts_with("nv")) return firstDescendant(child, "ph", presentationNamespace);
    return {};
}

std::optional<SlideRect> SlideRenderer::shapeFrame(pugi::xml_node shape, const std::vector<const Part*>& chain)
{
    // The position sits in spPr for shapes and pictures, directly under a graphicFrame, and in
    // grpSpPr for groups, so the three places are tried in turn.
    pugi::xml_node xfrm = firstChild(firstChild(shape, "spPr", presentationNamespace), "xfrm", drawingNamespace);
    if (!xfrm) xfrm = firstChild(shape, "xfrm", presentationNamespace);
    if (!xfrm) xfrm = firstChild(firstChild(shape, "grpSpPr", presentationNamespace), "xfrm", drawingNamespace);
    if (xfrm) {
        const auto offset = firstChild(xfrm, "off", drawingNamespace);
        const auto extent = firstChild(xfrm, "ext", drawingNamespace);
        if (offset && extent)
            return SlideRect{emuPoints(offset, "x"), emuPoints(offset, "y"), emuPoints(extent, "cx"), emuPoints(extent, "cy")};
    }
    const auto placeholder = placeholderElement(shape);
    if (!placeholder) return std::nullopt;
    const std::string type = attribute(placeholder, "type").value_or("body");
    const auto index = attribute(placeholder, "idx");
    auto isTitle = [](std::string_view t) { return t == "title" || t == "ctrTitle"; };
    // The first matching shape with a frame of its own wins. A slide title without a position,
    // whose layout title has none either, thus ends up with the frame of the master's title.
    for (const Part* part : chain) {
        for (auto candidate : descendants(part->element(), "sp", presentationNamespace)) {
            const auto other = placeholderElement(candidate);
            if (!other) continue;
            const std::string otherType = attribute(other, "type").value_or("body");
            const auto otherIndex = attribute(other, "idx");
            // A shared idx or an equal type is enough. The two title types count as equal, so that
            // a "ctrTitle" can take its place from a "title" on the master.
            const bool matches = (index && otherIndex && *index == *otherIndex) || type == otherType ||
                                 (isTitle(type) && isTitle(otherType));
            if (!matches) continue;
            // The empty chain limits the inner call to the candidate's own position, so the
            // recursion goes one level deep at most. A match without a position does not end the
            // search.
            if (auto frame = shapeFrame(candidate, {})) return frame;
        }
    }
    return std::nullopt;
}

} // namespace ToolsOffice
