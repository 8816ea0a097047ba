// QJSEngine has neither globalThis nor Object.hasOwn, and MathJax's speech component probes for a
// Node process; give it an empty one so it settles on its defaults. Its messages go nowhere.
var globalThis = this;
var window = undefined;
var console = { log: function () {}, warn: function () {}, error: function () {}, info: function () {} };
var process = { env: {}, versions: {}, cwd: function () { return "/"; } };
if (!Object.hasOwn) {
  Object.hasOwn = function (object, key) { return Object.prototype.hasOwnProperty.call(object, key); };
}
var MathJax = {
  loader: { load: [], paths: {} },
  startup: { typeset: false, pageReady: function () { return Promise.resolve(); } },
  // An undefined command is an error like any other, so the formula falls back to its LaTeX. The
  // extensions the build puts in this file are switched on from the start: loading them on demand
  // needs script loading, which fails here.
  tex: {
    packages: { "[+]": ["color", "boldsymbol", "cancel", "mhchem", "braket", "mathtools"], "[-]": ["noundefined"] },
    formatError: function (jax, error) { throw error; }
  },
  // One picture per formula: inline formulas are not broken into pieces for line wrapping.
  svg: { fontCache: "none", font: "mathjax-modern", linebreaks: { inline: false } },
  // No semantic enrichment: the formulas become pictures, and its round trip through MathML text
  // goes wrong in QJSEngine.
  options: { enableEnrichment: false }
};
