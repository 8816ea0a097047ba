// The scripts the browser panel runs in its page for the agent.

#pragma once

#include <QString>

namespace Korvane::BrowserPageScripts {

// The observer injected at the start of every main-frame document, in the page's own script world
// (it must see the page's console). It reports the page's console errors and warnings, uncaught
// errors, unhandled rejections, failed element loads and resource timing entries with a status of
// 400 or more as tagged console lines; the tag is the controller's secret, kept in the observer's
// closure, so the page cannot forge them.
QString observer(const QString& tag);

// The page's visible text, runs of three or more line breaks reduced to two.
QString text();
// The hosts (at most 5) of embedded frames from other sites.
QString otherSiteFrames();
// Scrolls by the variable y.
QString scroll();
// Finds the element for a click or a typed field from the variable query; answers
// {found, x, y, disabled, detail}.
QString locateElement();
// The input probe: arming counts pointer and key events from now; reading gives the count.
QString armProbe();
QString readProbe();

// The body wrapped so that it takes the variables (JSON text of an object) and answers the JSON
// text {"v": result}, or null when it throws.
QString wrapped(const QString& body, const QString& argumentsJSON);

} // namespace Korvane::BrowserPageScripts
