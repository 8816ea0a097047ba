// The stored names of journalled file changes.

#include "DesktopAgent/Tools/ToolServices.h"

#include "DesktopAgent/Support/EnumNames.h"

namespace DesktopAgent {

namespace {

constexpr auto operationNames = enumNames(std::pair{FileChangeOperation::write, std::string_view("write")},
                                          std::pair{FileChangeOperation::edit, std::string_view("edit")},
                                          std::pair{FileChangeOperation::trash, std::string_view("trash")});

} // namespace

std::string_view rawValue(FileChangeOperation operation) { return operationNames.name(operation); }

std::optional<FileChangeOperation> fileChangeOperationFromRawValue(std::string_view text) { return operationNames.parse(text); }

} // namespace DesktopAgent
