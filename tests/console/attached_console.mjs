// The console of a program started elsewhere (the Windows program under Wine) driven from this machine's
// Chromium: the login (a wrong password refused, the right one showing the sample accounts 100 and
// 101), then a start and a stop of the run from the page. The program is expected to loop with a long
// pause between rounds, so its run stays on until the page stops it.
//
//   node attached_console.mjs --console http://127.0.0.1:PORT --password PW [--pid PID] [--artifacts DIR]
//
// With --pid, a wait ends at once when that process (the program) has ended.
//
// Prints one "ok: " line per check; exits non-zero, saying what failed, at the first failure; 77
// (skipped) when playwright-core is not installed.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  commandLineOptions, keepEvidence, launchChromium, loadPlaywright, logInPastAWrongPassword, toggleRun, waitForConsole,
  watchProgram,
} from './harness.mjs';

const playwright = await loadPlaywright();
const options = commandLineOptions();
if (!options.console || !options.password) {
  console.error('usage: node attached_console.mjs --console URL --password PW [--pid PID] [--artifacts DIR]');
  process.exit(2);
}
if (options.pid) {
  // An ended child of the shell that started it stays a zombie until the shell waits for it.
  const alive = () => {
    try {
      const stat = fs.readFileSync(`/proc/${Number(options.pid)}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
    } catch {
      return false;
    }
  };
  watchProgram({ running: alive, exitCode: `process ${options.pid} is gone` });
}
const artifacts = path.resolve(options.artifacts ?? path.join(os.tmpdir(), `vidrella-attached-console-${process.pid}`));
const browser = await launchChromium(playwright);
const page = await browser.newPage();
let status = 0;
try {
  await waitForConsole(options.console);
  console.log(`ok: the console answers at ${options.console}`);
  await logInPastAWrongPassword(page, options.console, options.password, ['100', '101']);
  console.log('ok: a wrong password is refused, the right one shows the accounts 100 and 101');
  await toggleRun(page, { state: '发布中', toggle: '停止' });
  console.log('ok: the run starts from the page');
  await toggleRun(page, { state: '未运行', toggle: '开始' });
  console.log('ok: the run stops from the page');
} catch (error) {
  await keepEvidence(page, artifacts);
  console.error(`FAIL: ${error.message}\n(a screenshot and the page's text in ${artifacts})`);
  status = 1;
} finally {
  await browser.close().catch(() => {});
}
process.exit(status);
