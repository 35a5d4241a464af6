// What the console's end-to-end tests share: the real program started on a data folder of its own with
// the console on a free loopback port, Debian's Chromium driven by playwright-core, bounded waits that
// say what they waited for, the console page's controls as its page contract names them, the run
// journal as the program wrote it, and the live view's picture read pixel by pixel.
//
// A test that fails leaves a screenshot of the console page, the page's text and the program's output in
// its artifacts folder and prints where they are.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// Exit status CTest reads as "skipped" (SKIP_RETURN_CODE).
export const kSkipped = 77;

// Only a hang reaches these bounds, never a slow machine.
export const kMinute = 60_000;
export const kConsoleStartBound = 3 * kMinute;
export const kStepBound = 5 * kMinute;

// playwright-core as tests/console/install.sh installs it; a machine without it skips the tests.
export async function loadPlaywright() {
  const entry = path.join(here, 'node_modules', 'playwright-core', 'index.mjs');
  if (!fs.existsSync(entry)) {
    console.log(`skipped: playwright-core is not installed in ${here} (bash tests/console/install.sh installs it)`);
    process.exit(kSkipped);
  }
  return import(entry);
}

// --name value pairs of the command line.
export function commandLineOptions(argv = process.argv.slice(2)) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument: ${argv[i]}`);
    options[argv[i].slice(2)] = argv[i + 1];
  }
  return options;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Whether `promise` settles within `ms`; the timer does not keep the process alive after it did.
export async function settlesWithin(promise, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  try {
    return await Promise.race([promise.then(() => true), late]);
  } finally {
    clearTimeout(timer);
  }
}

// The program the waits watch: a wait ends at once, with the program's output, when it has ended.
let watched = null;
export function watchProgram(program) {
  watched = program;
}

class ProgramEnded extends Error {}

// Polls `probe` until it gives a truthy value, which is returned; after `bound` ms fails naming `what`
// and the last value or error the probe gave.
export async function waitUntil(what, probe, { bound = kStepBound, every = 250 } = {}) {
  const end = Date.now() + bound;
  let last;
  for (;;) {
    if (watched && !watched.running())
      throw new ProgramEnded(`the program ended (${watched.exitCode}) while waiting for ${what}`);
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${Math.round(bound / 1000)} s waiting for ${what} (last seen: ${seen})`);
    }
    await sleep(every);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Debian's Chromium (VIDRELLA_CHROMIUM names another), headless.
export function launchChromium(playwright) {
  return playwright.chromium.launch({ executablePath: process.env.VIDRELLA_CHROMIUM || '/usr/bin/chromium', headless: true });
}

// ---- the program ----

// The processes of this user whose command line holds a word starting with `prefix`.
function processesWithArgumentPrefix(prefix) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let words;
    try {
      words = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
    } catch {
      continue;
    }
    if (words.some((word) => word.startsWith(prefix))) pids.push(Number(entry));
  }
  return pids;
}

// The real program, started with its output in files of the artifacts folder. `command` is the
// program and the words before its own arguments (e.g. ['wine', 'vidrella.exe']).
export class ProgramRun {
  constructor(command, args, { folder, env = {} }) {
    fs.mkdirSync(folder, { recursive: true });
    this.outFile = path.join(folder, 'program.out');
    this.errFile = path.join(folder, 'program.err');
    const out = fs.openSync(this.outFile, 'w');
    const err = fs.openSync(this.errFile, 'w');
    this.child = spawn(command[0], [...command.slice(1), ...args], {
      stdio: ['ignore', out, err],
      env: { ...process.env, ...env },
    });
    fs.closeSync(out);
    fs.closeSync(err);
    this.exitCode = undefined;
    this.ended = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        resolve(this.exitCode);
      });
      this.child.once('error', (error) => {
        this.exitCode = `not started: ${error.message}`;
        resolve(this.exitCode);
      });
    });
  }

  running() {
    return this.exitCode === undefined;
  }

  output() {
    const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
    return read(this.outFile) + read(this.errFile);
  }

  // Ends the program (SIGTERM, then SIGKILL after a minute) and every browser left on a profile under
  // `profilesUnder`.
  async stop(profilesUnder) {
    if (this.running()) {
      this.child.kill('SIGTERM');
      if (!(await settlesWithin(this.ended, kMinute))) {
        this.child.kill('SIGKILL');
        await this.ended;
      }
    }
    if (profilesUnder)
      for (const pid of processesWithArgumentPrefix(`--user-data-dir=${profilesUnder}`)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone meanwhile
        }
      }
  }
}

// Waits until the console at `base` answers, failing when the program ends first.
export async function waitForConsole(base) {
  await waitUntil(
    `the console at ${base} to answer`,
    async () => {
      await fetch(base + '/', { signal: AbortSignal.timeout(10_000) });
      return true;
    },
    { bound: kConsoleStartBound, every: 200 },
  );
}

export function tail(text, lines = 60) {
  return text.split('\n').slice(-lines).join('\n');
}

// The arguments every console run of the Linux program shares: headless on the practice platform
// (whose two sample accounts, 100 and 101, it makes in the empty data folder), the console with its
// password, a run that loops with `perTurn` videos per turn.
export function consoleArguments({ dataDir, port, password, roundPause, perTurn = 1, faults }) {
  const args = [
    '--headless', '--practice', '--data-dir', dataDir,
    '--console', `127.0.0.1:${port}`,
    '--set', `编辑框_控制台密码=${password}`,
    '--set', '选择框_自动循环=真',
    '--set', `编辑框_循环间隔=${roundPause}`,
    '--set', `编辑框_单账号上传=${perTurn}`,
    '--set', '编辑框_视频间隔=2',
  ];
  if (faults) args.push('--practice-faults', faults);
  return args;
}

// Runs `body({page, program, dataDir, base, password})` against the Linux program with the console on,
// in a fresh data folder, with a fresh Chromium; on failure keeps the evidence and says where.
export async function withConsole(name, options, body) {
  const { playwright, program: executable, artifacts } = options;
  const folder = path.join(artifacts, name);
  fs.rmSync(folder, { recursive: true, force: true });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), `vidrella-console-${name}-`));
  const port = await freePort();
  const password = 'console-pw-' + process.pid;
  const base = `http://127.0.0.1:${port}`;
  const browser = await launchChromium(playwright);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const program = new ProgramRun(
    [executable],
    consoleArguments({
      dataDir, port, password, roundPause: options.roundPause ?? 600, perTurn: options.perTurn, faults: options.faults,
    }),
    { folder, env: { VIDRELLA_BROWSER_HEADLESS: '1' } },
  );
  watchProgram(program);
  let failed = true;
  try {
    await waitForConsole(base);
    await body({ page, program, dataDir, base, password });
    await program.stop(dataDir);
    passwordNeverInTheClear(program, dataDir, password);
    failed = false;
  } catch (error) {
    await keepEvidence(page, folder, program);
    error.message += `\n(program's output, screenshot and the page's text in ${folder}; data folder ${dataDir})` +
      `\n--- the program's last lines ---\n${tail(program.output())}`;
    throw error;
  } finally {
    watchProgram(null);
    await browser.close().catch(() => {});
    await program.stop(dataDir);
    if (!failed) fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

// The console's password is kept only as a hash: neither printed nor in the settings file.
function passwordNeverInTheClear(program, dataDir, password) {
  assert.ok(!program.output().includes(password), "the program's output holds the console password");
  const settings = path.join(dataDir, 'data', 'setsoft.ini');
  if (fs.existsSync(settings))
    assert.ok(!fs.readFileSync(settings).includes(password), 'the settings file holds the console password in the clear');
}

export async function keepEvidence(page, folder, program) {
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, 'console.png'), fullPage: true }).catch(() => {});
  const text = await page.evaluate(() => document.body?.innerText ?? '').catch((e) => `(no text: ${e.message})`);
  fs.writeFileSync(path.join(folder, 'console.txt'), `${page.url()}\n\n${text}`);
  if (program) fs.writeFileSync(path.join(folder, 'program-output.txt'), program.output());
}

// ---- the console page, as its page contract names it ----

export async function consoleLogIn(page, base, password) {
  await page.goto(base + '/');
  const field = page.locator('input[type="password"]');
  await waitUntil('the login form', async () => (await field.count()) === 1);
  await field.fill(password);
  await field.press('Enter');
  await waitUntil('the account list after the login', async () => (await page.locator('[data-account]').count()) > 0);
}

// The login as an operator meets it: one password field, a wrong password refused with "密码错误" and no
// account shown, the right one (sent with Enter) showing the accounts `ids`.
export async function logInPastAWrongPassword(page, base, password, ids) {
  await page.goto(base + '/');
  const field = page.locator('input[type="password"]');
  await waitUntil('the login form with one password field', async () => (await field.count()) === 1);
  assert.equal(await page.locator('[data-account]').count(), 0, 'no account is shown before the login');

  await field.fill('wrong-' + password);
  await button(page, '登录').click();
  await waitForText('#login-error', page.locator('#login-error'), '密码错误', kMinute);
  assert.equal(await page.locator('[data-account]').count(), 0, 'a wrong password shows no account');

  await field.fill(password);
  await field.press('Enter');
  await waitUntil(`the accounts ${ids.join(', ')} after the login`, async () => {
    for (const id of ids) if ((await account(page, id).count()) !== 1) return false;
    return true;
  });
}

export function account(page, cacheId) {
  return page.locator(`[data-account="${cacheId}"]`);
}

export async function textOf(locator) {
  return (await locator.count()) > 0 ? (await locator.first().innerText()).trim() : '';
}

export async function waitForText(what, locator, wanted, bound = kStepBound) {
  let seen = '';
  try {
    return await waitUntil(`${what} to show "${wanted}"`, async () => {
      seen = await textOf(locator);
      return seen.includes(wanted) ? seen : false;
    }, { bound });
  } catch (error) {
    error.message += ` (its text: ${JSON.stringify(seen)})`;
    throw error;
  }
}

export function button(scope, name) {
  return scope.getByRole('button', { name, exact: true });
}

// Clicks #run-toggle and waits for the run's state and the toggle's text to follow.
export async function toggleRun(page, { state, toggle }) {
  await page.locator('#run-toggle').click();
  await waitForText('#run-state', page.locator('#run-state'), state);
  await waitForText('#run-toggle', page.locator('#run-toggle'), toggle);
}

// The console's page that shows the live view (the page itself, or one it opened), once it shows one.
export async function liveViewPage(page, what, bound = kStepBound) {
  return waitUntil(what, async () => {
    for (const candidate of page.context().pages())
      if (!candidate.isClosed() && (await candidate.locator('#live-view').isVisible().catch(() => false))) return candidate;
    return false;
  }, { bound });
}

// The live view of the account's browser, opened with the 接管浏览器 inside the account's element.
export async function takeOver(page, cacheId) {
  const control = button(account(page, cacheId), '接管浏览器');
  await waitUntil(`account ${cacheId}'s 接管浏览器`, () => control.isVisible());
  await control.click();
  return liveViewPage(page, `the live view after account ${cacheId}'s 接管浏览器`);
}

// Logs in, starts the run from the page and waits until the account's element shows `status`.
export async function startRunUntil(page, base, password, cacheId, status) {
  await consoleLogIn(page, base, password);
  await toggleRun(page, { state: '发布中', toggle: '停止' });
  await waitForText(`account ${cacheId}'s element`, account(page, cacheId), status);
}

// Waits until the live view takes input: a page a turn still works on is view-only ("只能查看") until the
// turn ends, and the view says so only with its next answer.
export async function untilUsable(view) {
  await waitUntil('the live view to take input (no 只能查看)', async () =>
    !((await view.locator('#live-view-note').textContent()) ?? '').includes('只能查看'), { every: 200 });
}

// Closes the live view with its #live-view-close and waits until it is gone.
export async function closeLiveView(view) {
  await view.locator('#live-view-close').click();
  await waitUntil('the live view to close', async () => view.isClosed() || !(await view.locator('#live-view').isVisible()));
}

// ---- the run journal ----

export function journalRecords(dataDir) {
  const logs = path.join(dataDir, 'logs');
  if (!fs.existsSync(logs)) return [];
  const records = [];
  for (const name of fs.readdirSync(logs).sort()) {
    if (!name.startsWith('journal-')) continue;
    for (const line of fs.readFileSync(path.join(logs, name), 'utf8').split('\n')) {
      try {
        if (line.trim()) records.push(JSON.parse(line));
      } catch {
        // a line cut short
      }
    }
  }
  return records;
}

export function published(dataDir, cacheId) {
  return journalRecords(dataDir).filter((r) => r.id === cacheId && r.result === 'published').length;
}

export function describeJournal(dataDir) {
  return journalRecords(dataDir).map((r) => `${r.id} ${r.result} ${r.reason} ${r.detail}`).join('\n');
}

// The practice platform's ledger: every publication it took.
export function ledger(dataDir) {
  const file = path.join(dataDir, 'practice', 'published.json');
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return [];
  }
}

// ---- the live view ----

// The live view's picture as the console shows it: its natural size, where it is shown on the console
// page, a coarse fingerprint of what it shows (the mean of each cell of a 16 x 16 grid) and the blobs of
// the practice platform's orange (#f5a623) in it, in the picture's pixels. null while there is none.
export async function livePicture(page) {
  return page.evaluate(() => {
    const view = document.getElementById('live-view');
    if (!view || view.offsetParent === null) return null;
    const isImage = view instanceof HTMLImageElement;
    const width = isImage ? view.naturalWidth : view.width;
    const height = isImage ? view.naturalHeight : view.height;
    if (!width || !height || (isImage && !view.complete)) return { width: 0, height: 0 };
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.drawImage(view, 0, 0);
    const pixels = context.getImageData(0, 0, width, height).data;

    const grid = 16;
    const sums = new Array(grid * grid * 3).fill(0);
    const counts = new Array(grid * grid).fill(0);
    const orange = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const i = (y * width + x) * 4;
        const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        const cell = Math.floor((y * grid) / height) * grid + Math.floor((x * grid) / width);
        sums[cell * 3] += r;
        sums[cell * 3 + 1] += g;
        sums[cell * 3 + 2] += b;
        counts[cell] += 1;
        orange[y * width + x] = Math.abs(r - 245) < 45 && Math.abs(g - 166) < 45 && b < 100 ? 1 : 0;
      }
    const fingerprint = sums.map((sum, i) => Math.round(sum / Math.max(1, counts[Math.floor(i / 3)])));

    // Connected blobs of orange (4-neighbours).
    const blobs = [];
    const queue = new Int32Array(width * height);
    for (let start = 0; start < orange.length; ++start) {
      if (orange[start] !== 1) continue;
      let head = 0, tailIndex = 0;
      queue[tailIndex++] = start;
      orange[start] = 2;
      const blob = { x0: width, y0: height, x1: 0, y1: 0, count: 0 };
      while (head < tailIndex) {
        const at = queue[head++];
        const x = at % width, y = (at - x) / width;
        blob.count += 1;
        blob.x0 = Math.min(blob.x0, x); blob.x1 = Math.max(blob.x1, x);
        blob.y0 = Math.min(blob.y0, y); blob.y1 = Math.max(blob.y1, y);
        for (const next of [x > 0 ? at - 1 : -1, x + 1 < width ? at + 1 : -1, at - width, at + width])
          if (next >= 0 && next < orange.length && orange[next] === 1) {
            orange[next] = 2;
            queue[tailIndex++] = next;
          }
      }
      if (blob.count >= 40) blobs.push(blob);
    }

    // Where the picture's pixels are drawn on the console page (the content box, and within it the
    // picture's own box when it is fitted with object-fit: contain).
    const rect = view.getBoundingClientRect();
    let shown = { x: rect.left + view.clientLeft, y: rect.top + view.clientTop, width: view.clientWidth, height: view.clientHeight };
    if (isImage && getComputedStyle(view).objectFit === 'contain') {
      const scale = Math.min(shown.width / width, shown.height / height);
      shown = {
        x: shown.x + (shown.width - width * scale) / 2, y: shown.y + (shown.height - height * scale) / 2,
        width: width * scale, height: height * scale,
      };
    }
    return { width, height, shown, fingerprint, blobs };
  });
}

// The console page's point that shows the picture's pixel (x, y).
export function pointOnConsole(picture, x, y) {
  return {
    x: picture.shown.x + ((x + 0.5) * picture.shown.width) / picture.width,
    y: picture.shown.y + ((y + 0.5) * picture.shown.height) / picture.height,
  };
}

export function differs(fingerprintA, fingerprintB) {
  return fingerprintA.some((value, i) => Math.abs(value - fingerprintB[i]) > 6);
}

export function centreOf(blob) {
  return { x: (blob.x0 + blob.x1) / 2, y: (blob.y0 + blob.y1) / 2 };
}

// A press at `from`, moves in steps and a release at `to`, console page points.
export async function drag(page, from, to, steps = 12) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; ++i) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await sleep(40);
  }
  await page.mouse.up();
}

// ---- what the practice pages show in a picture ----

// The practice pages' layout, in CSS pixels of the page (verify.html, login.html and practice.css).
const kKnobWidth = 40; // .slider-knob
const kGapLeft = 240; // .puzzle-gap's left, where the piece fits
const kLoginRowHeight = 36; // .login-nickname, beside which the .login-button stretches
const kLoginButtonToField = 50; // from the button's left edge into the nickname field (the gap is 10)

function squares(picture) {
  return picture.blobs.filter((b) => {
    const w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
    return b.count >= 100 && Math.abs(w - h) <= Math.max(3, w / 5);
  });
}

// The slider puzzle in a picture of the verification page: the piece (an orange square in the puzzle)
// above the slider's knob (an orange disc), and the drag that takes the knob to the gap, in the
// picture's pixels. Page points scale onto the picture as the knob's width does. null when the picture
// shows no such puzzle.
export function puzzleIn(picture) {
  if (!picture?.width) return null;
  const found = squares(picture).sort((a, b) => a.y0 - b.y0);
  if (found.length < 2) return null;
  const [piece, knob] = found.slice(-2);
  if (piece.y1 >= knob.y0) return null;
  const scale = (knob.x1 - knob.x0 + 1) / kKnobWidth;
  const from = centreOf(knob);
  return { piece, knob, from, to: { x: from.x + kGapLeft * scale, y: from.y } };
}

// The point of the nickname field in a picture of the login form, found beside its orange button (the
// largest orange blob, wider than high); null when the picture shows no login form.
export function loginFieldIn(picture) {
  if (!picture?.width) return null;
  const button = picture.blobs
    .filter((b) => b.count >= 200 && b.x1 - b.x0 > 1.3 * (b.y1 - b.y0))
    .sort((a, b) => b.count - a.count)[0];
  if (!button) return null;
  const scale = (button.y1 - button.y0 + 1) / kLoginRowHeight;
  return { x: button.x0 - kLoginButtonToField * scale, y: centreOf(button).y };
}
