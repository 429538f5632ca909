// The page's controls against the stand-in backend (ui_fixture): failures shown in the
// backend's words, a set-up that streams, the live view's figures, peaks, zoom, pause, history
// and CSV export, the console's command line, settings kept over a reload, uploads, flashing
// errors, and closing.
import fs from 'node:fs';
import {
  chartData, clickAndSettle, downloaded, expectLabelledControls, expectNear, expectStatus, fail,
  settled, strongestRanges, TIMEOUT_MS,
} from './page_tools.mjs';

// As tests/ui/ui_fixture.cpp has them.
const BOARD_PORT = '/dev/ttySTANDIN0';
const BOARD_INTERFACE = 'eth-standin';
const STILL_RANGE_M = 20;
const MOVING_NEAR_M = 40;
const MOVING_FAR_M = 90;
const SKIPPED_FRAME = 10;

async function chooseSource(page, source) {
  await page.check(`input[name="cfg-source"][value="${source}"]`);
}

async function failuresInTheBackendsWords(page, shot) {
  await page.fill('#com-port', '/dev/ttyNOWHERE');
  await page.fill('#baud-rate', '115200');
  await chooseSource(page, 'profile');
  await page.locator('#setup-device:enabled').click();
  // A set-up takes seconds: the button says so and nothing else can be sent meanwhile.
  await page.locator('#setup-device[aria-busy="true"]').waitFor({ timeout: TIMEOUT_MS });
  for (const other of ['#send-config', '#start-core', '#reset-device', '#send-command', '#flash-start'])
    if (await page.locator(other).isEnabled()) fail(`${other} stays enabled while a set-up runs`);
  console.log('set-up busy: the other requests wait');
  await shot('setup-busy');
  expectStatus(await settled(page, '#device-state'), 'failed',
    'Failed to connect serial port on /dev/ttyNOWHERE.', 'set-up on a missing port');

  await page.fill('#com-port', BOARD_PORT);
  await chooseSource(page, 'text');
  await page.fill('#cfg-text', 'sensorStop\nsensorStart\n');
  const unreadable = await clickAndSettle(page, '#setup-device', '#device-state');
  if (unreadable.state !== 'failed' || !unreadable.text.trim()) fail(`an unreadable configuration shows ${unreadable.text}`);
  console.log(`set-up with an unreadable configuration: ${unreadable.text}`);

  await page.fill('#cfg-text', '');
  expectStatus(await clickAndSettle(page, '#send-config', '#device-state'), 'failed',
    'vs-core/send-config: 500 Internal Server Error', 'configuration that fails in the backend');
  await shot('errors');
}

async function streams(page, shot) {
  await chooseSource(page, 'profile');
  await page.selectOption('#cfg-profile', 'fft_1x_mode_ddm');
  if ((await page.inputValue('#ethernet-port')) !== BOARD_INTERFACE)
    await page.fill('#ethernet-port', BOARD_INTERFACE);
  expectStatus(await clickAndSettle(page, '#setup-device', '#device-state'), 'passed',
    'streaming', 'set-up');
  await page.locator('#versions td', { hasText: 'KRD4410' }).waitFor({ timeout: TIMEOUT_MS });
  const resolution = await page.locator('#config-parameters > table tr[data-key="rangeResolutionMeters"] td').textContent();
  if (resolution !== '1.979 m') fail(`range resolution shows ${resolution}`);
  console.log(`versions and analysed configuration shown (range resolution ${resolution})`);

  await page.waitForFunction((skipped) => window.visualizerPage.liveView.stats.last > skipped + 20,
    SKIPPED_FRAME, { timeout: TIMEOUT_MS });
  const missing = await page.textContent('#missing');
  if (missing !== '1') fail(`missing frames show ${missing}, the stream left out one`);
  const fps = Number(await page.textContent('#fps'));
  if (!(fps > 5)) fail(`frames per second show ${fps}`);
  console.log(`frame ${await page.textContent('#frame-num')}, ${fps} frames/s, ${missing} missing`);

  const step = await page.evaluate(() => window.visualizerPage.liveView.rangeStep);
  const data = await chartData(page);
  expectNear(strongestRanges(data), STILL_RANGE_M, step, 'strongest peak per channel (m)');
  const moving = strongestRanges(data, MOVING_NEAR_M - step, MOVING_FAR_M + step);
  if (moving.some((range) => range === null || range < MOVING_NEAR_M - step))
    fail(`no moving target between ${MOVING_NEAR_M} and ${MOVING_FAR_M} m: ${moving}`);
  await shot('streaming');
  return step;
}

async function zoomAndPeaks(page, step) {
  await page.fill('#zoom-from', String(MOVING_NEAR_M - 5));
  await page.fill('#zoom-to', String(MOVING_FAR_M + 5));
  await page.click('#zoom-apply');
  await page.waitForFunction(() => {
    const cell = document.querySelector('#peaks tr[data-channel="RX1"] td');
    return cell && parseFloat(cell.textContent) > 30;
  }, null, { timeout: TIMEOUT_MS });
  const shown = await page.$$eval('#peaks tbody td:first-of-type', (cells) => cells.map((c) => parseFloat(c.textContent)));
  for (const range of shown)
    if (!(range >= MOVING_NEAR_M - step && range <= MOVING_FAR_M + step)) fail(`zoomed peaks show ${shown}`);
  console.log(`zoomed to the moving target: peaks at ${shown.join(', ')} m`);
  await page.click('#zoom-reset');
  await page.waitForFunction((still) => {
    const cell = document.querySelector('#peaks tr[data-channel="RX1"] td');
    return cell && Math.abs(parseFloat(cell.textContent) - still) < 3;
  }, STILL_RANGE_M, { timeout: TIMEOUT_MS });
}

async function pauseHistoryAndExport(page, shot) {
  await page.waitForFunction(() => window.visualizerPage.liveView.rangeTime.filled >= 60, null, { timeout: TIMEOUT_MS });
  await page.selectOption('#rt-antenna', '2');
  await page.click('#pause');
  const drawn = await page.evaluate(() => window.visualizerPage.liveView.drawnFrame);
  const received = await page.evaluate(() => window.visualizerPage.liveView.stats.last);
  await page.waitForTimeout(600);
  const after = await page.evaluate(() => [window.visualizerPage.liveView.drawnFrame, window.visualizerPage.liveView.stats.last]);
  if (after[0] !== drawn || after[1] <= received) fail(`paused: drawn ${drawn} → ${after[0]}, received ${received} → ${after[1]}`);
  console.log(`paused at frame ${drawn} while frames went on to ${after[1]}`);
  await shot('paused');

  const rows = await page.evaluate(() => window.visualizerPage.liveView.rangeTime.filled);
  const bins = (await chartData(page)).xs.length;
  const frame = await downloaded(page, () => page.click('#export-frame'));
  const frameLines = frame.text.trim().split('\n');
  if (frameLines[0] !== 'frame,range_m,RX1_dB,RX2_dB,RX3_dB,RX4_dB' || frameLines.length !== bins + 1 ||
      !frameLines[1].startsWith(`${drawn},0,`))
    fail(`frame CSV ${frame.name}: ${frameLines.length} lines, starting ${frameLines.slice(0, 2)}`);
  const history = await downloaded(page, () => page.click('#export-history'));
  const historyLines = history.text.trim().split('\n');
  if (historyLines.length !== rows * bins + 1 || !historyLines.at(-1).startsWith(`${drawn},`))
    fail(`history CSV ${history.name}: ${historyLines.length} lines for ${rows} frames of ${bins} bins`);
  console.log(`exported ${frame.name} (${bins} bins) and ${history.name} (${rows} frames)`);

  await page.click('#pause');
  await page.waitForFunction((at) => window.visualizerPage.liveView.drawnFrame > at, drawn, { timeout: TIMEOUT_MS });
  console.log('resumed');
}

async function consoleCommands(page, shot) {
  await page.click('#tab-console');
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('% Configuration Start'),
    null, { timeout: TIMEOUT_MS });
  await page.fill('#command', 'version');
  await page.press('#command', 'Enter');
  expectStatus(await settled(page, '#command-state'), 'passed', 'version: done', 'command');
  if (!(await page.textContent('#console')).includes('SDK Version : 06.01.00')) fail('the version reply is not in the console');
  await page.press('#command', 'ArrowUp');
  if ((await page.inputValue('#command')) !== 'version') fail('ArrowUp does not bring the last command back');
  await page.fill('#command', '');
  console.log('console: echo, command reply and history');
  await shot('console');
}

async function settingsKept(page, shot) {
  await page.fill('#baud-rate', '921600');
  await page.check('#data-logging');
  await chooseSource(page, 'text');
  await page.fill('#cfg-text', 'sensorStop\n');
  await page.locator('#settings-state[data-state="saved"]').waitFor({ timeout: TIMEOUT_MS });
  await page.reload();
  await page.locator('#settings-state', { hasText: 'settings loaded' }).waitFor({ timeout: TIMEOUT_MS });
  const kept = {
    baud: await page.inputValue('#baud-rate'),
    logging: await page.isChecked('#data-logging'),
    text: await page.isVisible('#cfg-text'),
    channel: await page.inputValue('#rt-antenna'),
  };
  if (kept.baud !== '921600' || !kept.logging || !kept.text || kept.channel !== '2')
    fail(`after a reload the page shows ${JSON.stringify(kept)}`);
  await page.click('#tab-console');
  await page.focus('#command');
  await page.press('#command', 'ArrowUp');
  if ((await page.inputValue('#command')) !== 'version') fail('the command history is lost on reload');
  console.log(`settings kept over a reload: ${JSON.stringify(kept)} and the command history`);
  await shot('reloaded');
  await page.fill('#baud-rate', '115200');
  await page.uncheck('#data-logging');
}

async function uploadsAndFlash(page, shot) {
  await page.click('#tab-files');
  await page.setInputFiles('#file-upload', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes') });
  await page.fill('#file-dir', 'uploads');
  expectStatus(await clickAndSettle(page, '#file-save', '#file-state'), 'passed', '/uploads/notes.txt', 'upload');
  await page.fill('#file-dir', '../outside');
  const refused = await clickAndSettle(page, '#file-save', '#file-state');
  if (refused.state !== 'failed' || !refused.text) fail(`an upload out of the folder shows ${refused.state} ${refused.text}`);
  console.log(`upload out of the folder refused: ${refused.text}`);

  await page.click('#tab-flash');
  await page.evaluate(() => { document.getElementById('flash-state').dataset.state = 'idle'; });
  await page.setInputFiles('#flash-image-upload', { name: 'app image.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(4096, 7) });
  expectStatus(await settled(page, '#flash-state'), 'passed', 'image saved as', 'image upload');
  const image = await page.inputValue('#flash-image');
  await page.fill('#flash-offset', '0x2000');
  expectStatus(await clickAndSettle(page, '#flash-write-config', '#flash-state'), 'passed',
    'flash configuration written to', 'flash configuration');
  const config = await page.inputValue('#flash-config');
  const line = fs.readFileSync(config, 'utf8');
  if (line !== `--operation=flash --file='${image}' --flash-offset=0x2000\n`) fail(`the written configuration reads ${line}`);
  console.log(`flash configuration ${config}: ${line.trim()}`);
  expectStatus(await clickAndSettle(page, '#flash-default-image', '#flash-state'), 'failed',
    'no default application image for KRD4410', 'default image');
  await page.fill('#flash-port', '/dev/ttyNOWHERE');
  expectStatus(await clickAndSettle(page, '#flash-start', '#flash-state'), 'failed',
    'Unable to open /dev/ttynowhere port', 'flash on a missing port');
  await shot('flash');
}

async function deviceRequests(page) {
  expectStatus(await clickAndSettle(page, '#reset-device', '#device-state'), 'passed',
    'Device reset successful', 'reset');
  expectStatus(await clickAndSettle(page, '#start-core', '#device-state'), 'passed', 'core running', 'core start');
  expectStatus(await clickAndSettle(page, '#stop-core', '#device-state'), 'passed', 'core stopped', 'core stop');
}

async function closes(page, shot) {
  page.once('dialog', (dialog) => dialog.accept());
  expectStatus(await clickAndSettle(page, '#close-tool', '#device-state'), 'passed', 'closed', 'close');
  await page.locator('#closed-notice').waitFor({ state: 'visible', timeout: TIMEOUT_MS });
  await shot('closed');
}

export async function standInJourney(page, shot) {
  await expectLabelledControls(page);
  await failuresInTheBackendsWords(page, shot);
  const step = await streams(page, shot);
  await zoomAndPeaks(page, step);
  await pauseHistoryAndExport(page, shot);
  await consoleCommands(page, shot);
  await settingsKept(page, shot);
  await uploadsAndFlash(page, shot);
  await deviceRequests(page);
  await closes(page, shot);
}
