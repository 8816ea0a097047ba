// The components are already in this file, so startup runs at once instead of waiting for a page.
(function () {
  if (MathJax.config && MathJax.config.startup) MathJax.config.startup.adaptor = "liteAdaptor";
  MathJax.startup.getComponents();
  MathJax.startup.makeMethods();
  // The font's further ranges (double-struck, calligraphic, fraktur, bold, more symbols) are in this
  // file too: set them up now, so a formula using them needs no script loading, which would only
  // fail here and leave the formula as LaTeX.
  var font = MathJax.startup.output.font;
  var files = font.constructor.dynamicFiles;
  Object.keys(files).forEach(function (name) {
    if (!files[name].setup) return;
    files[name].setup(font);
    files[name].promise = Promise.resolve();
  });
})();

// The SVG element of one formula; throws on a TeX error.
function korvaneTypeset(latex, display) {
  var adaptor = MathJax.startup.adaptor;
  var container = MathJax.tex2svg(latex, { display: display });
  return adaptor.outerHTML(adaptor.firstChild(container));
}
