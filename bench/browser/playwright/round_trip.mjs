// The same measurement as bench_browser, through Playwright (its own pipe to the same Chromium).
// Usage: node round_trip.mjs [browser executable] [runs]
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const executablePath = process.argv[2] || '/usr/bin/chromium';
const runs = Number(process.argv[3] || 500);
const here = path.dirname(fileURLToPath(import.meta.url));
const page = fs.readFileSync(path.join(here, '..', 'bench_page.html'));

const server = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(page);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vidrella-bench-pw-'));
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args });
const tab = context.pages()[0] || (await context.newPage());
await tab.goto(url, { waitUntil: 'load' });

async function measure(name, operation) {
  for (let i = 0; i < 50; ++i) await operation();
  const micros = [];
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    await operation();
    micros.push(Number(process.hrtime.bigint() - start) / 1000);
  }
  micros.sort((a, b) => a - b);
  const median = micros[Math.floor(micros.length / 2)];
  const p90 = micros[Math.floor((micros.length * 9) / 10)];
  console.log(`${name} median_us=${median.toFixed(1)} p90_us=${p90.toFixed(1)} runs=${micros.length}`);
}

const item = tab.locator('.item').nth(1);
const button = tab.locator('.btn').nth(1);
await measure('element_text', async () => {
  if ((await item.innerText()) !== '第二项') throw new Error('wrong text');
});
await measure('click', () => button.click());

await context.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
