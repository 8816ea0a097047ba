// The text steps over a generated document's blocks and inline content.

#include "ToolsOffice/DocumentBlock.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/uchar.h>

namespace ToolsOffice {

// Converts text between UTF-8 and Unicode scalars, flattens inline tokens to plain text, and
// answers two layout questions: the reading direction of a text and whether a block stays with its
// successor. The direction check decodes through toScalars, so it too works on repaired text. No
// state is kept between calls, and inputs stay unchanged except the string that appendUTF8
// extends.
std::u32string toScalars(std::string_view input)
{
    const std::string text = DesktopCore::repairedUTF8(input);
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. This
        // relies on the repair above, because a stray continuation byte such as 0x80 would also
        // count as 2.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (i + length > text.size()) length = 1;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, so 0x7F
        // >> 3 is 0x0F and leaves 2; the steps below make that 0x82 and then 0x20AC.
        char32_t value = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(value);
        i += length;
    }
    return result;
}

void appendUTF8(std::string& out, char32_t c) { ToolsDocuments::TextTools::appendUTF8(out, c); }

std::string toUTF8(std::u32string_view scalars)
{
    std::string result;
    result.reserve(scalars.size());
    for (char32_t c : scalars) appendUTF8(result, c);
    return result;
}

std::string tableCellText(const InlineTokens& tokens)
{
    std::string text;
    for (const auto& token : tokens) {
        switch (token.kind) {
        case InlineToken::Kind::text:
        case InlineToken::Kind::code:
        case InlineToken::Kind::math: text += token.text; break;
        case InlineToken::Kind::image: text += token.alt.empty() ? token.text : token.alt; break;
        case InlineToken::Kind::softBreak:
        case InlineToken::Kind::hardBreak: text += '\n'; break;
        default: break;
        }
    }
    return text;
}

std::string plainText(const InlineTokens& tokens)
{
    std::string result;
    for (const auto& token : tokens) {
        switch (token.kind) {
        case InlineToken::Kind::text:
        case InlineToken::Kind::code:
        case InlineToken::Kind::math: result += token.text; break;
        case InlineToken::Kind::image: result += token.alt.empty() ? token.text : token.alt; break;
        case InlineToken::Kind::softBreak:
        case InlineToken::Kind::hardBreak: result += '\n'; break;
        default: break;
        }
    }
    return result;
}

bool isRightToLeft(std::string_view text)
{
    for (char32_t c : toScalars(text)) {
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        // Digits, spaces and punctuation are passed over; the first letter or mark decides,
        // whatever follows it. Text without either is left to right.
        if (category & (U_GC_L_MASK | U_GC_M_MASK)) return c >= 0x0590 && c <= 0x08FF;
    }
    return false;
}

bool keepWithNext(const std::vector<DocumentBlock>& blocks, std::size_t index)
{
    if (index + 1 >= blocks.size()) return false;
    const auto& block = blocks[index];
    const auto& next = blocks[index + 1];
    using Kind = DocumentBlock::Kind;
    if (block.kind == Kind::heading) return true;
    if (block.kind == Kind::paragraph && !block.list)
        return DesktopCore::graphemeCount(block.text) < 90 && next.kind == Kind::paragraph && !next.list;
    if (!block.list) return false;
    if (next.list) {
        std::size_t count = 0;
        std::size_t characters = 0;
        // The run is counted from this item onwards, so the answer differs within one list. With
        // seven items the first two see 7 and 6 and may be parted from the next; the third sees 5
        // and holds on if the rest stays under 500 characters.
        for (std::size_t k = index; k < blocks.size() && blocks[k].list; ++k) {
            ++count;
            characters += DesktopCore::graphemeCount(blocks[k].text);
        }
        return count <= 5 && characters < 500;
    }
    // Reached by the last item of a list. It holds on to a short ending of the document: a heading
    // and at most two more blocks.
    if (next.kind != Kind::heading || blocks.size() - (index + 1) > 3) return false;
    std::size_t characters = 0;
    for (std::size_t k = index + 1; k < blocks.size(); ++k) {
        if (blocks[k].kind != Kind::heading && blocks[k].kind != Kind::paragraph) return false;
        characters += DesktopCore::graphemeCount(blocks[k].text);
    }
    return characters < 300;
}

} // namespace ToolsOffice
