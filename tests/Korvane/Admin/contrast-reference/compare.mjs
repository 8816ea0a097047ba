// Reads a JSON list of ["#rrggbb", "#rrggbb"] pairs and writes, for each, what wcag-contrast and the
// relative-luminance package it is built on compute: {"first", "second", "contrast"}.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [folder, input, output] = process.argv.slice(2);
const require = createRequire(folder + '/package.json');
const contrast = require('wcag-contrast');
const luminance = require('relative-luminance');

const channels = (colour) => {
  const number = parseInt(colour.slice(1), 16);
  return [number >> 16, (number >> 8) & 255, number & 255];
};
const results = JSON.parse(readFileSync(input, 'utf8')).map(([a, b]) => ({
  first: luminance(channels(a)),
  second: luminance(channels(b)),
  contrast: contrast.hex(a, b),
}));
writeFileSync(output, JSON.stringify(results));
