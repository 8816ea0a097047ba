// Runs the Markdown parsers and the writers over each input as model-written text: the block and
// inline parsers, formulas, the HTML page and the DOCX body must never crash, hang or recurse without bound.
#include "FuzzInputs.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/HTMLDocumentWriter.h"
#include "ToolsOffice/InlineParser.h"
#include "ToolsOffice/MathNode.h"

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        const auto blocks = ToolsOffice::parseMarkdown(bytes);
        (void)ToolsOffice::InlineParser::parse(bytes);
        (void)ToolsOffice::mathText(ToolsOffice::parseMath(bytes));
        (void)ToolsOffice::htmlDocument(bytes);
        ToolsOffice::DocxWriter writer{ToolsOffice::DocumentStyle{}};
        (void)writer.bodyXML(blocks);
        (void)ToolsOffice::documentTitle(bytes);
    });
}
