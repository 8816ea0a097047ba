// Runs the extraction pipeline without text recognition over each input as a PDF, an RTF and an
// HTML document: page text, classification and the text readers must never crash or hang.
#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "FuzzInputs.h"

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        for (const char* name : {"input.pdf", "input.rtf", "input.html", "input.png"}) {
            ToolsDocuments::LocalDocumentExtractionOptions options;
            options.fileName = name;
            options.ocr = ToolsDocuments::LocalOCRMode::off;
            (void)ToolsDocuments::LocalDocumentExtractor::extractData(bytes, options);
        }
    });
}
