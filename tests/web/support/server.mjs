// A tiny static server for the page's files on 127.0.0.1 (any free port), as the shell serves them:
// "/index.html" and "/assets/<file>", each with the shell's Content-Security-Policy. Only files under web/
// are reachable.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const WEB_ROOT = path.join(SOURCE_ROOT, 'web');

// The policy as the shell sends it, read from its one definition (adjacent C++ string literals).
function shellPolicy() {
  const header = readFileSync(path.join(SOURCE_ROOT, 'src/shell/asset_responder.hpp'), 'utf8');
  const found = /content_security_policy\s*=\s*((?:"[^"]*"\s*)+);/.exec(header);
  if (!found) throw new Error('no content_security_policy in src/shell/asset_responder.hpp');
  return [...found[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
}
export const CONTENT_SECURITY_POLICY = shellPolicy();

// The project's version, from its one definition (the CMake project), written in place of the page's marker as
// the build does when it compiles the page in.
function projectVersion() {
  const lists = readFileSync(path.join(SOURCE_ROOT, 'CMakeLists.txt'), 'utf8');
  const found = /project\(kestrav VERSION ([0-9.]+)/.exec(lists);
  if (!found) throw new Error('no project version in CMakeLists.txt');
  return found[1];
}
export const PROJECT_VERSION = projectVersion();
const VERSION_MARKER = '@KESTRAV_VERSION@';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

export async function startServer(root = WEB_ROOT) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const wanted = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    const file = path.resolve(root, `.${wanted}`);
    if (req.method !== 'GET' || !file.startsWith(root + path.sep) || !(path.extname(file) in TYPES)) {
      res.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (/\.(html|js|css)$/.test(file)) body = body.toString('utf8').replaceAll(VERSION_MARKER, PROJECT_VERSION);
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)],
        'cache-control': 'no-store',
        'content-security-policy': CONTENT_SECURITY_POLICY,
      }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}
