// The live view: every pushed range profile counted, the newest drawn once per animation frame
// (however fast frames arrive), the strongest peaks within the range in view, the range–time
// history, pause and resume, and CSV export of what is on screen.
import { binWindow, CHANNELS, framesCsv, rangeAxis, strongestPeak } from './profiles.js';
import { FrameStats } from './frame_stats.js';
import { RangeChart } from './range_chart.js';
import { RangeDopplerView } from './range_doppler_view.js';
import { RangeTimeView } from './range_time_view.js';

const HISTORY_ROWS = 300;
const FIGURES_MS = 500;
const TIMING_LIMIT = 5000;
const byId = (id) => document.getElementById(id);

// The last `limit` durations in milliseconds.
class Timings {
  constructor(limit) {
    this.limit = limit;
    this.values = [];
  }

  add(ms) {
    this.values.push(ms);
    if (this.values.length > this.limit) this.values.splice(0, this.values.length - this.limit);
  }
}

function download(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

export class LiveView {
  constructor(settings) {
    this.settings = settings;
    this.stats = new FrameStats();
    this.rangeStep = null;
    this.xs = [];
    this.unit = 'bin';
    this.latest = null; // the frame on screen
    this.pending = false;
    this.paused = false;
    this.received = 0;
    this.drawnFrame = null;
    this.drawTimes = new Timings(TIMING_LIMIT);
    this.handleTimes = new Timings(TIMING_LIMIT);
    // From the arrival of the frame on screen to the end of its drawing: grows when drawing
    // falls behind the channel.
    this.drawLags = new Timings(TIMING_LIMIT);
    this.arrivals = { first: null, last: null };
    this.shownRange = [null, null];
    this.chart = new RangeChart(byId('range-chart'), CHANNELS, (from, to) => this.rangeChanged(from, to));
    this.rangeTime = new RangeTimeView(byId('range-time'), HISTORY_ROWS);
    this.rangeDoppler = new RangeDopplerView(byId('range-doppler-map'), byId('rd-cursor'), byId('rd-peak'));
    this.watch();
    setInterval(() => this.showFigures(), FIGURES_MS);
  }

  watch() {
    byId('pause').addEventListener('click', () => this.setPaused(!this.paused));
    byId('export-frame').addEventListener('click', () => this.exportFrame());
    byId('export-history').addEventListener('click', () => this.exportHistory());
    byId('zoom-apply').addEventListener('click', () => {
      const from = Number(byId('zoom-from').value);
      const to = Number(byId('zoom-to').value);
      if (byId('zoom-from').value !== '' && byId('zoom-to').value !== '' && from !== to) this.chart.zoomTo(from, to);
    });
    byId('zoom-reset').addEventListener('click', () => this.chart.resetZoom());
    byId('rt-antenna').addEventListener('change', () => this.chooseChannel());
    for (const id of ['rt-low', 'rt-high']) byId(id).addEventListener('change', () => this.applyColourRange());
    byId('rt-fit').addEventListener('click', () => {
      this.showColourRange(this.rangeTime.fitColours());
      this.requestDraw();
    });
    new ResizeObserver(() => this.requestDraw()).observe(byId('range-time'));
    new ResizeObserver(() => {
      this.rangeDoppler.dirty = true;
      this.requestDraw();
    }).observe(byId('range-doppler-map'));
  }

  // A zoom redraws the peaks and the range–time view; a redraw of the same range does not.
  rangeChanged(from, to) {
    if (from === this.shownRange[0] && to === this.shownRange[1]) return;
    this.shownRange = [from, to];
    this.requestDraw();
  }

  // After the stored choices are back in the fields.
  start() {
    this.rangeTime.channel = Number(byId('rt-antenna').value);
    this.applyColourRange();
    this.requestDraw();
  }

  chooseChannel() {
    this.rangeTime.setChannel(Number(byId('rt-antenna').value));
    this.requestDraw();
  }

  applyColourRange() {
    const low = byId('rt-low').value;
    const high = byId('rt-high').value;
    if (low === '' || high === '') return;
    this.rangeTime.setColourRange(Number(low), Number(high));
    this.requestDraw();
  }

  showColourRange([low, high]) {
    if (low === null) return;
    byId('rt-low').value = low;
    byId('rt-high').value = high;
    byId('rt-low').dispatchEvent(new Event('change'));
    byId('rt-high').dispatchEvent(new Event('change'));
  }

  setConfigParameters(params) {
    this.rangeStep = typeof params.rangeStep === 'number' && params.rangeStep > 0 ? params.rangeStep : null;
    this.setAxis(params.rangeBins || this.xs.length);
  }

  setAxis(bins) {
    this.xs = rangeAxis(bins, this.rangeStep);
    this.unit = this.rangeStep ? 'm' : 'bin';
    byId('zoom-unit').textContent = this.unit === 'm' ? 'm' : 'bins';
    this.chart.setAxis(this.xs, this.unit);
  }

  // A new stream: its numbering starts afresh and its history is its own.
  resetStream() {
    this.stats.reset();
    this.rangeTime.clear();
    this.rangeDoppler.clear();
    this.requestDraw();
    this.showFigures();
  }

  setPaused(paused) {
    this.paused = paused;
    const button = byId('pause');
    button.textContent = paused ? 'Resume' : 'Pause';
    button.setAttribute('aria-pressed', String(paused));
    if (!paused && this.latest) this.requestDraw();
  }

  onFrame(frame) {
    const started = performance.now();
    this.received++;
    this.arrivals.first ??= started;
    this.arrivals.last = started;
    this.stats.add(frame.frameNum);
    if (!this.paused) {
      const channels = CHANNELS.map((c) => (Array.isArray(frame[c.key]) ? frame[c.key] : []));
      this.latest = { frameNum: frame.frameNum, channels, arrived: started };
      const lowBefore = this.rangeTime.low;
      this.rangeTime.add(frame.frameNum, channels);
      if (lowBefore === null) this.showColourRange([this.rangeTime.low, this.rangeTime.high]);
      this.requestDraw();
    }
    this.handleTimes.add(performance.now() - started);
  }

  // A frame's map follows its profiles; it neither counts as a frame nor moves the profiles.
  onRangeDoppler(message) {
    if (this.paused) return;
    this.rangeDoppler.add(message.rangeDoppler, message.frameNum);
    this.requestDraw();
  }

  requestDraw() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  draw() {
    const started = performance.now();
    const frame = this.latest;
    if (frame) {
      const bins = Math.max(...frame.channels.map((values) => values.length));
      if (bins !== this.xs.length) this.setAxis(bins);
      this.chart.show(frame.channels);
      this.showPeaks(frame);
    }
    const [first, last] = this.visibleBins();
    this.rangeTime.draw(first, last, this.xs, this.unit);
    if (this.rangeDoppler.dirty) this.rangeDoppler.draw();
    if (frame) {
      this.drawnFrame = frame.frameNum;
      const done = performance.now();
      this.drawTimes.add(done - started);
      this.drawLags.add(done - frame.arrived);
    }
  }

  visibleBins() {
    if (!this.xs.length) return [0, -1];
    const [from, to] = this.chart.visibleRange();
    return binWindow(this.xs, from ?? this.xs[0], to ?? this.xs[this.xs.length - 1]);
  }

  // The strongest bin of each channel within the range in view, so that zooming past a strong
  // near-range return finds the target behind it.
  peaks() {
    if (!this.latest) return [];
    const [first, last] = this.visibleBins();
    return this.latest.channels.map((values, c) => {
      const peak = strongestPeak(values, first, last);
      return peak && { channel: CHANNELS[c].key, bin: peak.bin, range: this.xs[peak.bin], level: peak.level };
    });
  }

  // One row a channel, made once; each drawing only changes the texts.
  showPeaks() {
    const body = byId('peaks').tBodies[0];
    if (!body.rows.length) {
      for (const channel of CHANNELS) {
        const tr = body.insertRow();
        tr.dataset.channel = channel.key;
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = channel.key;
        th.style.color = channel.color;
        tr.append(th, document.createElement('td'), document.createElement('td'));
      }
    }
    this.peaks().forEach((peak, c) => {
      const [, range, level] = body.rows[c].cells;
      const rangeText = peak ? this.chart.formatRange(peak.range) : '–';
      const levelText = peak ? `${peak.level.toFixed(1)} dB` : '–';
      if (range.textContent !== rangeText) range.textContent = rangeText;
      if (level.textContent !== levelText) level.textContent = levelText;
    });
  }

  showFigures() {
    byId('frame-num').textContent = this.stats.last ?? '–';
    byId('fps').textContent = this.stats.last === null ? '–' : this.stats.fps().toFixed(0);
    byId('missing').textContent = this.stats.missing;
    byId('rt-rows').textContent = this.rangeTime.filled;
    byId('export-frame').disabled = !this.latest;
    byId('export-history').disabled = !this.rangeTime.filled;
    byId('rd-frame').textContent = this.rangeDoppler.frameNum ?? '–';
    byId('rd-hint').hidden = this.rangeDoppler.received > 0;
  }

  exportFrame() {
    if (!this.latest) return;
    download(`range_profile_frame_${this.latest.frameNum}.csv`, framesCsv([this.latest], this.xs, this.unit));
  }

  exportHistory() {
    const frames = this.rangeTime.frames();
    if (!frames.length) return;
    const name = `range_profiles_frames_${frames[0].frameNum}-${frames[frames.length - 1].frameNum}.csv`;
    download(name, framesCsv(frames, this.xs, this.unit));
  }
}
