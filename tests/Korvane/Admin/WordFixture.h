/*
 * Builds a zip package in memory from three text parts: the content types, the package
 * relationships and a document whose body is the caller's XML. libarchive does the packing and
 * hands its output to a callback, which appends it to the byte container that is returned at the
 * end. Nothing touches the disk.
 */
#pragma once

// A Word file built in memory for the template tests.

#include "DesktopCore/Bytes.h"

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <utility>

namespace TestSupport {

// A Word file as a word processor writes it: the text split into runs anywhere, even inside a placeholder.
inline DesktopCore::Bytes wordFile(const std::string& body)
{
    // The body goes in as it is, unescaped, so it must be well-formed XML using only the w prefix
    // declared here; a literal ampersand must arrive as &amp;.
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml", R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels", R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml", R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
                                  "</w:body></w:document>"},
    };
    DesktopCore::Bytes bytes;
    auto* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // The lambda captures nothing so that it converts to a C function pointer; the container
    // reaches it as client data and must outlive the close.
    archive_write_open(writer, &bytes, nullptr,
                       [](archive*, void* out, const void* buffer, size_t length) -> la_ssize_t {
                           auto* into = static_cast<DesktopCore::Bytes*>(out);
                           const auto* from = static_cast<const std::uint8_t*>(buffer);
                           into->insert(into->end(), from, from + length);
                           // Reporting the full length tells libarchive that the whole block was
                           // taken.
                           return static_cast<la_ssize_t>(length);
                       },
                       nullptr);
    for (const auto& [name, text] : parts) {
        auto* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs in the header, so it is set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, text.data(), text.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory through the callback, so the bytes are complete
    // only after this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

} // namespace TestSupport
