// Paths, relationships and media entries inside an Office package.

#include "ToolsDocuments/OfficePackage.h"

#include "ToolsDocuments/TextTools.h"
#include "ToolsDocuments/XMLElement.h"

namespace ToolsDocuments {

// Finds the parts of an Office package that belong together, working on entry paths as plain text.
// relationshipTargets locates the .rels part beside a source part and uses
// resolveRelationshipTarget to turn its internal targets into paths from the package root.
// mediaEntries picks pictures by folder and by this extension set, using pathExtension and
// lastPathComponent. The set is the only shared state and does not change once made.
const std::set<std::string, std::less<>>& imageExtensions()
{
    static const std::set<std::string, std::less<>> extensions{"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "webp"};
    return extensions;
}

std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path)
{
    std::string name = lastPathComponent(path);
    // Searching the last component alone keeps a dot in a folder name from counting: "a.b/file"
    // gives "".
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1);
}

std::string resolveRelationshipTarget(std::string_view target, std::string_view folder)
{
    std::vector<std::string> segments;
    // A leading slash means the package root, so the folder is ignored. Otherwise
    // "../media/image1.png" from "ppt/slides" drops "slides" and gives "ppt/media/image1.png".
    if (!target.starts_with('/'))
        for (std::string& piece : TextTools::split(folder, '/'))
            if (!piece.empty()) segments.push_back(std::move(piece));
    for (const std::string& piece : TextTools::split(target, '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // At the root a further ".." has no effect, so the result cannot climb out of the
            // package.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(piece);
    }
    return TextTools::join(segments, "/");
}

std::map<std::string, std::string> relationshipTargets(const ZipArchive& archive, std::string_view partPath)
{
    std::map<std::string, std::string> targets;
    auto slash = partPath.rfind('/');
    std::string folder = slash == std::string_view::npos ? std::string() : std::string(partPath.substr(0, slash));
    std::string file = std::string(slash == std::string_view::npos ? partPath : partPath.substr(slash + 1));
    // "word/document.xml" gives "word/_rels/document.xml.rels"; a part at the root gives "_rels/"
    // and its name.
    std::string relationships = (folder.empty() ? std::string() : folder + "/") + "_rels/" + file + ".rels";
    auto parsed = readXMLPart(archive, relationships);
    // A missing part and an unreadable one both give an empty map, so callers cannot tell them
    // apart.
    if (!parsed || !*parsed) return targets;
    pugi::xml_node root = rootElement(***parsed);
    if (!root) return targets;
    for (pugi::xml_node relationship : children(root, "Relationship")) {
        auto id = attributeValue(relationship, "Id");
        auto target = attributeValue(relationship, "Target");
        if (!id || !target) continue;
        if (auto mode = attributeValue(relationship, "TargetMode"); mode && TextTools::lowercased(*mode) == "external") continue;
        // When an Id occurs twice, the later target replaces the earlier one.
        targets[*id] = resolveRelationshipTarget(*target, folder);
    }
    return targets;
}

std::vector<std::pair<std::string, std::string>> mediaEntries(const ZipArchive& archive, std::string_view folder)
{
    std::vector<std::pair<std::string, std::string>> list;
    // The closing slash keeps a folder such as "media2" from matching.
    const std::string prefix = std::string(folder) + "/media/";
    for (const ZipArchive::Entry& entry : archive.entries())
        if (entry.path.starts_with(prefix) && imageExtensions().contains(TextTools::lowercased(pathExtension(entry.path))))
            list.emplace_back(entry.path, lastPathComponent(entry.path));
    return list;
}

} // namespace ToolsDocuments
