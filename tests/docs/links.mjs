// Relative links and anchors in the project's Markdown: every `[text](target)` that is not a web address must
// name a file of the repository and, with `#anchor`, a heading of that file as GitHub renders its id.
//
//   node tests/docs/links.mjs [FILE.md...]      (default: README.md and docs/*.md; exits 1 on a broken link)
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The text outside code: fenced blocks, indented blocks (4 spaces or a tab) and inline code spans become
// blank, so that examples are never read as links or headings. Line count is kept for the messages.
export function proseOf(markdown) {
  let fenced = false;
  return markdown
    .split('\n')
    .map((line) => {
      if (/^\s*(```|~~~)/.test(line)) {
        fenced = !fenced;
        return '';
      }
      if (fenced || /^( {4}|\t)/.test(line)) return '';
      return line.replace(/`[^`]*`/g, (span) => span.replace(/[^`]/g, 'x'));
    })
    .join('\n');
}

// GitHub's id for a heading: lower case, formatting and punctuation dropped (letters, digits, spaces,
// hyphens and underscores stay), spaces to hyphens; a repeated id gets -1, -2, ...
export function headingIds(markdown) {
  const ids = [];
  const seen = new Map();
  let fenced = false;
  for (const line of markdown.split('\n')) {
    if (/^\s*(```|~~~)/.test(line)) fenced = !fenced;
    const heading = !fenced && /^#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!heading) continue;
    const text = heading[1].replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
    const base = text.toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    ids.push(count === 0 ? base : `${base}-${count}`);
  }
  return ids;
}

// Every link and image target in the prose, with the line it starts on. Link texts may span lines.
export function linksOf(markdown) {
  const prose = proseOf(markdown);
  const links = [];
  for (const match of prose.matchAll(/!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)) {
    const line = prose.slice(0, match.index).split('\n').length;
    links.push({ target: match[1], line });
  }
  return links;
}

const isExternal = (target) => /^[a-z][a-z0-9+.-]*:/i.test(target);

// The broken links of one file, as "FILE:LINE: target: what is wrong". `read` gives a Markdown file's text.
export function brokenLinks(file, markdown, { exists = existsSync, read = (f) => readFileSync(f, 'utf8') } = {}) {
  const problems = [];
  for (const { target, line } of linksOf(markdown)) {
    if (isExternal(target)) continue;
    const hash = target.indexOf('#');
    const pathPart = hash < 0 ? target : target.slice(0, hash);
    const anchor = hash < 0 ? null : decodeURIComponent(target.slice(hash + 1));
    const resolved = pathPart === '' ? file : path.join(path.dirname(file), decodeURIComponent(pathPart));
    const where = `${file}:${line}: ${target}`;
    if (!exists(resolved)) {
      problems.push(`${where}: no such file ${resolved}`);
      continue;
    }
    if (anchor === null) continue;
    if (!resolved.endsWith('.md')) {
      problems.push(`${where}: an anchor into a file that is not Markdown`);
      continue;
    }
    const text = resolved === file ? markdown : read(resolved);
    if (!headingIds(text).includes(anchor)) problems.push(`${where}: no heading with the id "${anchor}" in ${resolved}`);
  }
  return problems;
}

function defaultFiles(root) {
  const docs = path.join(root, 'docs');
  return [
    path.join(root, 'README.md'),
    ...readdirSync(docs)
      .filter((name) => name.endsWith('.md') && statSync(path.join(docs, name)).isFile())
      .sort()
      .map((name) => path.join(docs, name)),
  ];
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  const files = process.argv.length > 2 ? process.argv.slice(2) : defaultFiles(root);
  const problems = files.flatMap((file) => brokenLinks(path.relative(process.cwd(), file) || file, readFileSync(file, 'utf8')));
  for (const problem of problems) console.error(problem);
  console.log(`${files.length} files, ${problems.length} broken links`);
  process.exit(problems.length === 0 ? 0 : 1);
}
