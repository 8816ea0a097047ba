// The failures of the SQLite engine and of opening a database.

#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace DesktopCore {

// The failure of an engine call: the engine's result code and its message.
struct SQLiteError {
    int32_t code = 0;
    std::string message;

    // "SQLite <code>: <message>".
    std::string description() const { return "SQLite " + std::to_string(code) + ": " + message; }

    // The low eight bits carry the primary code; 19 is a constraint violation whatever its extended part.
    bool isConstraintViolation() const { return (code & 0xFF) == 19; }

    friend bool operator==(const SQLiteError&, const SQLiteError&) = default;
};

// Why a database could not be opened: either its folder could not be created (a file-system error,
// `code` an errno value) or the engine refused (`code` the engine's result code).
struct SQLiteOpenError {
    enum class Kind { fileSystem, engine };

    Kind kind = Kind::engine;
    int32_t code = 0;
    std::string message;

    SQLiteOpenError() = default;
    SQLiteOpenError(Kind kind, int32_t code, std::string message) : kind(kind), code(code), message(std::move(message))
    {
    }
    // Implicit, so engine failures propagate with TRY.
    SQLiteOpenError(SQLiteError error) : kind(Kind::engine), code(error.code), message(std::move(error.message)) {}

    bool isFileSystemError() const { return kind == Kind::fileSystem; }

    std::string description() const
    {
        if (kind == Kind::engine) return SQLiteError{code, message}.description();
        return "File system error " + std::to_string(code) + ": " + message;
    }

    friend bool operator==(const SQLiteOpenError&, const SQLiteOpenError&) = default;
};

} // namespace DesktopCore
