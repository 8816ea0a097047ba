// QJSEngine has no globalThis (the engine defines it too; this keeps the bundle whole on its own)
// and no console; survey-core probes for a window and a document and does without them.
var globalThis = this;
var console = { log: function () {}, warn: function () {}, error: function () {}, info: function () {} };
// Deferred work (list popups, rendering sync) belongs to views this runtime has none of.
var queueMicrotask = function () {};
// QJSEngine's regular expressions know no Unicode property classes, which survey-core builds at run
// time (letters, marks, right-to-left scripts). Such a pattern is built again with the ranges of
// those classes in the Basic Multilingual Plane, without the "u" flag; any other failure stands.
var RegExp = (function (Native) {
  var classes = {
    "L": "A-Za-z\\u00AA\\u00B5\\u00BA\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u0373\\u0376-\\u03FF\\u0400-\\u0481\\u048A-\\u052F\\u0531-\\u0556\\u0561-\\u0587\\u05D0-\\u05EA\\u0620-\\u064A\\u0671-\\u06D3\\u0900-\\u0939\\u0E01-\\u0E30\\u10A0-\\u10FF\\u1E00-\\u1FFF\\u3040-\\u30FF\\u3400-\\u4DBF\\u4E00-\\u9FFF\\uAC00-\\uD7A3\\uF900-\\uFAFF",
    "C": "\\u0000-\\u001F\\u007F-\\u009F\\u00AD\\u200B-\\u200F\\u202A-\\u202E\\u2060-\\u2064\\uFEFF",
    "Mn": "\\u0300-\\u036F\\u0483-\\u0487\\u0591-\\u05BD\\u05BF\\u05C1\\u05C2\\u05C4\\u05C5\\u05C7\\u0610-\\u061A\\u064B-\\u065F\\u0670\\u06D6-\\u06DC\\u06DF-\\u06E4\\u0900-\\u0902\\u093C\\u0941-\\u0948\\u094D\\u20D0-\\u20FF\\uFE20-\\uFE2F",
    "Mc": "\\u0903\\u093B\\u093E-\\u0940\\u0949-\\u094C\\u094E\\u094F",
    "Script=Hebrew": "\\u0591-\\u05F4\\uFB1D-\\uFB4F",
    "Script=Arabic": "\\u0600-\\u06FF\\u0750-\\u077F\\u08A0-\\u08FF\\uFB50-\\uFDFF\\uFE70-\\uFEFC",
    "Script=Syriac": "\\u0700-\\u074F\\u0860-\\u086A",
    "Script=Thaana": "\\u0780-\\u07B1",
    "Script=Nko": "\\u07C0-\\u07FF",
    "Script=Samaritan": "\\u0800-\\u083E",
    "Script=Mandaic": "\\u0840-\\u085E",
    "Script=Adlam": "\\uFFFF"
  };
  function rewritten(pattern) {
    return pattern.replace(/\[([^\]]*)\]|\\p\{([^}]*)\}/g, function (whole, inside, name) {
      if (inside !== undefined) {
        return "[" + inside.replace(/\\p\{([^}]*)\}/g, function (w, n) { return classes[n] || ""; }) + "]";
      }
      return classes[name] ? "[" + classes[name] + "]" : "[^\\s\\S]";
    });
  }
  // Patterns are built again on every call (a title's first letter, say): a refused one is
  // remembered, since each refusal throws.
  var refused = {};
  function Compatible(pattern, flags) {
    var key = typeof pattern === "string" ? (flags || "") + "/" + pattern : null;
    if (key !== null && refused.hasOwnProperty(key)) return new Native(refused[key], (flags || "").replace("u", ""));
    try {
      return new Native(pattern, flags);
    } catch (error) {
      if (key === null || pattern.indexOf("\\p{") < 0) throw error;
      refused[key] = rewritten(pattern);
      return new Native(refused[key], (flags || "").replace("u", ""));
    }
  }
  Compatible.prototype = Native.prototype;
  return Compatible;
})(RegExp);
