// korvane-resource-probe: says what an installed program finds at run time (its resources folder,
// the agent's catalogue in it, the sandbox launcher beside it, the modules it opens on first use). Installed only with the
// "resource-probe" component, by the installation test; it stands in for the application.
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include "Archives/Archives.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/HttpTransport.h"
#include "DesktopCore/ResourceFolder.h"
#include "DocumentEngines/DocumentEngines.h"
#include "GitConfig/GitConfig.h"
#include "ImageCodecs/ImageCodecs.h"
#include "MediaCodecs/MediaCodecs.h"
#include "OfficeDrawing/OfficeDrawing.h"
#include "OfflineSpeech/SphinxEngine.h"
#ifdef KORVANE_PROBE_WEB_VIEWS
#include "Korvane/Media/AudioEngines.h"
#include "MediaPlayers/MediaPlayers.h"
#include "PDFViews/PDFViews.h"
#include "ScriptEngines/ScriptEngines.h"
#include "WebViews/WebViews.h"
#endif

#include <cstdio>
#include <string>

#include <dlfcn.h>

namespace {

// The file a module's object came from, or why the module did not open.
template <typename Opened>
std::string moduleFile(const Opened& opened)
{
    if (!opened) return opened.error();
    Dl_info info{};
    if (::dladdr(static_cast<const void*>(*opened), &info) == 0 || !info.dli_fname) return "unknown";
    return info.dli_fname;
}

} // namespace

int main()
{
    const auto folder = DesktopCore::ResourceFolder::find();
    if (!folder) {
        std::fprintf(stderr, "resources: %s\n", folder.error().message().c_str());
        return 1;
    }
    std::printf("resources: %s\n", folder->c_str());
    // A catalogue that did not load answers with its keys.
    const auto today = DesktopAgent::RuntimeCatalog::shared().text("TODAY_DATE", "en");
    if (today == "TODAY_DATE") {
        std::fprintf(stderr, "catalogue: not found in %s\n", folder->c_str());
        return 1;
    }
    std::printf("catalogue: %s\n", today.c_str());
    const auto launcher = DesktopAgent::CommandSandbox::installedLauncher();
    std::printf("launcher: %s\n", launcher ? launcher->c_str() : "none");
    std::printf("codecs: %s\n", moduleFile(MediaCodecs::codecs()).c_str());
    std::printf("engines: %s\n", moduleFile(DocumentEngines::engines()).c_str());
    std::printf("git: %s\n", moduleFile(GitConfig::reader()).c_str());
    std::printf("drawing: %s\n", moduleFile(OfficeDrawing::drawing()).c_str());
    std::printf("archives: %s\n", moduleFile(Archives::archiver()).c_str());
    std::printf("speech: %s\n", moduleFile(OfflineSpeech::sphinxEngine()).c_str());
    std::printf("images: %s\n", moduleFile(ImageCodecs::codecs()).c_str());
    std::printf("http: %s\n", moduleFile(DesktopCore::httpTransport()).c_str());
    std::printf("crypto: %s\n", moduleFile(DesktopCore::cryptography()).c_str());
#ifdef KORVANE_PROBE_WEB_VIEWS
    const auto web = WebViews::engine();
    std::printf("web: %s\n", web ? moduleFile(std::expected<const void*, std::string>(*web)).c_str()
                                 : web.error().toStdString().c_str());
    std::printf("audio: %s\n", moduleFile(Korvane::audioEngines()).c_str());
    const auto players = MediaPlayers::players();
    std::printf("players: %s\n", players ? moduleFile(std::expected<const void*, std::string>(*players)).c_str()
                                         : players.error().toStdString().c_str());
    const auto pdf = PDFViews::viewer();
    std::printf("pdf: %s\n", pdf ? moduleFile(std::expected<const void*, std::string>(*pdf)).c_str()
                                 : pdf.error().toStdString().c_str());
    std::printf("scripts: %s\n", moduleFile(ScriptEngines::engines()).c_str());
#endif
    return 0;
}
