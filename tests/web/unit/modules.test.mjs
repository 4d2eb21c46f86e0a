// The page's module graph as the program ships it: the build compiles in index.html and the files directly in
// web/assets/ and nothing else, so an import that reaches anywhere else loads under node and from the test
// server (which serves all of web/) but not in the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { WEB_ROOT } from '../support/server.mjs';

const ASSETS = path.join(WEB_ROOT, 'assets');
const ENTRY = /<script type="module" crossorigin src="\/assets\/([^"]+)"><\/script>/;

// Static, side-effect and dynamic import specifiers of a module's text.
function importsOf(text) {
  const patterns = [
    /^\s*(?:import|export)\s[^;]*?\sfrom\s+'([^']+)';/gms,
    /^\s*import\s+'([^']+)';/gm,
    /\bimport\(\s*'([^']+)'\s*\)/g,
  ];
  return patterns.flatMap((pattern) => [...text.matchAll(pattern)].map((match) => match[1]));
}

test('the page loads its start-up module from assets/, and reaches every module there through sibling imports', () => {
  const entry = ENTRY.exec(readFileSync(path.join(WEB_ROOT, 'index.html'), 'utf8'));
  assert.ok(entry, 'index.html loads no module script from /assets/ with crossorigin');
  const files = readdirSync(ASSETS, { withFileTypes: true }).filter((e) => e.isFile()).map((e) => e.name);
  const reached = new Set();
  const pending = [entry[1]];
  while (pending.length > 0) {
    const name = pending.pop();
    if (reached.has(name)) continue;
    assert.ok(files.includes(name), `${name} is not a file of web/assets/`);
    reached.add(name);
    for (const specifier of importsOf(readFileSync(path.join(ASSETS, name), 'utf8'))) {
      // Resolved as the web view resolves it for a module served at /assets/<name>.
      const target = new URL(specifier, `https://app.invalid/assets/${name}`).pathname;
      assert.ok(specifier.startsWith('./') && path.posix.dirname(target) === '/assets',
        `${name} imports ${specifier}: only files beside it in assets/ are compiled in`);
      pending.push(path.posix.basename(target));
    }
  }
  // Every module shipped is one the page loads (and so the walk above read every import).
  assert.deepEqual([...reached].sort(), files.filter((name) => name.endsWith('.js')).sort());
});
