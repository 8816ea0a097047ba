// The failures of an import of the former desktop application's data.

#include "DesktopAgent/Import/ElectronImportResult.h"

#include <cstring>

namespace DesktopAgent {

ElectronImportFailure ElectronImportFailure::cipher(DesktopCore::AESGCMError)
{
    ElectronImportFailure failure;
    failure.kind = Kind::cipher;
    return failure;
}

ElectronImportFailure ElectronImportFailure::fileSystem(int errorNumber)
{
    ElectronImportFailure failure;
    failure.kind = Kind::fileSystem;
    failure.code = errorNumber;
    return failure;
}

ElectronImportFailure ElectronImportFailure::store(const RuntimeStoreError& storeError)
{
    ElectronImportFailure failure;
    failure.kind = Kind::store;
    failure.detail = storeError.description();
    return failure;
}

std::string ElectronImportFailure::description() const
{
    switch (kind) {
    case Kind::cipher:
        return "the sealed data could not be opened";
    case Kind::fileSystem:
        return std::string("file system error: ") + std::strerror(code);
    case Kind::store:
        return "store error: " + detail;
    case Kind::import:
        break;
    }
    switch (error) {
    case ElectronImportError::keyRequired:
        return "the former data key is required";
    case ElectronImportError::corrupt:
        return "the former data is damaged";
    case ElectronImportError::busy:
        return "the former database changed while it was copied";
    case ElectronImportError::volatileStore:
        return "the local store has no data key";
    case ElectronImportError::invalidScope:
        return "invalid account scope";
    case ElectronImportError::tooLarge:
        return "the former database is too large to copy";
    }
    return "import error";
}

} // namespace DesktopAgent
