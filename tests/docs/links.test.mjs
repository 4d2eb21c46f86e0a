// The link check's own rules, then the check itself over the README and docs/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brokenLinks, headingIds } from './links.mjs';

test('heading ids follow GitHub', () => {
  const cases = [
    { name: 'apostrophe and comma dropped', input: "## The page's files, the brand mark", expected: ['the-pages-files-the-brand-mark'] },
    { name: 'parentheses dropped', input: '### Mouse access (Linux)', expected: ['mouse-access-linux'] },
    { name: 'colon dropped', input: '## evdev: keeping up at 8000 reports a second', expected: ['evdev-keeping-up-at-8000-reports-a-second'] },
    { name: 'code span keeps its text', input: '## `kestrav-cli` replay', expected: ['kestrav-cli-replay'] },
    { name: 'a dash between spaces leaves two hyphens', input: '## Install — Linux', expected: ['install--linux'] },
    { name: 'repeated headings numbered', input: '## Tests\n### Tests\n## Tests', expected: ['tests', 'tests-1', 'tests-2'] },
    { name: 'a link in a heading keeps its text', input: '## See [the guide](guide.md)', expected: ['see-the-guide'] },
    { name: 'no heading inside a fence', input: '```\n# not a heading\n```\n## Real', expected: ['real'] },
  ];
  for (const { name, input, expected } of cases) assert.deepEqual(headingIds(input), expected, name);
});

test('broken links are found, code and web addresses are left alone', () => {
  // A small repository: README.md and docs/guide.md with two headings, and an image.
  const files = {
    'README.md': '',
    'docs/guide.md': '# Guide\n## Mouse access (Linux)\n',
    'docs/images/shot.png': '',
  };
  const exists = (file) => file in files || Object.keys(files).some((name) => name.startsWith(`${file}/`));
  const read = (file) => files[file];
  const cases = [
    { name: 'file and anchor', input: '[a](docs/guide.md#mouse-access-linux)', expected: [] },
    { name: 'image', input: '![shot](docs/images/shot.png)', expected: [] },
    { name: 'folder', input: '[docs](docs)', expected: [] },
    { name: 'anchor in the same file', input: '## Here\n[a](#here)', expected: [] },
    { name: 'web address', input: '[w](https://example.invalid/x#y)', expected: [] },
    { name: 'link text over two lines', input: '[a long\ntext](docs/guide.md#guide)', expected: [] },
    { name: 'inline code is not a link', input: 'run `[a](missing.md)` now', expected: [] },
    { name: 'indented code is not a link', input: 'text\n\n    [a](missing.md)\n', expected: [] },
    { name: 'missing file', input: 'x\n[a](docs/gone.md)', expected: ['README.md:2: docs/gone.md: no such file docs/gone.md'] },
    {
      name: 'missing anchor (an old heading id)',
      input: '[a](docs/guide.md#mouse-access-and-the-evdev-tools-linux)',
      expected: ['README.md:1: docs/guide.md#mouse-access-and-the-evdev-tools-linux: no heading with the id "mouse-access-and-the-evdev-tools-linux" in docs/guide.md'],
    },
    { name: 'missing anchor in the same file', input: '[a](#nowhere)', expected: ['README.md:1: #nowhere: no heading with the id "nowhere" in README.md'] },
    {
      name: 'anchor into an image',
      input: '[a](docs/images/shot.png#top)',
      expected: ['README.md:1: docs/images/shot.png#top: an anchor into a file that is not Markdown'],
    },
  ];
  for (const { name, input, expected } of cases) {
    assert.deepEqual(brokenLinks('README.md', input, { exists, read }), expected, name);
  }
});

test('the README and docs/ have no broken link', () => {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  // Exits 1 and names each broken link on standard error; execFileSync throws with that text.
  execFileSync(process.execPath, [path.join(root, 'tests/docs/links.mjs')], { cwd: root, stdio: 'pipe' });
});
