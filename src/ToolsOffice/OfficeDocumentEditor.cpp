// Replacing text and inserting pictures in an existing Word document or presentation.

#include "ToolsOffice/OfficeDocumentEditor.h"

#include "ToolsOffice/OfficeDocumentImages.h"
#include "ToolsOffice/SlideText.h"
#include "ToolsOffice/Utf8Prefix.h"
#include "ToolsOffice/WorkbookEditor.h"
#include "ToolsOffice/WorkbookPackage.h"

#include "ToolsDocuments/PDFPages.h"
#include "DesktopCore/NaturalText.h"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace ToolsOffice::OfficeDocumentEditor {

namespace {

// Checks Office files and PDFs, and edits Word and PowerPoint packages in memory. An edit first
// checks the input, then applies the replacements one after another, then the images, and checks
// the new archive before returning it; any failure gives an error and no bytes. Text is replaced
// per paragraph across its runs, and paragraphs that received line feeds are split afterwards. The
// limit is 50 × 1024 × 1024 bytes and holds for the file itself as well as for the unpacked parts
// that are checked.
constexpr std::size_t largestDocument = 52'428'800;

ToolsOfficeError refuse(std::string message) { return ToolsOfficeError{std::move(message)}; }

// Compares the namespace URI, not the prefix, because a document may bind any prefix to it.
bool isElement(pugi::xml_node node, std::string_view localName, std::string_view uri)
{
    return node.type() == pugi::node_element && elementLocalName(node) == localName && namespaceURI(node) == uri;
}

bool isParagraph(pugi::xml_node node, std::string_view uri) { return isElement(node, "p", uri); }

// Every paragraph under the root, depth-first in document order, without recursion.
std::vector<pugi::xml_node> paragraphsOf(pugi::xml_node root, std::string_view uri)
{
    std::vector<pugi::xml_node> found;
    std::vector<pugi::xml_node> stack;
    // Children are pushed last to first, so the stack hands them back in document order.
    // Paragraphs are entered as well, which finds those nested in a text box.
    for (auto child = root.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
    while (!stack.empty()) {
        const auto node = stack.back();
        stack.pop_back();
        if (node.type() != pugi::node_element) continue;
        if (isParagraph(node, uri)) found.push_back(node);
        for (auto child = node.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
    }
    return found;
}

// The paragraph's own elements in the text namespace: nested paragraphs keep theirs.
std::vector<pugi::xml_node> ownElements(pugi::xml_node paragraph, std::string_view uri)
{
    std::vector<pugi::xml_node> found;
    std::vector<pugi::xml_node> stack;
    for (auto child = paragraph.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
    while (!stack.empty()) {
        const auto node = stack.back();
        stack.pop_back();
        // A nested paragraph is skipped with all it holds. paragraphsOf lists it separately, so
        // its text would otherwise be searched and counted twice.
        if (node.type() != pugi::node_element || isParagraph(node, uri)) continue;
        // Elements of other namespaces are not reported, but their children are still visited, so
        // text wrapped in them is found.
        if (namespaceURI(node) == uri) found.push_back(node);
        for (auto child = node.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
    }
    return found;
}

// Joins the element's direct text and CDATA only; text in child elements is not included.
std::string stringValue(pugi::xml_node element)
{
    std::string text;
    for (auto child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// Replaces all children by one text node. An empty text leaves the element in place without
// children.
void setStringValue(pugi::xml_node element, const std::string& text)
{
    while (auto child = element.first_child()) element.remove_child(child);
    if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Brings text to Unicode NFC, so an é stored as one code point equals an e followed by a combining
// accent. It serves comparison only: what goes back into the document keeps its own form. When ICU
// fails the text is returned unchanged.
std::string canonical(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    UBool normalized = nfc->isNormalized(icu::UnicodeString::fromUTF8(text), status);
    if (U_SUCCESS(status) && normalized) return text;
    status = U_ZERO_ERROR;
    std::string out;
    nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
    return U_FAILURE(status) ? text : out;
}

std::string joinedCharacters(const std::vector<std::string>& characters, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to && i < characters.size(); ++i) text += characters[i];
    return text;
}

// Copies the name and attributes without children, placed right after the given sibling or,
// without one, as the last child. With dropIdentity the paragraph and revision ids are left out,
// whatever their prefix, since two paragraphs with the same paraId would clash.
pugi::xml_node shallowElementCopy(pugi::xml_node element, pugi::xml_node parent, pugi::xml_node after, bool dropIdentity)
{
    pugi::xml_node copy = after ? parent.insert_child_after(pugi::node_element, after) : parent.append_child(pugi::node_element);
    copy.set_name(element.name());
    for (auto attribute : element.attributes()) {
        std::string_view name = attribute.name();
        const auto colon = name.find(':');
        const auto local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (dropIdentity && (local.starts_with("paraId") || local.starts_with("textId") || local.starts_with("rsid"))) continue;
        copy.append_attribute(attribute.name()) = attribute.value();
    }
    return copy;
}

// Gives the number for sorting, so that slide2 comes before slide10. A name that does not fit or a
// number that cannot be read gives 0 and sorts first.
std::int64_t slidePartNumber(const std::string& name)
{
    static const RE2 slide(R"(^.*slide(\p{Nd}+)\.xml$)");
    std::string digits;
    // Digits of other scripts match the pattern but are no integer; a number beyond 64 bits is none either.
    std::int64_t number = 0;
    if (!RE2::FullMatch(name, slide, &digits)) return 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

} // namespace

// Picks the parts whose text may be edited: the body, headers and footers of a Word document, or
// the slides. The digits must follow the word slide directly, so slideLayout1.xml is passed over,
// and the end anchor keeps out relationship files such as slide1.xml.rels.
std::vector<std::string> contentParts(const ZipPackage& package, OfficeFileKind kind)
{
    // "\d" is a decimal digit of any script, as in the patterns' own syntax; RE2's is ASCII only.
    static const RE2 word(R"(^word/(document|header\p{Nd}+|footer\p{Nd}+)\.xml$)");
    static const RE2 slide(R"(^.*slide(\p{Nd}+)\.xml$)");
    std::vector<std::string> parts;
    for (const auto& name : package.names())
        if (RE2::PartialMatch(name, kind == OfficeFileKind::docx ? word : slide)) parts.push_back(name);
    return parts;
}

// Finds the old text even when it is spread over several runs, rewrites the text elements in place
// and returns the number of matches. The comparison goes by user-perceived character, so e does
// not match inside é.
std::int64_t replaceInParagraph(pugi::xml_node paragraph, std::string_view textNamespace, OfficeFileKind kind, std::string_view oldText,
                                std::string_view newText)
{
    std::vector<std::vector<pugi::xml_node>> segments(1);
    for (auto element : ownElements(paragraph, textNamespace)) {
        const auto local = elementLocalName(element);
        // A tab or break starts a new segment, and a match never crosses one: the text on either
        // side is not adjacent on the page.
        if (local == "tab" || local == "br" || local == "cr") segments.emplace_back();
        else if (local == "t") segments.back().push_back(element);
    }
    std::vector<std::string> needle;
    for (auto& character : graphemeClusters(oldText)) needle.push_back(canonical(character));
    const auto replacement = graphemeClusters(newText);
    const std::size_t n = needle.size();
    std::int64_t total = 0;
    for (const auto& segment : segments) {
        if (segment.empty()) continue;
        // The first list keeps the original characters per element, the second the normalized ones
        // of the whole segment in a row. Both have one entry per character, so an index found in
        // the second can be traced back to an element by adding up lengths.
        std::vector<std::vector<std::string>> characters;
        std::vector<std::string> joined;
        for (auto element : segment) {
            characters.push_back(graphemeClusters(stringValue(element)));
            for (const auto& character : characters.back()) joined.push_back(canonical(character));
        }
        std::vector<std::size_t> matches;
        // Matches do not overlap: aa in aaa is found once, at 0, after which the search goes on at
        // 2. The test on n keeps an empty search text from matching without ever moving on.
        for (std::size_t i = 0; n > 0 && i + n <= joined.size();) {
            if (std::equal(needle.begin(), needle.end(), joined.begin() + static_cast<std::ptrdiff_t>(i))) {
                matches.push_back(i);
                i += n;
            } else {
                ++i;
            }
        }
        if (matches.empty()) continue;
        total += static_cast<std::int64_t>(matches.size());
        // Works from the last match to the first. A replacement may change the length of an
        // element, which would shift the positions of matches after it but not of those before.
        for (std::size_t k = matches.size(); k-- > 0;) {
            const std::size_t m = matches[k];
            std::size_t start = 0;
            for (auto& chars : characters) {
                const std::size_t length = chars.size();
                // Takes the elements that share characters with the match. With Hel and lo x as
                // elements and llo as search text, m is 2 and n is 3: the first keeps its head of
                // 2 and loses the l, the second has tail 2 and keeps the space and the x.
                if (length > 0 && start < m + n && m < start + length) {
                    std::vector<std::string> rewritten;
                    const std::size_t head = m > start ? m - start : 0;
                    const std::size_t tail = std::min(m + n - start, length);
                    for (std::size_t c = 0; c < head; ++c) rewritten.push_back(chars[c]);
                    // Only the element where the match begins receives the new text, so it takes
                    // on that run's formatting. Further elements just lose their share of the
                    // match and may end up empty.
                    if (m >= start)
                        for (const auto& character : replacement) rewritten.push_back(character);
                    for (std::size_t c = tail; c < length; ++c) rewritten.push_back(chars[c]);
                    chars.swap(rewritten);
                }
                // Offsets within one match come from the lengths before it was applied.
                start += length;
            }
        }
        for (std::size_t i = 0; i < segment.size(); ++i) {
            pugi::xml_node element = segment[i];
            setStringValue(element, joinedCharacters(characters[i], 0, characters[i].size()));
            // Word drops spaces at the edges of a text element without this attribute, and a
            // replacement can put one there. Removing it first prevents a duplicate attribute,
            // which would make the XML invalid.
            if (kind == OfficeFileKind::docx) {
                element.remove_attribute("xml:space");
                element.append_attribute("xml:space") = "preserve";
            }
        }
    }
    return total;
}

// Cuts at the first line feed found in a direct run: the paragraph keeps what comes before it, and
// a new one right behind takes the rest. The new paragraph goes to the front of the work list, so
// further line feeds are handled in turn. For a\nb\nc this gives a and b\nc, then b and c.
void splitParagraphAtLineBreaks(pugi::xml_node paragraph, std::string_view uri)
{
    std::vector<pugi::xml_node> work{paragraph};
    std::vector<pugi::xml_node> chain;
    while (!work.empty()) {
        const auto p = work.front();
        work.erase(work.begin());
        pugi::xml_node run, text;
        for (auto r : children(p, "r", uri)) {
            for (auto t : children(r, "t", uri))
                if (stringValue(t).find('\n') != std::string::npos) {
                    run = r;
                    text = t;
                    break;
                }
            if (text) break;
        }
        const auto parent = p.parent();
        if (text && parent && parent.type() == pugi::node_element) {
            const auto value = stringValue(text);
            const auto feed = value.find('\n');
            const auto before = value.substr(0, feed);
            auto after = value.substr(feed + 1);
            // Line feeds in a row count as one break, so a\n\nb gives two paragraphs without an
            // empty one between them. A line feed at the end does give an empty second paragraph.
            after.erase(0, after.find_first_not_of('\n') == std::string::npos ? after.size() : after.find_first_not_of('\n'));

            auto q = shallowElementCopy(p, parent, p, true);
            // The new paragraph keeps the style of the old one. It must get its properties before
            // any run, because pPr has to be the first child. A sectPr in them ends a section, so
            // it is left out of the copy to avoid a second section break.
            if (auto properties = firstChild(p, "pPr", uri)) {
                auto copied = q.append_copy(properties);
                for (auto section : children(copied, "sectPr", uri)) copied.remove_child(section);
            }
            auto r2 = shallowElementCopy(run, q, {}, false);
            if (auto properties = firstChild(run, "rPr", uri)) r2.append_copy(properties);
            auto t2 = shallowElementCopy(text, r2, {}, false);
            setStringValue(t2, after);
            // What followed the text in its run, and below what followed the run in its paragraph,
            // belongs after the break and moves along in order. The next sibling is fetched first,
            // because moving a node changes its links.
            for (auto node = text.next_sibling(); node;) {
                const auto next = node.next_sibling();
                r2.append_move(node);
                node = next;
            }
            for (auto node = run.next_sibling(); node;) {
                const auto next = node.next_sibling();
                q.append_move(node);
                node = next;
            }
            setStringValue(text, before);
            work.insert(work.begin(), q);
            // Both halves end up in this list, the second once its own turn comes, so the clean-up
            // below reaches them all.
            chain.push_back(p);
            continue;
        }
        chain.push_back(p);
    }
    // Line feeds left in text that is no direct run child (a link, a field) become spaces, also in
    // the paragraphs that were split: a raw line feed in a text element is no break in Word.
    // White space of every script around the line feeds, a no-break space too; RE2's "\s" is ASCII only.
    static const RE2 breaks(R"([\t\n\x0B\f\r\x{85}\p{Z}]*\n[\t\n\x0B\f\r\x{85}\p{Z}]*)");
    for (auto p : chain)
        for (auto t : descendants(p, "t", uri)) {
            auto value = stringValue(t);
            // Text without a line feed is left alone, so its own white space is not collapsed.
            // Where there is one, the feed and the white space around it become a single space.
            if (value.find('\n') == std::string::npos) continue;
            RE2::GlobalReplace(&value, breaks, " ");
            setStringValue(t, value);
        }
}

// Returns a short report on success and a message for the user otherwise. PDFs and workbooks take
// their own route; for the other kinds the package must hold its content types, its main part and
// at least one content part, and those parts must parse as XML.
std::expected<std::string, ToolsOfficeError> checkDocument(std::string_view bytes, OfficeFileKind kind)
{
    if (bytes.size() > largestDocument) return std::unexpected(refuse("Document is groter dan 50 MB."));
    if (kind == OfficeFileKind::pdf) {
        auto document = ToolsDocuments::PDFDocument::open(std::string(bytes));
        if (!document) return std::unexpected(refuse("PDF kan niet worden geopend."));
        const auto pages = (*document)->pageCount();
        if (pages < 1) return std::unexpected(refuse("PDF bevat geen pagina\u2019s."));
        return "PDF geopend en gecontroleerd: " + std::to_string(pages) + (pages == 1 ? " pagina." : " pagina\u2019s.");
    }
    if (kind == OfficeFileKind::xlsx) return checkWorkbook(bytes);
    auto package = ZipPackage::init(bytes);
    if (!package) {
        // Only the message about the unpacked size is passed on. It is recognized by its exact
        // text, so a change of wording where it is made must be repeated here.
        if (package.error().message == "Uitgepakte documentinhoud is te groot.") return std::unexpected(refuse(package.error().message));
        return std::unexpected(refuse("Ongeldige Office-documentstructuur."));
    }
    const std::string mainPart = kind == OfficeFileKind::docx ? "word/document.xml" : "ppt/presentation.xml";
    const auto& entries = package->entries();
    if (entries.empty() || !entries.contains("[Content_Types].xml") || !entries.contains(mainPart))
        return std::unexpected(refuse("Ongeldige Office-documentstructuur."));
    const auto parts = contentParts(*package, kind);
    if (parts.empty()) return std::unexpected(refuse("Document bevat geen inhoud."));
    std::vector<std::string> checked{mainPart};
    checked.insert(checked.end(), parts.begin(), parts.end());
    std::size_t unpacked = 0;
    std::vector<std::pair<std::string, std::string>> slides; // name, title
    for (const auto& name : checked) {
        const auto found = entries.find(name);
        if (found == entries.end()) continue;
        // The running total is tested before each part is parsed, so an oversized document is
        // refused without building a tree for the part that goes over the limit.
        unpacked += found->second.size();
        if (unpacked > largestDocument) return std::unexpected(refuse("Uitgepakte documentinhoud is te groot."));
        auto root = parseXMLRootElement(found->second);
        if (!root) return std::unexpected(refuse("Ongeldige XML in " + name + "."));
        if (kind == OfficeFileKind::pptx && name != mainPart) {
            // The first text element of the slide stands in for its title. A slide without text
            // gets an empty one, shown as a dash in the report.
            const auto texts = descendants(root->element(), "t", drawingNamespace);
            slides.emplace_back(name, texts.empty() ? std::string() : std::string(DesktopCore::trimmedWhiteSpace(stringValue(texts.front()))));
        }
    }
    if (kind == OfficeFileKind::docx) return std::string("Word-structuur en XML gecontroleerd.");
    // Package order need not be slide order, so the list is sorted by the number in the part name;
    // equal numbers keep the order they had.
    std::ranges::stable_sort(slides, {}, [](const auto& slide) { return slidePartNumber(slide.first); });
    std::string listed;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (i) listed += "; ";
        listed += std::to_string(i + 1) + ". " + (slides[i].second.empty() ? std::string("\u2013") : firstCharacters(slides[i].second, 80));
    }
    return "Office-structuur gecontroleerd: " + std::to_string(slides.size()) + " dia\u2019s (" + listed + ").";
}

std::expected<std::string, ToolsOfficeError> edit(std::string_view bytes, OfficeFileKind kind, const std::vector<DocumentReplacement>& replacements,
                                                  const std::vector<DocumentImageInsertion>& images)
{
    if (replacements.empty() && images.empty()) return std::unexpected(refuse("Geef minstens één tekstwijziging of afbeelding."));
    if (auto checked = checkDocument(bytes, kind); !checked) return std::unexpected(checked.error());
    auto package = ZipPackage::init(bytes);
    if (!package) return std::unexpected(refuse(package.error().message));
    const std::string_view uri = kind == OfficeFileKind::docx ? wordNamespace : drawingNamespace;

    // Each replacement reads the parts as the previous one left them, so a later search text can
    // match what an earlier one inserted.
    for (const auto& replacement : replacements) {
        // An expected count of zero is refused, so a replacement cannot pass by finding nothing.
        if (replacement.oldText.empty() || replacement.expectedCount <= 0)
            return std::unexpected(refuse("Een bewerking vereist zoektekst en het verwachte aantal treffers."));
        if (replacement.slide && kind == OfficeFileKind::docx) return std::unexpected(refuse("Een dianummer geldt alleen voor PowerPoint."));
        auto parts = contentParts(*package, kind);
        // Narrows the search to the part of that slide. When there is no such part the list
        // becomes empty, the total stays 0 and the count check below refuses the edit.
        if (kind != OfficeFileKind::docx && replacement.slide) {
            const auto wanted = "ppt/slides/slide" + std::to_string(*replacement.slide) + ".xml";
            std::erase_if(parts, [&](const std::string& name) { return name != wanted; });
        }
        std::int64_t total = 0;
        for (const auto& name : parts) {
            const auto found = package->entries().find(name);
            if (found == package->entries().end()) continue;
            auto root = parseXMLRootElement(found->second);
            if (!root) {
                if (root.error().message == "Ongeldige XML.") continue; // no root element
                return std::unexpected(refuse("Ongeldige XML in het document."));
            }
            bool changed = false;
            std::vector<pugi::xml_node> toSplit;
            for (auto paragraph : paragraphsOf(root->element(), uri)) {
                const auto count = replaceInParagraph(paragraph, uri, kind, replacement.oldText, replacement.newText);
                total += count;
                if (count == 0) continue;
                changed = true;
                // Only paragraphs that took in new text with a line feed are split, once all
                // paragraphs of the part have been searched.
                if (replacement.newText.find('\n') != std::string::npos && std::ranges::find(toSplit, paragraph) == toSplit.end())
                    toSplit.push_back(paragraph);
            }
            for (auto paragraph : toSplit) splitParagraphAtLineBreaks(paragraph, uri);
            // A part without matches is not serialized again and keeps its entry as it was.
            if (changed) package->setEntry(name, serializedPart(*root->document));
        }
        // The count is taken over all searched parts together. One match too many or too few ends
        // the whole edit; the changes exist only in the local package, so nothing of them reaches
        // the caller.
        if (total != replacement.expectedCount)
            return std::unexpected(refuse("Zoektekst gevonden " + std::to_string(total) + " keer; verwacht " +
                                          std::to_string(replacement.expectedCount) + ". Er is geen bestand opgeslagen."));
    }
    // Images come after all replacements, so the package passed on already holds the new text. A
    // slide number is required for a presentation and refused for other kinds.
    for (const auto& image : images) {
        if (kind == OfficeFileKind::pptx && !image.slide) return std::unexpected(refuse("Geef bij PowerPoint het dianummer voor de afbeelding."));
        if (kind != OfficeFileKind::pptx && image.slide) return std::unexpected(refuse("Een dianummer geldt alleen voor PowerPoint."));
        if (kind == OfficeFileKind::pptx) {
            if (auto placed = OfficeDocumentImages::insertSlideImage(*package, image.image, *image.slide); !placed)
                return std::unexpected(placed.error());
            continue;
        }
        if (auto placed = OfficeDocumentImages::insertDocumentImage(*package, image.image, image.afterText, image.size.value_or("medium"));
            !placed)
            return std::unexpected(placed.error());
    }
    auto archive = package->archive();
    if (!archive) return std::unexpected(refuse(archive.error().message));
    // The finished archive goes through the same check as the input, so an edit that grew past the
    // size limit or damaged a checked part gives an error instead of a file.
    if (auto checked = checkDocument(*archive, kind); !checked) return std::unexpected(checked.error());
    return std::move(*archive);
}

} // namespace ToolsOffice::OfficeDocumentEditor
