// Reads each input as a Word, PowerPoint, OpenDocument and Excel package (and as a legacy
// workbook when it carries the compound-file signature). Only crashes and hangs are failures.
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsDocuments/SpreadsheetReader.h"
#include "FuzzInputs.h"

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        if (auto archive = ToolsDocuments::ZipArchive::open(bytes)) {
            (void)ToolsDocuments::wordDocumentText(*archive);
            (void)ToolsDocuments::presentationText(*archive);
            (void)ToolsDocuments::openDocumentText(*archive);
        }
        if (auto sheets = ToolsDocuments::SpreadsheetReader::readWorkbook(bytes))
            (void)ToolsDocuments::SpreadsheetReader::workbookText(*sheets);
    });
}
