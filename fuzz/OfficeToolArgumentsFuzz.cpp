// Runs the Office tools' argument repair over each input as the model's arguments for every tool,
// with and without coercion, and the document editor over the input as a Word body: nothing may
// crash, hang or grow without bound.
#include "FuzzInputs.h"
#include "ToolsOffice/OfficeDocumentEditor.h"
#include "ToolsOffice/OfficeToolArguments.h"
#include "ToolsOffice/ZipPackage.h"

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        namespace Arguments = ToolsOffice::OfficeToolArguments;
        const DesktopCore::JSONValue text(bytes);
        for (const char* tool : {"create_local_document", "edit_local_document", "create_local_spreadsheet", "edit_local_spreadsheet",
                                 "query_spreadsheet"})
            for (bool coerce : {false, true}) (void)Arguments::normalize(tool, text, coerce, bytes.substr(0, 200));
        (void)Arguments::chartType(text);

        ToolsOffice::ZipPackage package;
        package.setEntry("[Content_Types].xml", "<Types/>");
        package.setEntry("word/document.xml", bytes);
        const auto archive = package.archive();
        if (!archive) return;
        const auto firstLine = bytes.substr(0, bytes.find('\n'));
        (void)ToolsOffice::OfficeDocumentEditor::edit(*archive, ToolsOffice::OfficeFileKind::docx,
                                                      {{"a", "x\ny", 1, std::nullopt}, {firstLine.empty() ? "b" : firstLine.substr(0, 40), "", 1, std::nullopt}}, {});
    });
}
