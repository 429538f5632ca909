// The page's side of bench/ui_draw_bench: opens the page, starts the feed, and once the frames
// stop coming prints what the page measured: draw time per drawn frame, handling time per
// received frame, and the time from a frame's arrival to the end of its drawing.
// Usage: node draw_bench.mjs URL SECONDS
import os from 'node:os';
import path from 'node:path';
import { withPage } from './page_tools.mjs';

const [url, seconds] = process.argv.slice(2);

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function figures(name, values) {
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`${name}: median ${ms(quantile(values, 0.5))}, p95 ${ms(quantile(values, 0.95))}, ` +
    `max ${ms(Math.max(...values))} (${values.length} values)`);
}

async function measure(page) {
  await page.goto(url);
  await page.locator('#push-state[data-state="open"]').waitFor({ timeout: 15000 });
  await page.evaluate(() => fetch('/bench/feed', { method: 'POST' }));
  await page.waitForTimeout(Number(seconds) * 1000);
  // The channel may still be sending what it holds: wait until nothing more comes.
  let received = -1;
  for (;;) {
    const now = await page.evaluate(() => window.visualizerPage.liveView.received);
    if (now === received) break;
    received = now;
    await page.waitForTimeout(1000);
  }
  const view = await page.evaluate(() => {
    const live = window.visualizerPage.liveView;
    return {
      received: live.received,
      missing: live.stats.missing,
      last: live.stats.last,
      drawn: live.drawnFrame,
      span: live.arrivals.last - live.arrivals.first,
      draw: live.drawTimes.values,
      handle: live.handleTimes.values,
      lag: live.drawLags.values,
    };
  });
  await page.screenshot({ path: path.join(process.env.UI_CHECK_DIR ?? os.tmpdir(), 'draw-bench.png') });
  console.log(`frames received: ${view.received} in ${(view.span / 1000).toFixed(2)} s ` +
    `(${((view.received - 1) / (view.span / 1000)).toFixed(1)} frames/s), missing ${view.missing}, ` +
    `last received ${view.last}, last drawn ${view.drawn}`);
  figures('draw time per drawn frame', view.draw);
  figures('handling time per received frame', view.handle);
  figures('arrival to end of drawing', view.lag);
}

try {
  await withPage(measure);
} catch (error) {
  console.error(`draw bench failed: ${error.message}`);
  process.exitCode = 1;
}
