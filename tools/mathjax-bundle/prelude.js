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
  // An undefined command is an error like any other, so the formula falls back to its LaTeX.
  tex: { packages: { "[-]": ["noundefined"] }, formatError: function (jax, error) { throw error; } },
  svg: { fontCache: "none", font: "mathjax-modern" },
  options: {}
};
