// One user's journey through the page against the program and the virtual board streaming
// over its network link: choose the board's port and interface, set up, see the profiles peak
// at the targets' ranges, see the range–time view fill, see the moving target on the
// range–Doppler map at its speed, ask the board for its version, keep a
// setting over a reload, upload and flash on the virtual bootloader, reset, close.
import {
  chartData, clickAndSettle, expectNear, expectStatus, fail, settled, strongestRanges, TIMEOUT_MS,
} from './page_tools.mjs';

const SETUP_TIMEOUT_MS = 90000;
const FLASH_TIMEOUT_MS = 120000;

async function setUp(page, journey, shot) {
  await page.fill('#com-port', journey.boardPort);
  await page.locator('#ethernet-port-hint', { hasText: journey.interface }).waitFor({ timeout: TIMEOUT_MS });
  console.log(`interfaces offered: ${await page.textContent('#ethernet-port-hint')}`);
  await page.fill('#ethernet-port', journey.interface);
  await page.fill('#baud-rate', '115200');
  await page.check('input[name="cfg-source"][value="profile"]');
  await page.selectOption('#cfg-profile', 'fft_1x_mode_ddm');
  await page.check('#dcmp-frame');
  await page.check('#range-doppler');
  await shot('chosen');
  expectStatus(await clickAndSettle(page, '#setup-device', '#device-state', SETUP_TIMEOUT_MS), 'passed',
    'streaming', 'set-up');
  const versions = await page.textContent('#versions');
  if (!versions.includes('Platform')) fail(`the versions show ${versions}`);
}

async function profilesAtTheTargets(page, journey, shot) {
  await page.waitForFunction(() => window.visualizerPage.liveView.received >= 10, null, { timeout: 60000 });
  const step = await page.evaluate(() => window.visualizerPage.liveView.rangeStep);
  const data = await chartData(page);
  const [nearest, ...others] = journey.targets;
  expectNear(strongestRanges(data), nearest, step, 'strongest peaks (m)');
  for (const target of others) {
    expectNear(strongestRanges(data, target - 10 * step, target + 10 * step), target, step,
      `peaks near ${target} m`);
  }
  await page.waitForFunction(() => window.visualizerPage.liveView.rangeTime.filled >= 100, null, { timeout: 60000 });
  const seen = await page.evaluate(() => {
    const live = window.visualizerPage.liveView;
    return { rows: live.rangeTime.filled, last: live.stats.last, fps: live.stats.fps(), missing: live.stats.missing };
  });
  console.log(`range-time view: ${seen.rows} frames up to frame ${seen.last}, ${seen.fps} frames/s, ${seen.missing} missing`);
  await shot('live-view');
}

// The still targets stand in the middle of the map; the moving one, which bounces, shows at its
// speed one way or the other. The cursor readout over the strongest cell says the same.
async function rangeDopplerAtTheSpeed(page, journey, shot) {
  await page.waitForFunction(() => window.visualizerPage.liveView.rangeDoppler.received >= 10, null,
    { timeout: 60000 });
  // Paused, the map on screen stays the one read here.
  await page.click('#pause');
  const seen = await page.evaluate((stills) => {
    const { map } = window.visualizerPage.liveView.rangeDoppler;
    const step = map.range[1] - map.range[0];
    const strongest = (keep) => {
      let best = null;
      for (let bin = 0; bin < map.rows; bin++) {
        if (!keep(map.range[bin])) continue;
        for (let d = 0; d < map.columns; d++) {
          const level = map.levels[bin * map.columns + d];
          if (!best || level > best.level) best = { bin, d, range: map.range[bin], velocity: map.velocity[d], level };
        }
      }
      return best;
    };
    const nearStill = (r) => stills.some((s) => Math.abs(r - s) <= 2 * step);
    return {
      velocityStep: map.velocity[1] - map.velocity[0],
      stills: stills.map((s) => strongest((r) => Math.abs(r - s) <= step / 2 + 1e-9)),
      moving: strongest((r) => !nearStill(r) && r > 2 * step),
    };
  }, journey.targets);
  const tolerance = seen.velocityStep;
  expectNear(seen.stills.map((c) => c.velocity), 0, tolerance, 'still targets on the map (m/s)');
  expectNear([Math.abs(seen.moving.velocity)], journey.movingSpeed, tolerance,
    `moving target at ${seen.moving.range.toFixed(1)} m (|m/s|)`);
  await page.locator('#rd-view').scrollIntoViewIfNeeded();
  const pointAt = async (c) => {
    const { x, y } = await page.evaluate((target) => {
      const view = window.visualizerPage.liveView.rangeDoppler;
      const [px, py] = view.position(view.plotArea(), view.map, target ?? view.strongest);
      const box = view.canvas.getBoundingClientRect();
      return { x: box.left + px, y: box.top + py };
    }, c);
    await page.mouse.move(x, y);
    return page.textContent('#rd-cursor');
  };
  const peak = await page.textContent('#rd-peak');
  const readout = await pointAt(null);
  if (readout !== peak) fail(`the cursor over the strongest cell reads "${readout}", the strongest is "${peak}"`);
  console.log(`range–Doppler strongest cell and cursor: ${peak}`);
  const movingReadout = await pointAt(seen.moving);
  const [, velocityText, levelText] = movingReadout.split(', ');
  const speed = Math.abs(Number(velocityText.replace(' m/s', '')));
  if (Math.abs(speed - journey.movingSpeed) > tolerance || levelText !== `${seen.moving.level.toFixed(1)} dB`)
    fail(`the cursor over the moving target reads "${movingReadout}"`);
  console.log(`cursor over the moving target: ${movingReadout}`);
  await shot('range-doppler');
  await page.click('#pause');
}

async function versionReply(page, shot) {
  await page.click('#tab-console');
  await page.fill('#command', 'version');
  await page.press('#command', 'Enter');
  expectStatus(await settled(page, '#command-state', 30000), 'passed', 'version: done', 'version command');
  const text = await page.textContent('#console');
  if (!text.includes('Platform')) fail('the version reply is not in the console');
  await shot('console');
}

async function settingKept(page, shot) {
  const channel = (await page.inputValue('#rt-antenna')) === '1' ? '3' : '1';
  await page.selectOption('#rt-antenna', channel);
  await page.locator('#settings-state[data-state="saved"]').waitFor({ timeout: TIMEOUT_MS });
  await page.reload();
  await page.locator('#settings-state', { hasText: 'settings loaded' }).waitFor({ timeout: TIMEOUT_MS });
  if ((await page.inputValue('#rt-antenna')) !== channel) fail('the range-time channel was not kept');
  await page.waitForFunction(() => window.visualizerPage.liveView.received >= 5, null, { timeout: 30000 });
  console.log(`range-time channel RX${Number(channel) + 1} kept over a reload; frames arrive again`);
  await shot('reloaded');
}

async function flashes(page, journey, shot) {
  await page.click('#tab-flash');
  await page.evaluate(() => { document.getElementById('flash-state').dataset.state = 'idle'; });
  await page.setInputFiles('#flash-image-upload', journey.image);
  expectStatus(await settled(page, '#flash-state'), 'passed', 'image saved as', 'image upload');
  await page.fill('#flash-offset', '0x0');
  expectStatus(await clickAndSettle(page, '#flash-write-config', '#flash-state'), 'passed',
    'flash configuration written', 'flash configuration');
  await page.fill('#flash-port', journey.flashPort);
  expectStatus(await clickAndSettle(page, '#flash-start', '#flash-state', FLASH_TIMEOUT_MS), 'passed',
    'done, 100 %', 'flash');
  await shot('flashed');
}

async function resetsAndCloses(page, shot) {
  expectStatus(await clickAndSettle(page, '#reset-device', '#device-state', 30000), 'passed',
    'Device reset successful', 'reset');
  page.once('dialog', (dialog) => dialog.accept());
  expectStatus(await clickAndSettle(page, '#close-tool', '#device-state', 30000), 'passed', 'closed', 'close');
  await page.locator('#closed-notice').waitFor({ state: 'visible', timeout: TIMEOUT_MS });
  await shot('closed');
}

// journey: { boardPort, interface, targets (m, nearest first), movingSpeed (m/s), flashPort, image }
export async function boardJourney(page, journey, shot) {
  await setUp(page, journey, shot);
  await profilesAtTheTargets(page, journey, shot);
  await rangeDopplerAtTheSpeed(page, journey, shot);
  await versionReply(page, shot);
  await settingKept(page, shot);
  await flashes(page, journey, shot);
  await resetsAndCloses(page, shot);
}
