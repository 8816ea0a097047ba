// The local server's house style logo functions of the administration console.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// The house style's logo functions of the administration console. Each takes {tenant, schoolId?}
// with the rights of the house style it serves: the organisation's "badmin" or "super", a school's
// administrators; else permission-denied.
//   "detecteerHuisstijlVanWebsite" {url} -> {title?, primaryColor?, ..., logoUrls, warnings}: the
//                                  page's title, theme colour and pictures named like a logo or
//                                  icon, absolute, in page order (http(s) only, 2 MiB, no redirects)
//   "uploadBrandingLogo"           {variant, base64} -> {url}: a PNG, JPEG, WebP or SVG of 1 byte
//                                  to 5 MiB kept under "tenantDocs/<tenant>/branding/"
//   "prepareBrandingLogo"          {url, origin} -> {candidates: [original, variants...]}: the
//                                  picture kept for the house style (a website's copied into
//                                  storage) with its transparency and warnings, followed by the
//                                  "transparent" and "dark" variants made of it, kept beside it
//   "downloadBrandingLogo"         {url} -> {base64, contentType}: a kept logo of the tenant, or a
//                                  website's picture fetched
// Kept logos are named by an address of the storage service that only these functions resolve.
void registerBrandingLogoFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
