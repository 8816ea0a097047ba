// Reads the cases the workflow tests write, one a line: "schema<TAB>text<TAB>JSON value" or
// "cel<TAB>expression" or "value<TAB>expression<TAB>JSON context", and writes one line for each:
// "ok" or "error <reason>", for a value "value <JSON result>". A schema text runs in a fresh context
// that holds nothing but z, without code generation and with a time limit, then must accept the
// value; an expression must parse as CEL, or evaluate in the context.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';

const [folder, input, output] = process.argv.slice(2);
const require = createRequire(folder + '/package.json');
const { z } = require('zod');
const cel = await import(pathToFileURL(require.resolve('cel-js')).href);

const results = [];
for (const line of readFileSync(input, 'utf8').split('\n')) {
  if (line === '') continue;
  const [kind, text, value] = line.split('\t');
  try {
    if (kind === 'schema') {
      const context = vm.createContext(Object.freeze({ z }), { codeGeneration: { strings: false, wasm: false } });
      const schema = vm.runInContext(text, context, { timeout: 1000 });
      const parsed = schema.safeParse(JSON.parse(value));
      results.push(parsed.success ? 'ok' : 'error ' + JSON.stringify(parsed.error.issues[0]?.message ?? 'refused'));
    } else if (kind === 'cel') {
      const parsed = cel.parse(text);
      results.push(parsed.isSuccess ? 'ok' : 'error ' + JSON.stringify(parsed.errors[0] ?? 'no parse'));
    } else if (kind === 'value') {
      results.push('value ' + JSON.stringify(cel.evaluate(text, JSON.parse(value))));
    } else {
      results.push('error unknown case');
    }
  } catch (failure) {
    results.push('error ' + JSON.stringify(String(failure && failure.message ? failure.message : failure)));
  }
}
writeFileSync(output, results.join('\n') + '\n');
