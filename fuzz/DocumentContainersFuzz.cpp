// Opens each input as a ZIP archive and as a compound file and reads every entry and stream the
// readers would. Any outcome is fine except a crash, a hang or an entry larger than it declared.
#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/ZipArchive.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string& source, const std::string& bytes) {
        if (auto archive = ToolsDocuments::ZipArchive::open(bytes)) {
            for (const auto& entry : archive->entries()) {
                auto data = archive->data(entry);
                if (data && static_cast<std::int64_t>(data->size()) != entry.uncompressedSize) {
                    std::fprintf(stderr, "%s: %s read to another size than declared\n", source.c_str(), entry.path.c_str());
                    std::abort();
                }
            }
        }
        if (auto file = ToolsDocuments::CompoundFile::open(bytes))
            for (const char* name : {"Workbook", "Book", "WordDocument"}) (void)file->stream(name);
    });
}
