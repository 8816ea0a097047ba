// Reads one input from each file argument (a directory stands for the files in it) or from
// standard input. The bytes go as an answer's text through the block parser, streamed in pieces
// through the incremental parser (which must agree with a full parse at every piece), and every
// block's text through the formula cutter, the inline Markdown parser, the link bracketing, the
// readable formula text and the rich-copy writers. Anything else aborts.
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Messages/InlineMarkdownParser.h"
#include "Korvane/Messages/LatexText.h"
#include "Korvane/Messages/MarkdownBlock.h"
#include "Korvane/Messages/MarkdownBlockParser.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/MathSegment.h"
#include "Korvane/Messages/TrackedChanges.h"

#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Korvane;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

void checkInline(const std::string& source, const QString& text)
{
    QString joined;
    for (const MathSegment& segment : mathSegments(text))
        joined += segment.isMath ? *segment.source : segment.value;
    if (joined != text)
        fail(source, "formula segments do not rebuild the text");
    (void)InlineMarkdownParser::parse(text);
    (void)bracketedRelativeLinks(text);
    (void)markdownPlainText(text);
}

} // namespace

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string& source, const std::string& bytes) {
        const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        const QList<MarkdownBlock> blocks = MarkdownBlock::parse(text);
        MarkdownBlockParser parser;
        const qsizetype step = std::max<qsizetype>(1, text.size() / 7);
        for (qsizetype end = step; end < text.size() + step; end += step) {
            const QString prefix = text.left(end);
            if (parser.update(prefix) != MarkdownBlock::parse(prefix))
                fail(source, "incremental parse differs from a full parse");
        }
        for (const MarkdownBlock& block : blocks) {
            checkInline(source, block.text);
            for (const QStringList& row : block.rows)
                for (const QString& cell : row)
                    checkInline(source, cell);
        }
        const AttributedMarkdown rendered = markdownAttributedText(text);
        (void)rendered.html();
        (void)rendered.rtf();
        (void)TrackedChanges::runsOfPlainText(rendered.plainText(), text.left(200));
    });
}
