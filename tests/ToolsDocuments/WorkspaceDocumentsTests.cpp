#include "ToolsDocuments/WorkspaceDocuments.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

using namespace ToolsDocuments;
using TestSupport::TemporaryFolder;

namespace {

void write(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using Strings = std::vector<std::string>;

// A mount that hangs on one file until the user cancels, and then fails. The allowed-file check resolves
// a chosen file with realpath, which this program's own definition below stands in for.
struct StallingFile {
    std::string path;
    DesktopCore::CancellationToken token;
};
StallingFile* stallingFile = nullptr;

} // namespace

extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) noexcept
{
    using Real = char* (*)(const char*, char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "realpath"));
    if (stallingFile && stallingFile->path == path) {
        stallingFile->token.cancel();
        errno = EIO;
        return nullptr;
    }
    return real(path, resolved);
}

TEST(WorkspaceDocuments, Mentions)
{
    struct Case {
        std::string prompt;
        Strings mentions;
    };
    const std::vector<Case> cases{
        {"@plan.pdf", {"plan.pdf"}},
        {"mail jan@school.nl", {}},
        {"lees @notes.md.\nen @/rapporten/begroting.xlsx, graag", {"notes.md", "rapporten/begroting.xlsx"}},
        {"zie @\"Mijn plan (v2).docx\" en @'oud plan'", {"Mijn plan (v2).docx", "oud plan"}},
        {"open @\"half", {}},
        {"@./a.pdf", {"./a.pdf"}},
        {"@...", {""}},
        {"(@plan)", {}},
        {"@plan? en @b!", {"plan", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkspaceDocuments::mentions(c.prompt), c.mentions) << c.prompt;
}

TEST(WorkspaceDocuments, ChoosingTheNamedFiles)
{
    const Strings candidates{"plan.pdf",
                             "notes.md",
                             "oud/notes.md",
                             "begroting.xlsx",
                             "begroting.pdf",
                             "Café.docx",
                             "rapporten/jaarverslag.docx",
                             "a.pdf",
                             "b.pdf",
                             "c.pdf",
                             "d.pdf",
                             "e.pdf",
                             "f.pdf",
                             "보고서.pdf",
                             "분기별보고서.pdf",
                             "योजना.pdf"};
    struct Case {
        std::string prompt;
        Strings chosen;
    };
    const std::vector<Case> cases{
        {"vat plan.pdf samen", {"plan.pdf"}},
        {"vat plan samen", {}},
        {"vat @plan samen", {"plan.pdf"}},
        {"mijnplan.pdf", {}},
        {"zie (plan.pdf), en", {"plan.pdf"}},
        {"de begroting graag", {"begroting.pdf", "begroting.xlsx"}},
        {"lees notes.md", {"notes.md"}},
        {"lees @oud/notes.md", {"oud/notes.md"}},
        {"lees oud/notes.md", {"oud/notes.md"}},
        {"open cafe.DOCX", {"Café.docx"}},
        {"jaarverslag", {"rapporten/jaarverslag.docx"}},
        {"a.pdf b.pdf c.pdf d.pdf e.pdf f.pdf", {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}},
        {"@f.pdf en a.pdf", {"f.pdf", "a.pdf"}},
        {"@onbekend.pdf", {}},
        // A base name is measured in characters as read, not in the code points its decomposed form has.
        {"lees 보고서 nu", {}},
        {"lees 분기별보고서 nu", {"분기별보고서.pdf"}},
        {"lees योजना nu", {}},
        {"lees @योजना nu", {"योजना.pdf"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkspaceDocuments::mentionedFiles(c.prompt, candidates, WorkspaceDocuments::maxFiles), c.chosen) << c.prompt;
    EXPECT_TRUE(WorkspaceDocuments::containsWord("zie plan.pdf.", "plan.pdf"));
    EXPECT_FALSE(WorkspaceDocuments::containsWord("zie plan_pdf", "plan"));
    EXPECT_FALSE(WorkspaceDocuments::containsWord("zie (a+b).pdf", ""));
    EXPECT_TRUE(WorkspaceDocuments::containsWord("zie (a+b).pdf nu", "(a+b).pdf"));
}

// Only readable documents, breadth first, never through links, hidden or skipped folders, at most four levels down.
TEST(WorkspaceDocuments, ListingTheWorkFolder)
{
    TemporaryFolder temporary;
    const std::filesystem::path root = temporary.folder("werkmap");
    for (const char* file : {"b.pdf", "A.docx", ".verborgen.pdf", "script.sh", "x/a.md", "x/y/z/w/diep.txt", "x/y/z/w/v/te-diep.txt",
                             ".git/config.txt", "node_modules/p/readme.md", "build/out.pdf", ".venv/x.txt", "Z/z.csv"})
        write(root / file, "tekst");
    std::filesystem::create_directory_symlink(root / "x", root / "link");
    std::filesystem::create_symlink(root / "b.pdf", root / "c.pdf");
    const Strings listed{".verborgen.pdf", "A.docx", "b.pdf", "Z/z.csv", "x/a.md", "x/y/z/w/diep.txt"};
    EXPECT_EQ(WorkspaceDocuments::candidates(root, WorkspaceDocuments::maxDepth), listed);
    // The work folder itself may be reached through a link; only the links inside it are skipped.
    std::filesystem::create_directory_symlink(root, temporary.path() / "werkmap-koppeling");
    EXPECT_EQ(WorkspaceDocuments::candidates(temporary.path() / "werkmap-koppeling", WorkspaceDocuments::maxDepth),
              listed);
    EXPECT_EQ(WorkspaceDocuments::candidates(root / "ontbreekt", 4), Strings{});
}

TEST(WorkspaceDocuments, ContextReadsTheNamedFilesAndReportsTheOthers)
{
    TemporaryFolder temporary;
    const std::filesystem::path root = temporary.folder("werkmap");
    write(root / "notities.md", "De vergadering is op dinsdag.");
    write(root / "rapporten/verslag \"2026\".txt", "Omzet steeg.");
    write(root / "leeg.pdf", "geen pdf");
    {
        std::ofstream large(root / "groot.txt", std::ios::binary);
        large.seekp(WorkspaceDocuments::readLimit);
        large.put('x'); // sparse: 52,428,801 bytes
    }
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());

    EXPECT_EQ(WorkspaceDocuments::context(root, "hoe gaat het?", reader, std::nullopt, true, EmbeddingChoice::none()), std::nullopt);

    auto context = WorkspaceDocuments::context(root, "vat @notities en rapporten/verslag \"2026\".txt en groot.txt samen", reader, std::nullopt,
                                               true, EmbeddingChoice::none());
    ASSERT_TRUE(context.has_value() && context->has_value());
    EXPECT_EQ((*context)->files, (Strings{"/notities.md", "/rapporten/verslag \"2026\".txt"}));
    ASSERT_EQ((*context)->unreadable.size(), 1u);
    EXPECT_EQ((*context)->unreadable[0],
              (WorkspaceDocuments::Unreadable{"/groot.txt", "Dit bestand is groter dan de lokale leeslimiet van 50 MB."}));
    const std::string& prompt = (*context)->prompt;
    EXPECT_TRUE(prompt.starts_with("<local_attachments>\nDe vraag noemt deze bestanden uit de goedgekeurde werkmap van de gebruiker."));
    EXPECT_NE(prompt.find("De vergadering is op dinsdag."), std::string::npos);
    EXPECT_NE(prompt.find("<document naam=\"/rapporten/verslag 2026.txt\" inhoud=\"volledig\">\nOmzet steeg."), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\n\n<document naam=\"/groot.txt\" inhoud=\"niet gelezen\">Dit bestand is groter dan de lokale leeslimiet van 50 MB."
                                 "</document>\n</local_attachments>"));

    auto none = WorkspaceDocuments::context(root, "groot.txt", reader, std::nullopt, false, EmbeddingChoice::none());
    ASSERT_TRUE(none.has_value() && none->has_value());
    EXPECT_EQ((*none)->prompt, "<local_attachments>\nDe vraag noemt deze bestanden uit de werkmap, maar ze konden niet worden gelezen. Zeg dat "
                               "eerlijk.\n\n<document naam=\"/groot.txt\" inhoud=\"niet gelezen\">Dit bestand is groter dan de lokale leeslimiet "
                               "van 50 MB.</document>\n</local_attachments>");
    EXPECT_TRUE((*none)->files.empty());

    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    auto stopped = WorkspaceDocuments::context(root, "notities.md", reader, std::nullopt, false, EmbeddingChoice::none(), cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().isCancelled());
}

// A cancel that arrives while a chosen file is being checked ends the run, though the check then fails
// like a missing file would, and a file before it was read.
TEST(WorkspaceDocuments, ACancelDuringTheFileCheckEndsTheRun)
{
    TemporaryFolder temporary;
    const std::filesystem::path root = temporary.folder("werkmap");
    write(root / "notities.md", "De vergadering is op dinsdag.");
    write(root / "plan.txt", "Eerst de begroting.");
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());
    StallingFile stalling{(root / "plan.txt").string(), {}};
    stallingFile = &stalling;
    struct Unstall {
        ~Unstall() { stallingFile = nullptr; }
    } unstall;
    const std::string prompt = "lees notities.md en plan.txt";

    auto stopped =
        WorkspaceDocuments::context(root, prompt, reader, std::nullopt, true, EmbeddingChoice::none(), stalling.token);
    ASSERT_TRUE(stalling.token.isCancelled());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().isCancelled());

    // The same failed check in a run that was not cancelled is a file that could not be read.
    auto reported = WorkspaceDocuments::context(root, prompt, reader, std::nullopt, true, EmbeddingChoice::none());
    ASSERT_TRUE(reported.has_value() && reported->has_value());
    EXPECT_EQ((*reported)->files, Strings{"/notities.md"});
    EXPECT_EQ((*reported)->unreadable,
              (std::vector<WorkspaceDocuments::Unreadable>{{"/plan.txt", "Het bestand kon niet worden gelezen."}}));
}
