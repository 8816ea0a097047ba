// Rewrites MathJax's node attributes so that they stop adding properties to objects that already
// serve as prototypes: QJSEngine walks every object shape it knows on each such addition, which
// made one formula cost hundreds of milliseconds and grew with every formula typeset. The lookup
// chain (explicit, inherited, defaults, global) is the same as before.
//   node attributes.js <file>   (rewritten in place; fails when the code it expects is not there)
"use strict";
const fs = require("fs");
const file = process.argv[2];
let text = fs.readFileSync(file, "utf8");
const rewrites = [
  [
    // The defaults are filled in before anything inherits from them.
    /this\.global=(\w+),this\.defaults=Object\.create\(\1\),this\.inherited=Object\.create\(this\.defaults\),this\.attributes=Object\.create\(this\.inherited\),Object\.assign\(this\.defaults,(\w+)\)/,
    "this.global=$1,this.defaults=Object.assign(Object.create($1),$2),this.inherited=Object.create(this.defaults),this.attributes=Object.create(this.inherited)",
  ],
  [
    // A new inherited name makes a new inherited object for the explicit ones to inherit from.
    /setInherited\((\w+),(\w+)\)\{this\.inherited\[\1\]=\2\}/,
    "setInherited($1,$2){if(Object.prototype.hasOwnProperty.call(this.inherited,$1)){this.inherited[$1]=$2;return}" +
      "const n=Object.assign(Object.create(this.defaults),this.inherited);n[$1]=$2;" +
      "Object.setPrototypeOf(this.attributes,n);this.inherited=n}",
  ],
];
for (const [pattern, replacement] of rewrites) {
  const matches = text.match(new RegExp(pattern.source, "g")) || [];
  if (matches.length !== 1) {
    console.error(`mathjax-bundle: expected one match of ${pattern}, found ${matches.length}`);
    process.exit(1);
  }
  text = text.replace(pattern, replacement);
}
fs.writeFileSync(file, text);
