// The page under the shell's Content-Security-Policy in Chromium (the engine of WebView2): it starts and
// runs without one violation of its own, while script injected as text does not run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot, point } from '../support/browser.mjs';
import { CONTENT_SECURITY_POLICY } from '../support/server.mjs';

const open = usePageHost();

async function watchViolations(context) {
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
}

test('the page starts and draws under the policy with no violation of its own', async () => {
  const { page, context, pageErrors } = await open({ waitReady: false });
  await watchViolations(context);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.equal(await page.evaluate(() => fetch('/index.html').then((r) => r.headers.get('content-security-policy'))),
    CONTENT_SECURITY_POLICY);
  await play(page, [snapshot({ points: [point(100, 100, 'left'), point(140, 120, 'left')], active: true })]);
  await page.click('#language-toggle');
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('script injected as text does not run: inline element, inline handler, eval, Function', async () => {
  const { page, context } = await open({});
  const outcome = await page.evaluate(async () => {
    window.injectedRan = [];
    const script = document.createElement('script');
    script.textContent = "window.injectedRan.push('inline script')";
    document.body.appendChild(script);
    const image = document.createElement('img');
    image.setAttribute('onerror', "window.injectedRan.push('inline handler')");
    image.src = '/no-such-image.png';
    document.body.appendChild(image);
    const remote = document.createElement('script');
    remote.src = 'https://example.invalid/x.js';
    document.body.appendChild(remote);
    // NOTE: code the driver evaluates is exempt from the policy's eval rule; a task of the page's own is not.
    const evaluation = await new Promise((resolve) => setTimeout(() => {
      let evaluated = 'blocked';
      try { evaluated = window.eval("'eval ran'"); } catch {}
      let constructed = 'blocked';
      try { constructed = new Function("return 'Function ran'")(); } catch {}
      resolve({ evaluated, constructed });
    }, 0));
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { ran: window.injectedRan, ...evaluation };
  });
  assert.deepEqual(outcome, { ran: [], evaluated: 'blocked', constructed: 'blocked' });
  await context.close();
});
