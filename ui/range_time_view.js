// The range–time view: the last frames of one channel as rows of colour, newest at the top, so
// that a moving target draws its track. Every frame's four profiles are kept, so that another
// channel or another colour scale shows the same history at once.
import { colourTable, niceStep, upwardTitle } from './heat_map.js';

const MARGIN = { left: 46, right: 8, top: 4, bottom: 22 };
const CHANNEL_COUNT = 4;

export class RangeTimeView {
  constructor(canvas, rows) {
    this.canvas = canvas;
    this.rows = rows;
    this.colours = colourTable();
    this.channel = 0;
    this.low = null;
    this.high = null;
    this.allocate(0);
  }

  allocate(bins) {
    this.bins = bins;
    this.values = new Float32Array(this.rows * CHANNEL_COUNT * bins);
    this.frameNums = new Float64Array(this.rows);
    this.count = 0;
    this.head = 0; // the newest row; older rows follow it, wrapping round
    this.image = new OffscreenCanvas(Math.max(1, bins), this.rows);
    this.imageContext = this.image.getContext('2d');
    this.rowPixels = new ImageData(Math.max(1, bins), 1);
  }

  get filled() {
    return this.count;
  }

  clear() {
    this.allocate(this.bins);
  }

  add(frameNum, channels) {
    const bins = Math.max(...channels.map((values) => values.length));
    if (bins !== this.bins) this.allocate(bins);
    if (!bins) return;
    this.head = (this.head - 1 + this.rows) % this.rows;
    this.count = Math.min(this.count + 1, this.rows);
    this.frameNums[this.head] = frameNum;
    for (let c = 0; c < CHANNEL_COUNT; c++) {
      const values = channels[c] ?? [];
      const offset = (this.head * CHANNEL_COUNT + c) * bins;
      for (let bin = 0; bin < bins; bin++) this.values[offset + bin] = values[bin] ?? NaN;
    }
    if (this.low === null) this.fitColours();
    this.paintRow(this.head);
  }

  paintRow(row) {
    const pixels = new Uint32Array(this.rowPixels.data.buffer);
    const offset = (row * CHANNEL_COUNT + this.channel) * this.bins;
    const scale = 255 / Math.max(1e-9, this.high - this.low);
    for (let bin = 0; bin < this.bins; bin++) {
      const level = this.values[offset + bin];
      const index = Number.isFinite(level) ? Math.round((level - this.low) * scale) : 0;
      pixels[bin] = this.colours[Math.min(255, Math.max(0, index))];
    }
    this.imageContext.putImageData(this.rowPixels, 0, row);
  }

  repaint() {
    for (let k = 0; k < this.count; k++) this.paintRow((this.head + k) % this.rows);
  }

  setChannel(channel) {
    this.channel = channel;
    this.repaint();
  }

  setColourRange(low, high) {
    if (!(Number.isFinite(low) && Number.isFinite(high) && high > low)) return false;
    this.low = low;
    this.high = high;
    this.repaint();
    return true;
  }

  // From the weakest 10 % to the strongest level of the chosen channel's history, in whole dB.
  fitColours() {
    const levels = [];
    for (let k = 0; k < this.count; k++) {
      const offset = (((this.head + k) % this.rows) * CHANNEL_COUNT + this.channel) * this.bins;
      for (let bin = 0; bin < this.bins; bin++) {
        const level = this.values[offset + bin];
        if (Number.isFinite(level)) levels.push(level);
      }
    }
    if (!levels.length) return [this.low, this.high];
    const sorted = Float32Array.from(levels).sort();
    this.low = Math.floor(sorted[Math.floor(sorted.length * 0.1)]);
    this.high = Math.max(this.low + 1, Math.ceil(sorted[sorted.length - 1]));
    this.repaint();
    return [this.low, this.high];
  }

  // The frames held, oldest first, each with its four profiles.
  frames() {
    const frames = [];
    for (let k = this.count - 1; k >= 0; k--) {
      const row = (this.head + k) % this.rows;
      const channels = [];
      for (let c = 0; c < CHANNEL_COUNT; c++) {
        const offset = (row * CHANNEL_COUNT + c) * this.bins;
        channels.push(Array.from(this.values.subarray(offset, offset + this.bins)));
      }
      frames.push({ frameNum: this.frameNums[row], channels });
    }
    return frames;
  }

  // Bins first..last across the width; `xs` labels the range axis. The axes are drawn again
  // only when they change: text is the dearest part of a frame.
  draw(first, last, xs, unit) {
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    const ctx = this.canvas.getContext('2d');
    const axes = `${width}x${height}@${ratio}:${first}-${last}:${xs.length ? xs[xs.length - 1] : 0}:${unit}`;
    if (axes !== this.axes) {
      this.axes = axes;
      this.canvas.width = Math.round(width * ratio);
      this.canvas.height = Math.round(height * ratio);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      this.drawAxes(ctx, this.plotArea(width, height), first, last, xs, unit);
    }
    const area = this.plotArea(width, height);
    ctx.fillStyle = '#0b0e11';
    ctx.fillRect(area.x, area.y, area.w, area.h);
    if (this.bins && this.count && last >= first) this.drawRows(ctx, area, first, last);
  }

  plotArea(width, height) {
    return {
      x: MARGIN.left,
      y: MARGIN.top,
      w: width - MARGIN.left - MARGIN.right,
      h: height - MARGIN.top - MARGIN.bottom,
    };
  }

  drawRows(ctx, area, first, last) {
    ctx.imageSmoothingEnabled = false;
    const rowHeight = area.h / this.rows;
    const span = last - first + 1;
    // Rows head.. run to the end of the ring, then wrap round to 0.
    const firstPart = Math.min(this.count, this.rows - this.head);
    ctx.drawImage(this.image, first, this.head, span, firstPart,
        area.x, area.y, area.w, firstPart * rowHeight);
    const rest = this.count - firstPart;
    if (rest > 0) {
      ctx.drawImage(this.image, first, 0, span, rest,
          area.x, area.y + firstPart * rowHeight, area.w, rest * rowHeight);
    }
  }

  drawAxes(ctx, area, first, last, xs, unit) {
    ctx.fillStyle = '#8a98a5';
    ctx.font = '11px system-ui, sans-serif';
    ctx.textBaseline = 'top';
    ctx.textAlign = 'center';
    if (xs.length && last > first) {
      const low = xs[first];
      const high = xs[last];
      const step = niceStep(high - low, 5);
      for (let v = Math.ceil(low / step) * step; v <= high; v += step) {
        const px = area.x + ((v - low) / (high - low)) * area.w;
        ctx.fillText(unit === 'm' ? `${+v.toFixed(3)} m` : String(Math.round(v)), px, area.y + area.h + 5);
      }
    }
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    const step = niceStep(this.rows, 4);
    for (let ago = 0; ago <= this.rows; ago += step) {
      ctx.fillText(String(ago), area.x - 6, area.y + (ago / this.rows) * area.h);
    }
    upwardTitle(ctx, 'frames ago', 10, area.y + area.h / 2);
  }
}
