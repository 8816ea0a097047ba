// The components are already in this file, so startup runs at once instead of waiting for a page.
(function () {
  if (MathJax.config && MathJax.config.startup) MathJax.config.startup.adaptor = "liteAdaptor";
  MathJax.startup.getComponents();
  MathJax.startup.makeMethods();
})();

// The SVG element of one formula; throws on a TeX error.
function korvaneTypeset(latex, display) {
  var adaptor = MathJax.startup.adaptor;
  var container = MathJax.tex2svg(latex, { display: display });
  return adaptor.outerHTML(adaptor.firstChild(container));
}
