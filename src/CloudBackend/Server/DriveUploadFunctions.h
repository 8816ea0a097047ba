// The local server's callable that uploads a stored file to an external drive.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// "uploadToExternalDrive" {fileId, koppelingId}: copies one of the caller's stored files into the
// server's storage under "externe-drives/<uid>/<koppelingId>/" and records the transfer in
// "externeDriveUploads". The link must be the caller's own and switched on; until the caller signed
// the link's connector in ("connectorOAuthTokens/<uid>"), it fails with failed-precondition
// "EXTERNAL_DRIVE.CONNECT_REQUIRED" and the details {provider, scopes}.
void registerDriveUploadFunctions(LocalBackend& backend);

} // namespace CloudBackend
