// The local server's web page for the desktop's browser sign-in.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/SignInFunctions.h"
#include "CloudBackend/Server/WebPage.h"

#include <memory>
#include <string_view>

namespace CloudBackend {

inline constexpr std::string_view desktopLinkPath = "/desktop-koppelen";

// The web application's side of the desktop's browser sign-in, as far as a local backend needs it:
//   GET  ?port=&state=&challenge=[&tenant=]  a form for e-mail and password (the tenant by its key;
//                                            without one the form offers the listed schools to choose)
//   POST the form                            signs the user in, mints a code bound to the challenge and
//                                            sends the browser to http://127.0.0.1:<port>/callback
//                                            with the state and the code; a refusal shows the form again
//   GET  ?status=done|cancelled              what the desktop sends the browser back to
// Only a loopback port and the desktop's 43-character state and challenge are taken, so the page
// sends no browser anywhere else.
WebPage desktopLinkPage(std::shared_ptr<LocalBackend> backend, std::shared_ptr<DesktopLoginCodes> codes);

} // namespace CloudBackend
