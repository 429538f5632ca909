// What the browser checks share: waiting for the page's states, reading the chart's data, and
// a screenshot of each step.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const TIMEOUT_MS = 15000;

export function fail(text) {
  throw new Error(text);
}

// Runs `work` on a page of a fresh headless Chromium (the system's own), 1280 × 720.
export async function withPage(work) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ui-check-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1280, height: 720 },
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--no-first-run'],
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const traffic = watchRequests(page);
    try {
      return await work(page);
    } catch (error) {
      error.message += traffic.report();
      throw error;
    }
  } finally {
    await context?.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// The page's requests still waiting for an answer and those that failed, for the message of a
// check that fails: a step that times out says which requests it was waiting behind.
function watchRequests(page) {
  const pending = new Map();
  const failed = [];
  page.on('request', (request) => pending.set(request, Date.now()));
  page.on('requestfinished', (request) => pending.delete(request));
  page.on('requestfailed', (request) => {
    pending.delete(request);
    failed.push(`${request.method()} ${request.url()}: ${request.failure()?.errorText}`);
  });
  return {
    report() {
      const now = Date.now();
      const waiting = [...pending].map(([request, since]) =>
        `${request.method()} ${request.url()} (${now - since} ms)`);
      return (waiting.length ? `\nrequests without an answer: ${waiting.join(', ')}` : '') +
        (failed.length ? `\nrequests that failed: ${failed.join(', ')}` : '');
    },
  };
}

// Screenshots named after the steps, beside the check's main screenshot.
export function stepShots(page, mainShot) {
  const folder = path.dirname(mainShot);
  const stem = path.basename(mainShot, '.png');
  let count = 0;
  return async (step) => {
    count += 1;
    const file = path.join(folder, `${stem}-${String(count).padStart(2, '0')}-${step}.png`);
    await page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
  };
}

// The status line's state and text once it has left "running".
export async function settled(page, selector, timeout = TIMEOUT_MS) {
  const status = page.locator(selector);
  await page.waitForFunction(
    (sel) => !['running', 'idle'].includes(document.querySelector(sel).dataset.state),
    selector, { timeout });
  return { state: await status.getAttribute('data-state'), text: await status.textContent() };
}

// Clicks a button and waits for its request to end, as the status line shows it.
export async function clickAndSettle(page, button, status, timeout = TIMEOUT_MS) {
  await page.evaluate((sel) => { document.querySelector(sel).dataset.state = 'idle'; }, status);
  await page.locator(`${button}:enabled`).click();
  return settled(page, status, timeout);
}

export function expectStatus(result, state, words, what) {
  if (result.state !== state || !result.text.includes(words))
    fail(`${what}: the page shows ${result.state} "${result.text}", expected ${state} with "${words}"`);
  console.log(`${what}: ${result.state}: ${result.text}`);
}

// The chart's data: the range axis and the four channels' levels.
export function chartData(page) {
  return page.evaluate(() => {
    const [xs, ...channels] = window.visualizerPage.liveView.chart.data();
    return { xs: Array.from(xs), channels: channels.map((c) => Array.from(c)) };
  });
}

// The range of each channel's strongest bin between `from` and `to` metres, from the chart's data.
export function strongestRanges({ xs, channels }, from = -Infinity, to = Infinity) {
  return channels.map((levels) => {
    let best = -1;
    levels.forEach((level, bin) => {
      if (xs[bin] >= from && xs[bin] <= to && (best < 0 || level > levels[best])) best = bin;
    });
    return best < 0 ? null : xs[best];
  });
}

export function expectNear(values, target, tolerance, what) {
  for (const value of values) {
    if (value === null || Math.abs(value - target) > tolerance)
      fail(`${what}: ${JSON.stringify(values)} is not within ${tolerance} of ${target}`);
  }
  console.log(`${what}: ${values.map((v) => v.toFixed(2)).join(', ')} (expected ${target} ± ${tolerance.toFixed(2)})`);
}

// The text of a download that `click` starts.
export async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: TIMEOUT_MS }), click()]);
  const file = await download.path();
  return { name: download.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

// Every control a keyboard can reach has a name that a screen reader reads.
export async function expectLabelledControls(page) {
  const unnamed = await page.evaluate(() => {
    const controls = document.querySelectorAll('input, select, textarea, button');
    return [...controls].filter((c) => {
      if (c.type === 'hidden') return false;
      const named = c.labels?.length || c.getAttribute('aria-label') || c.getAttribute('aria-labelledby') ||
        (c.tagName === 'BUTTON' && c.textContent.trim());
      return !named || c.tabIndex < -1;
    }).map((c) => c.id || c.outerHTML.slice(0, 60));
  });
  if (unnamed.length) fail(`controls without a name: ${unnamed.join(', ')}`);
  console.log('every control has a name');
}
