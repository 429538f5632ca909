// Opens the UI at a given URL in headless Chromium, 1280 × 720, and checks what it shows.
// Usage: node page_check.mjs URL SCREENSHOT --version X.Y.Z [--console TEXT] [--stand-in]
//          [--flash-port PATH --flash-config PATH]
// --stand-in works every control against the stand-in backend (ui_fixture), a screenshot a step.
// --board-port PATH --interface NAME --targets M,M,... --bootloader PATH --image FILE: the user's
//   whole journey against the program and the virtual board (board_journey.mjs).
import { parseArgs } from 'node:util';
import { stepShots, TIMEOUT_MS, withPage } from './page_tools.mjs';
import { boardJourney } from './board_journey.mjs';
import { standInJourney } from './stand_in_journey.mjs';

const FLASH_TIMEOUT_MS = 120000;

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    version: { type: 'string' },
    console: { type: 'string' },
    'stand-in': { type: 'boolean' },
    'board-port': { type: 'string' },
    interface: { type: 'string' },
    targets: { type: 'string' },
    'moving-speed': { type: 'string' },
    bootloader: { type: 'string' },
    image: { type: 'string' },
    'flash-port': { type: 'string' },
    'flash-config': { type: 'string' },
  },
});
const [url, screenshot] = positionals;
if (!url || !screenshot || !options.version) {
  console.error('usage: node page_check.mjs URL SCREENSHOT --version X.Y.Z [--console TEXT] [--stand-in]');
  process.exit(2);
}

// Starts a flash job from the page and follows it to its end: the state it ended in, its text
// and every progress value the bar showed on the way.
async function runFlash(page, port, config) {
  await page.click('#tab-flash');
  await page.fill('#flash-port', port);
  await page.fill('#flash-config', config);
  await page.locator('#flash-start:enabled').click();
  const seen = new Set();
  const deadline = Date.now() + FLASH_TIMEOUT_MS;
  let state;
  do {
    await page.waitForTimeout(100);
    seen.add(await page.locator('#flash-progress').evaluate((bar) => bar.value));
    state = await page.locator('#flash-state').getAttribute('data-state');
  } while (state === 'running' && Date.now() < deadline);
  return { state, text: await page.locator('#flash-state').textContent(), seen: [...seen] };
}

// A port that cannot be opened shows its error; the real one flashes with the bar climbing to 100.
async function checkFlash(page) {
  const port = options['flash-port'];
  const failed = await runFlash(page, `${port}-missing`, options['flash-config']);
  const expected = `Unable to open ${port}-missing port`.toLowerCase();
  if (failed.state !== 'failed' || !failed.text.toLowerCase().includes(expected))
    throw new Error(`a missing port ended as ${failed.state}: ${failed.text}`);
  console.log(`missing port shown: ${failed.text}`);

  const { state, text, seen } = await runFlash(page, port, options['flash-config']);
  if (state !== 'passed') throw new Error(`flash ended as ${state}: ${text}`);
  const final = await page.locator('#flash-progress').evaluate((bar) => bar.value);
  if (final !== 100) throw new Error(`flash passed with the progress at ${final}`);
  if (!seen.some((value) => value > 0 && value < 100))
    throw new Error('the progress never showed a value between 0 and 100');
  console.log(`flash passed; progress seen: ${seen.sort((a, b) => a - b).join(', ')}`);
}

async function check(page) {
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));

  await page.goto(url);
  const version = page.locator('#version[data-state="known"]');
  await version.waitFor({ timeout: TIMEOUT_MS });
  const shown = await version.textContent();
  if (shown !== `v${options.version}`) throw new Error(`version shows "${shown}", expected v${options.version}`);
  console.log(`version shown: ${shown}`);

  await page.locator('#push-state[data-state="open"]').waitFor({ timeout: TIMEOUT_MS });
  console.log('push channel: open');

  if (options.console !== undefined) {
    await page.waitForFunction(
      (text) => document.getElementById('console').textContent.includes(text),
      options.console, { timeout: TIMEOUT_MS });
    console.log(`console shows: ${JSON.stringify(options.console)}`);
  }
  if (options['stand-in']) await standInJourney(page, stepShots(page, screenshot));
  if (options['board-port'] !== undefined) {
    await boardJourney(page, {
      boardPort: options['board-port'],
      interface: options.interface,
      targets: options.targets.split(',').map(Number),
      movingSpeed: Number(options['moving-speed']),
      flashPort: options.bootloader,
      image: options.image,
    }, stepShots(page, screenshot));
  }

  if (options['flash-port'] !== undefined) await checkFlash(page);

  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`screenshot: ${screenshot}`);
  if (pageErrors.length) throw new Error(`the page raised: ${pageErrors.join('; ')}`);
}

try {
  await withPage(check);
  console.log('ui check passed');
} catch (error) {
  console.error(`ui check failed: ${error.message}`);
  process.exitCode = 1;
}
