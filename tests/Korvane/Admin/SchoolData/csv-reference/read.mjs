// Reads a JSON list of {"text", "separator"} and writes, for each, the rows papaparse reads from
// the text with that separator: a JSON list of lists of cell texts, or {"error": message}.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [folder, input, output] = process.argv.slice(2);
const require = createRequire(folder + '/package.json');
const Papa = require('papaparse');

const results = JSON.parse(readFileSync(input, 'utf8')).map(({ text, separator }) => {
  try {
    // The line ending is left to papaparse to find; a file ending in one gives no empty last row.
    const parsed = Papa.parse(text, { delimiter: separator, quoteChar: '"', skipEmptyLines: true });
    if (parsed.errors.length) return { error: parsed.errors[0].message };
    return parsed.data;
  } catch (failure) {
    return { error: String(failure && failure.message ? failure.message : failure) };
  }
});
writeFileSync(output, JSON.stringify(results));
