import * as h from './harness.mjs';
import fs from 'node:fs'; import os from 'node:os'; import path from 'node:path';
const playwright = await h.loadPlaywright();
const exe = '/work/main/build/asan/src/app/vidrella';
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'exp-'));
const port = await h.freePort(); const password = 'pw-exp-1'; const base = `http://127.0.0.1:${port}`;
const browser = await h.launchChromium(playwright);
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const program = new h.ProgramRun([exe], h.consoleArguments({ dataDir, port, password, roundPause: 600, faults: 'verify=1' }), { folder: '/tmp/expout', env: { VIDRELLA_BROWSER_HEADLESS: '1' } });
try {
  await h.waitForConsole(base);
  await h.startRunUntil(page, base, password, '100', '需要人工验证');
  // no wait for 101
  console.log('state', await page.evaluate(async () => JSON.stringify(await (await fetch('/api/state')).json())));
  const view = await h.takeOver(page, '100');
  await h.sleep(2000);
  console.log('live', await view.evaluate(() => { try { return JSON.stringify({v: live.viewOnly, p: live.path}); } catch (e) { return String(e); } }));
  console.log('state2', await page.evaluate(async () => JSON.stringify((await (await fetch('/api/state')).json()).accounts)));
  const picture = await h.waitUntil('puzzle', async () => { const s = await h.livePicture(view); return h.puzzleIn(s) ? s : false; });
  const puzzle = h.puzzleIn(picture);
  console.log('picture', picture.width, picture.height, JSON.stringify(picture.shown), JSON.stringify(puzzle));
  await h.drag(view, h.pointOnConsole(picture, puzzle.from.x, puzzle.from.y), h.pointOnConsole(picture, puzzle.to.x, puzzle.to.y));
  await h.sleep(5000);
  const after = await h.livePicture(view);
  console.log('after puzzle?', JSON.stringify(h.puzzleIn(after)), 'note:', await view.locator('#live-view-note').textContent());
  await view.screenshot({ path: '/tmp/expout/after.png' });
} catch (e) { console.log('ERR', e.message); }
finally { await browser.close(); await program.stop(dataDir); }
console.log(h.tail(program.output(), 30));
