// Evaluates a table of formulas with two independent engines for the formula engine's differential test.
// Usage: node evaluate.cjs <folder holding node_modules> <input> <output>
// Input lines, tab-separated: "cell", A1 name, encoded value (the shared data sheet), or
// "case", formula for hyperformula, formulajs call (function name and JavaScript argument list, or "").
// Output: one line per case: encoded formulajs result, tab, encoded hyperformula result.
// Encoding: "n:<number>", "s:<JSON text>", "b:true|false", "e:<error code>", "null", "-" (not asked).
'use strict';
const fs = require('fs');
const path = require('path');

const [folder, input, output] = process.argv.slice(2);
// Resolved from the install folder, so the packages' own export maps apply.
const fromFolder = require('module').createRequire(path.join(folder, 'package.json'));
const formulajs = fromFolder('@formulajs/formulajs');
const { HyperFormula } = fromFolder('hyperformula');

function decode(text) {
  if (text === '' || text === 'null') return null;
  if (text.startsWith('n:')) return Number(text.slice(2));
  if (text.startsWith('s:')) return JSON.parse(text.slice(2));
  if (text.startsWith('b:')) return text.slice(2) === 'true';
  throw new Error('bad value ' + text);
}

function encode(value) {
  if (value === null || value === undefined) return 'null';
  if (value instanceof Error) return 'e:' + value.message;
  if (typeof value === 'object' && value.constructor && value.constructor.name === 'DetailedCellError') return 'e:' + value.value;
  if (typeof value === 'number') return 'n:' + (Number.isFinite(value) ? value.toPrecision(17) : String(value));
  if (typeof value === 'string') return 's:' + JSON.stringify(value);
  if (typeof value === 'boolean') return 'b:' + value;
  return 's:' + JSON.stringify(String(value));
}

const cells = new Map();
const cases = [];
for (const line of fs.readFileSync(input, 'utf8').split('\n')) {
  if (!line) continue;
  const fields = line.split('\t');
  if (fields[0] === 'cell') cells.set(fields[1], decode(fields[2]));
  else if (fields[0] === 'case') cases.push({ hyper: fields[1], call: fields[2] });
}

function columnNumber(letters) {
  let n = 0;
  for (const c of letters) n = n * 26 + (c.charCodeAt(0) - 64);
  return n;
}
function parseCell(name) {
  const m = /^([A-Z]+)(\d+)$/.exec(name);
  return { column: columnNumber(m[1]), row: Number(m[2]) };
}

// The data sheet for hyperformula; formulas go into a column of their own to its right.
let width = 1;
let height = 1;
for (const name of cells.keys()) {
  const { column, row } = parseCell(name);
  width = Math.max(width, column);
  height = Math.max(height, row);
}
const formulaColumn = width; // zero-based: the column after the data
const rows = [];
for (let r = 0; r < Math.max(height, cases.length); r++) rows.push(new Array(width + 1).fill(null));
for (const [name, value] of cells) {
  const { column, row } = parseCell(name);
  // A leading apostrophe keeps a text cell a text (hyperformula reads plain strings as input).
  rows[row - 1][column - 1] = typeof value === 'string' ? "'" + value : value;
}
cases.forEach((c, i) => { rows[i][formulaColumn] = c.hyper ? '=' + c.hyper : null; });
const sheet = HyperFormula.buildFromArray(rows, { licenseKey: 'gpl-v3', precisionRounding: 15, smartRounding: false });

// formulajs receives ranges as two-dimensional arrays of the same cells.
function range(from, to) {
  const a = parseCell(from);
  const b = parseCell(to);
  const result = [];
  for (let r = Math.min(a.row, b.row); r <= Math.max(a.row, b.row); r++) {
    const line = [];
    for (let c = Math.min(a.column, b.column); c <= Math.max(a.column, b.column); c++) {
      const name = String.fromCharCode(64 + c) + r;
      line.push(cells.has(name) ? cells.get(name) : null);
    }
    result.push(line);
  }
  return result;
}
function cell(name) { return cells.has(name) ? cells.get(name) : null; }
function error(code) { return new Error(code); }

const lines = cases.map((c, i) => {
  let viaFormulajs = '-';
  if (c.call) {
    try {
      viaFormulajs = encode(new Function('f', 'range', 'cell', 'error', 'return f.' + c.call + ';')(formulajs, range, cell, error));
    } catch (e) {
      viaFormulajs = 'x:' + JSON.stringify(String(e && e.message));
    }
  }
  const viaHyper = c.hyper ? encode(sheet.getCellValue({ sheet: 0, col: formulaColumn, row: i })) : '-';
  return viaFormulajs + '\t' + viaHyper;
});
fs.writeFileSync(output, lines.join('\n') + '\n');
