// The remote console end to end: the real program, headless on the practice platform with its console
// on a loopback port, driven from Debian's Chromium as an operator's phone or computer would drive it.
//
//   node console.e2e.mjs --program PATH [--case NAME] [--artifacts DIR]
//
// Cases: Login, StartStop, Verification, RemoteLogin, PracticePictures (all when --case is left out).
// Skipped (exit 77) when playwright-core is not installed (tests/console/install.sh).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  account, button, closeLiveView, commandLineOptions, consoleLogIn, describeJournal, differs, drag,
  kConsoleStartBound, keepEvidence, kMinute, kStepBound, launchChromium, ledger, livePicture, liveViewPage,
  loadPlaywright, loginFieldIn, logInPastAWrongPassword, pointOnConsole, ProgramRun, published, puzzleIn,
  startRunUntil, tail, takeOver, textOf, toggleRun, untilUsable, waitForText, waitUntil, watchProgram, withConsole,
} from './harness.mjs';

const playwright = await loadPlaywright();
const options = commandLineOptions();
assert.ok(options.program, 'usage: node console.e2e.mjs --program PATH [--case NAME] [--artifacts DIR]');
const run = {
  playwright,
  program: path.resolve(options.program),
  artifacts: path.resolve(options.artifacts ?? path.join(os.tmpdir(), `vidrella-console-artifacts-${process.pid}`)),
};

const cases = {
  async Login() {
    await withConsole('Login', run, async ({ page, base, password }) => {
      await logInPastAWrongPassword(page, base, password, ['100', '101']);
      await waitForText('#run-state', page.locator('#run-state'), '未运行');
      await waitForText('#run-toggle', page.locator('#run-toggle'), '开始');
      assert.equal(await page.locator('#round-caption').count(), 1, 'the round caption is shown');

      const report = page.getByRole('link', { name: '发布报告' });
      assert.equal(await report.count(), 1, 'one link 发布报告');
      const address = new URL(await report.getAttribute('href'), page.url());
      assert.equal(address.pathname, '/report/');
      const answer = await page.request.get(address.href);
      assert.equal(answer.status(), 200, `the report page answers ${answer.status()}`);
      assert.match(answer.headers()['content-type'] ?? '', /text\/html/);
    });
  },

  async StartStop() {
    await withConsole('StartStop', run, async ({ page, base, password, dataDir }) => {
      await consoleLogIn(page, base, password);
      const before = { 100: await textOf(account(page, '100')), 101: await textOf(account(page, '101')) };
      await toggleRun(page, { state: '发布中', toggle: '停止' });

      await waitUntil('a publication of the run started from the console', () =>
        published(dataDir, '100') + published(dataDir, '101') >= 1 && ledger(dataDir).length >= 1);
      const id = published(dataDir, '100') >= 1 ? '100' : '101';
      // The list follows the run without a reload of the page.
      await waitUntil(`account ${id}'s element to change after its publication`, async () =>
        (await textOf(account(page, id))) !== before[id]);
      // The round's pause of 10 minutes holds the run on until the console stops it.
      await toggleRun(page, { state: '未运行', toggle: '开始' });
    });
  },

  async Verification() {
    await withConsole('Verification', { ...run, faults: 'verify=1', roundPause: 45 },
      async ({ page, base, password, dataDir }) => {
        await startRunUntil(page, base, password, '100', '需要人工验证');
        const view = await takeOver(page, '100');
        const picture = await waitUntil('the live view to show the puzzle (its piece above the knob)', async () => {
          const shown = await livePicture(view);
          return puzzleIn(shown) ? shown : false;
        });
        assert.ok(picture.width > 0 && picture.height > 0, 'the picture has a natural size');
        const puzzle = puzzleIn(picture);
        await untilUsable(view);
        await drag(view, pointOnConsole(picture, puzzle.from.x, puzzle.from.y),
          pointOnConsole(picture, puzzle.to.x, puzzle.to.y));
        await waitUntil('the live view to change after the drag', async () => {
          const shown = await livePicture(view);
          return shown?.width > 0 && differs(picture.fingerprint, shown.fingerprint);
        });
        await closeLiveView(view);

        // The account's next turn publishes; 101's puzzle still waits for a person, so 101 comes first.
        await waitUntil('account 100 to publish after its verification was solved', () =>
          published(dataDir, '100') >= 1, { bound: 8 * kMinute });
        await waitUntil('account 101, still needing a person, first in the list', async () =>
          (await page.locator('[data-account]').first().getAttribute('data-account')) === '101', { every: 100 });
        assert.equal(published(dataDir, '101'), 0, describeJournal(dataDir));
      });
  },

  async RemoteLogin() {
    // Each publication ends the login it was made with: an account's second video meets the login
    // form, which waits for a person.
    await withConsole('RemoteLogin', { ...run, faults: 'logout=1', perTurn: 2 },
      async ({ page, base, password, dataDir }) => {
        await startRunUntil(page, base, password, '100', '未登录');
        const first = account(page, '100');
        assert.equal(published(dataDir, '100'), 1, describeJournal(dataDir));
        await toggleRun(page, { state: '未运行', toggle: '开始' });

        await button(first, '登录此账号').click();
        // The login's browser is shown at once, or taken over with 接管浏览器 as any held browser is.
        const view = (await liveViewPage(page, 'the live view after 登录此账号', 30_000).catch(() => null)) ??
          (await takeOver(page, '100'));
        const form = await waitUntil('the live view to show the login form', async () => {
          const shown = await livePicture(view);
          return loginFieldIn(shown) ? shown : false;
        });
        const nickname = loginFieldIn(form);
        const field = pointOnConsole(form, nickname.x, nickname.y);
        await untilUsable(view);
        await view.mouse.click(field.x, field.y);
        await view.keyboard.type('Remote7x', { delay: 100 });
        await view.keyboard.press('Backspace');
        await view.keyboard.press('Enter');

        // The nickname is read once the account is logged in, without its last typed letter.
        await waitForText("account 100's nickname after the login", first, 'Remote7');
        assert.ok(!(await textOf(first)).includes('Remote7x'), await textOf(first));
        if (!view.isClosed() && (await view.locator('#live-view').isVisible())) await closeLiveView(view);

        await toggleRun(page, { state: '发布中', toggle: '停止' });
        await waitUntil('account 100 to publish after its remote login', () => published(dataDir, '100') >= 2,
          { bound: 8 * kMinute });
        assert.ok(ledger(dataDir).some((p) => p.nickname === 'Remote7'),
          `a publication under the login made through the console: ${JSON.stringify(ledger(dataDir).map((p) => p.nickname))}`);
      });
  },
};

// The harness's reading of the live view against the practice pages themselves, without a console: a
// picture of the verification page and of the login form, as the account browsers show them (the
// window size the program gives a headless browser) and as the screencast sends them (scaled down to
// fit 1280 pixels, JPEG), shown at another size; the points read from it land on the knob, solving the
// puzzle, and on the nickname field.
cases.PracticePictures = async () => {
  const folder = path.join(run.artifacts, 'PracticePictures');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vidrella-console-pictures-'));
  const program = new ProgramRun([run.program], ['--headless', '--practice', '--data-dir', dataDir,
    '--practice-faults', 'verify=1'], { folder });
  const browser = await launchChromium(playwright);
  const viewer = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  try {
    watchProgram(program);
    const platform = await waitUntil('the practice platform',
      () => /^practice platform: (\S+)/m.exec(program.output())?.[1], { bound: kConsoleStartBound });
    const addVideo = platform + '/mpfe/v3/main/news/addvideo';
    const window = { width: 1920, height: 1038 };
    const showInViewer = async (page) => {
      const jpeg = (await page.screenshot({ type: 'jpeg', quality: 60 })).toString('base64');
      await viewer.setContent('<img id="live-view" style="width: 700px; margin: 37px 11px">');
      await viewer.evaluate(async (source) => {
        const original = new Image();
        original.src = 'data:image/jpeg;base64,' + source;
        await original.decode();
        const scale = Math.min(1, 1280 / original.naturalWidth, 1280 / original.naturalHeight);
        const canvas = document.createElement('canvas');
        canvas.width = Math.round(original.naturalWidth * scale);
        canvas.height = Math.round(original.naturalHeight * scale);
        canvas.getContext('2d').drawImage(original, 0, 0, canvas.width, canvas.height);
        const view = document.getElementById('live-view');
        view.src = canvas.toDataURL('image/jpeg', 0.6);
        await view.decode();
      }, jpeg);
      return livePicture(viewer);
    };
    const onPage = (picture, point) => ({ x: (point.x * window.width) / picture.width, y: (point.y * window.height) / picture.height });
    const elementAt = (page, point) => page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.className, point);

    const verification = await browser.newPage({ viewport: window });
    await verification.goto(addVideo);
    await verification.waitForSelector('.slider-knob', { timeout: kStepBound });
    const puzzlePicture = await showInViewer(verification);
    const puzzle = puzzleIn(puzzlePicture);
    assert.ok(puzzle, `no puzzle found in the picture: ${JSON.stringify(puzzlePicture.blobs)}`);
    const from = onPage(puzzlePicture, puzzle.from), to = onPage(puzzlePicture, puzzle.to);
    assert.equal(await elementAt(verification, from), 'slider-knob');
    assert.equal(await elementAt(verification, to), 'slider', 'the drag ends on the slider');
    await drag(verification, from, to);
    await waitUntil('the add-video page once the puzzle is solved', async () =>
      (await verification.locator('.slider-knob').count()) === 0 && (await verification.locator('.drop-zone').count()) === 1);

    // The login form as a browser without a login sees it (no script: it would log in by itself).
    const context = await browser.newContext({ viewport: window, javaScriptEnabled: false });
    const login = await context.newPage();
    await login.goto(addVideo);
    await login.waitForSelector('.login-nickname', { timeout: kStepBound });
    const formPicture = await showInViewer(login);
    const field = loginFieldIn(formPicture);
    assert.ok(field, `no login form found in the picture: ${JSON.stringify(formPicture.blobs)}`);
    assert.equal(await elementAt(login, onPage(formPicture, field)), 'login-nickname');
  } catch (error) {
    await keepEvidence(viewer, folder, program);
    error.message += `\n(the program's output and a screenshot in ${folder})\n--- the program's last lines ---\n${tail(program.output())}`;
    throw error;
  } finally {
    watchProgram(null);
    await browser.close().catch(() => {});
    await program.stop(dataDir);
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
};

const chosen = options.case ? [options.case] : Object.keys(cases);
for (const name of chosen) {
  assert.ok(cases[name], `no case ${name}; cases: ${Object.keys(cases).join(', ')}`);
  test(name, { timeout: 20 * kMinute }, cases[name]);
}
