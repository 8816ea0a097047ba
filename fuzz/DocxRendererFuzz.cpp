// Runs the built-in Word renderer over each input, both as a whole package and as the main part of
// a package: malformed documents must give a failure or a PDF, never a crash, a hang or deep recursion.
#include "FuzzInputs.h"
#include "ToolsOffice/DocxRenderer.h"
#include "ToolsOffice/ZipPackage.h"

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        if (auto renderer = ToolsOffice::DocxRenderer::init(bytes)) (void)renderer->render();
        ToolsOffice::ZipPackage package;
        package.setEntry("word/document.xml", bytes);
        package.setEntry("word/styles.xml", bytes);
        package.setEntry("word/numbering.xml", bytes);
        if (auto archive = package.archive())
            if (auto renderer = ToolsOffice::DocxRenderer::init(*archive)) (void)renderer->render();
    });
}
