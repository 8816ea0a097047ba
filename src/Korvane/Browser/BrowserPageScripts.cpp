// The scripts the browser panel runs in its page for the agent.

#include "Korvane/Browser/BrowserPageScripts.h"

namespace Korvane::BrowserPageScripts {

// The script reports by calling console.debug with the tag followed by a JSON object whose "kind"
// is document, error, warning or resource, so whoever reads the console can pick these lines out
// by the tag. It is a complete expression that runs as it stands, unlike the function bodies
// below, which need wrapped().
QString observer(const QString& tag)
{
    // A flag on window keeps a second run in the same document from wrapping the console twice.
    // The console and JSON functions are taken at the start, so later replacements by the page do
    // not affect reporting, and post() swallows its own failures so that the page never sees them.
    // The error listener must capture, since failed loads of scripts, images and stylesheets do
    // not bubble. Statuses from 400 up come from the performance entries, buffered ones included,
    // so one broken script can be reported both as "failed" and as "HTTP 404".
    static const QString body = QStringLiteral(R"JS((function () {
  if (window.__velmoraObserver) return;
  window.__velmoraObserver = true;
  var tag = %1;
  var log = console.debug, apply = Reflect.apply, stringify = JSON.stringify;
  function post(kind, fields) {
    try { fields.kind = kind; apply(log, console, [tag + stringify(fields)]); } catch (e) {}
  }
  // A new top document: the load that made it has committed, also when its address is the one shown.
  if (window.top === window) post('document', {});
  function describe(value) {
    if (value instanceof Error) return String(value.stack || value.message);
    if (typeof value === 'string') return value;
    try {
      var json = stringify(value);
      // undefined and functions have no JSON text.
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  function argumentText(values) {
    var parts = [];
    for (var i = 0; i < values.length; i++) {
      try { parts.push(describe(values[i])); } catch (e) { parts.push(''); }
    }
    return parts.join(' ');
  }
  [['error', 'error'], ['warn', 'warning']].forEach(function (pair) {
    var own = console[pair[0]];
    if (typeof own !== 'function') return;
    console[pair[0]] = function () {
      post(pair[1], {text: argumentText(arguments)});
      return apply(own, this, arguments);
    };
  });
  window.addEventListener('error', function (event) {
    var target = event.target;
    if (target && target !== window && (target.src || target.href)) {
      var name = (target.tagName || '').toLowerCase();
      var type = name === 'script' ? 'script' : name === 'link' ? 'stylesheet' : name === 'img' ? 'image' : 'other';
      post('resource', {type: type, url: String(target.src || target.href), result: 'failed'});
      return;
    }
    var text;
    try {
      var error = event.error;
      text = (error && (error.stack || error.message)) || event.message || 'Uncaught error';
    } catch (e) {
      text = event.message || 'Uncaught error';
    }
    post('error', {text: String(text), uncaught: true});
  }, true);
  window.addEventListener('unhandledrejection', function (event) {
    var text;
    try {
      var reason = event.reason;
      text = (reason && (reason.stack || reason.message)) || String(reason);
    } catch (e) {
      text = '';
    }
    post('error', {text: 'Unhandled promise rejection: ' + text, uncaught: true});
  });
  try {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (entry) {
        var status = entry.responseStatus;
        if (typeof status !== 'number' || status < 400) return;
        var initiator = entry.initiatorType;
        var type = initiator === 'script' ? 'script' : (initiator === 'link' || initiator === 'css') ? 'stylesheet'
          : (initiator === 'fetch' || initiator === 'xmlhttprequest') ? 'xhr' : initiator === 'img' ? 'image' : 'other';
        post('resource', {type: type, url: String(entry.name), result: 'HTTP ' + status});
      });
    }).observe({type: 'resource', buffered: true});
  } catch (e) {}
})();)JS");
    // The tag goes between the quotes unescaped, so it must hold no quote, backslash or line
    // break. The script text itself must contain no other "%" followed by a digit, or arg() would
    // take it for a placeholder.
    return body.arg(QStringLiteral("\"") + tag + QStringLiteral("\""));
}

// Three or more line breaks in a row shrink to two, so at most one blank line separates
// paragraphs. A document without a body gives an empty text.
QString text()
{
    return QStringLiteral(
        R"JS(return (document.body ? document.body.innerText : '').replace(/\n{3,}/g, '\n\n').trim();)JS");
}

// Lists at most five distinct hosts of embedded http or https content. The comparison is by
// origin, so the page's own host on another port counts as another site and is listed with that
// port. An element without an address resolves to the page's own address and is skipped.
QString otherSiteFrames()
{
    return QStringLiteral(R"JS(
var hosts = [];
var elements = document.querySelectorAll('iframe, frame, embed, object');
for (var i = 0; i < elements.length && hosts.length < 5; i++) {
  var element = elements[i];
  var source = element.src || element.data || '';
  var resolved;
  try { resolved = new URL(source, location.href); } catch (e) { continue; }
  if (!/^https?:$/.test(resolved.protocol) || resolved.origin === location.origin) continue;
  if (hosts.indexOf(resolved.host) < 0) hosts.push(resolved.host);
}
return hosts;)JS");
}

// Expects "y" among the arguments given to wrapped(); positive values scroll down. The returned
// true tells a finished run from the null of a failed one.
QString scroll()
{
    return QStringLiteral("window.scrollBy(0, y); return true;");
}

// Expects an argument "query" with selector, text, label, editable and index. An unused text must
// be null, not missing, because the script compares with null before it falls back to the label. A
// selector wins over text. Text is matched without regard to case, first against whole names and
// only then as a part of them; of nested matches the innermost stays. The index counts from 0:
// with three matches, index 2 is reported as number 3 and index 3 is refused.
QString locateElement()
{
    // The script scrolls and measures but does not click; the detail is worded for use once the
    // caller has clicked at x, y. These are the centre of the element in viewport coordinates,
    // measured after scrolling because scrolling moves the box. A disabled or covered element is
    // still returned as found, with the flag or a note. Names are cut at 80 visible characters so
    // that an emoji is not split where Intl.Segmenter exists.
    return QStringLiteral(R"JS(
var clickable = 'a,button,input,select,textarea,summary,label,[role=button],[role=link],[role=tab],[role=menuitem],[role=checkbox],[onclick],[tabindex],canvas';
var editable = 'input:not([type=button]):not([type=submit]):not([type=checkbox]):not([type=radio]),textarea,[contenteditable=""],[contenteditable=true]';
function visible(element) {
  var box = element.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return false;
  var style = getComputedStyle(element);
  return style.visibility !== 'hidden' && style.display !== 'none';
}
function names(element) {
  var values = [element.getAttribute('aria-label'), element.innerText, element.value, element.title, element.alt,
                element.placeholder];
  if (element.labels) for (var i = 0; i < element.labels.length; i++) values.push(element.labels[i].innerText);
  var result = [];
  values.forEach(function (value) {
    if (value === undefined || value === null || value === '') return;
    var text = String(value).trim().toLowerCase();
    if (text) result.push(text);
  });
  return result;
}
var candidates;
if (typeof query.selector === 'string' && query.selector) {
  try { candidates = Array.prototype.slice.call(document.querySelectorAll(query.selector)); }
  catch (e) { return {found: false, detail: 'Invalid selector "' + query.selector + '".'}; }
} else {
  var wanted = String(query.text !== null ? query.text : (query.label !== null ? query.label : '')).trim().toLowerCase();
  var pool = Array.prototype.slice.call(document.querySelectorAll(query.editable ? editable : clickable)).filter(visible);
  candidates = pool.filter(function (e) { return names(e).indexOf(wanted) >= 0; });
  if (!candidates.length) candidates = pool.filter(function (e) {
    return names(e).some(function (n) { return n.indexOf(wanted) >= 0; });
  });
  candidates = candidates.filter(function (e) {
    return !candidates.some(function (other) { return other !== e && e.contains(other); });
  });
}
candidates = candidates.filter(visible);
var what = (typeof query.selector === 'string' && query.selector) ? 'selector "' + query.selector + '"'
  : 'text "' + (query.text !== null ? query.text : query.label) + '"';
if (!candidates.length) return {found: false, detail: 'No visible element matches ' + what + '.'};
if (query.index >= candidates.length)
  return {found: false, detail: 'Only ' + candidates.length + ' element(s) match ' + what + '; index ' + query.index + ' is too high.'};
var element = candidates[query.index];
element.scrollIntoView({block: 'center', inline: 'center'});
var box = element.getBoundingClientRect();
var x = box.left + box.width / 2, y = box.top + box.height / 2;
if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight)
  return {found: false, detail: 'The element matching ' + what + ' is outside the visible part of the page.'};
var own = names(element);
var characters = typeof Intl !== 'undefined' && Intl.Segmenter
  ? Array.from(new Intl.Segmenter(undefined, {granularity: 'grapheme'}).segment(own.length ? own[0] : ''), function (part) { return part.segment; })
  : Array.from(own.length ? own[0] : '');
var detail = 'Clicked ' + element.tagName.toLowerCase() + (own.length ? ' "' + characters.slice(0, 80).join('') + '"' : '') + '.';
if (candidates.length > 1) detail += ' ' + candidates.length + ' elements match, used number ' + (query.index + 1) + '.';
var top = document.elementFromPoint(x, y);
if (top && top !== element && !element.contains(top))
  detail += ' Note: another element is on top of it: ' + top.tagName.toLowerCase() + '.';
return {found: true, x: x, y: y, disabled: !!element.disabled, detail: detail};)JS");
}

// Call it before sending input, then readProbe() afterwards. Each call sets the counter to zero,
// but the listeners are added once per document, or every event would count several times. They
// capture on window, ahead of handlers on the elements inside. One mouse press can add two, for
// pointerdown and mousedown, so only zero or non-zero is meaningful.
QString armProbe()
{
    return QStringLiteral(R"JS(
window.__velmoraProbe = 0;
if (!window.__velmoraArmed) {
  window.__velmoraArmed = true;
  ['pointerdown', 'mousedown', 'keydown'].forEach(function (name) {
    window.addEventListener(name, function () { window.__velmoraProbe += 1; }, true);
  });
}
return true;)JS");
}

// A document loaded since armProbe() has no counter and reads as 0, just like one that received no
// input.
QString readProbe()
{
    return QStringLiteral("return window.__velmoraProbe || 0;");
}

// Builds an expression that gives the JSON text {"v": result}, or null when the body throws or its
// result cannot be serialised. The arguments must be a JSON object: "with" turns its keys into
// plain names, so {"y": 200} lets scroll() use y. That statement is forbidden in strict mode, so
// the body must not be made strict.
QString wrapped(const QString& body, const QString& argumentsJSON)
{
    // The four texts go in through one arg() call, which does not search the inserted texts again,
    // so a "%1" inside a body or an argument survives. The line break after the body keeps a
    // closing line comment from swallowing the brace.
    return QStringLiteral("(function () { try { var __args = %1; return JSON.stringify({v: (function (%2) { %3\n})(%4)}); }"
                          " catch (e) { return null; } })()")
        .arg(argumentsJSON, QStringLiteral("__a"), QStringLiteral("with (__a) {\n") + body + QStringLiteral("\n}"),
             QStringLiteral("__args"));
}

} // namespace Korvane::BrowserPageScripts
