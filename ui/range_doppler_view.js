// The range–Doppler view: the newest map as a heat map, velocity across and range upwards, with
// the strongest cell marked and the cell under the cursor read out. The live view draws it with
// the profiles, once per animation frame, so maps that arrive faster than the screen draws
// replace each other and only the newest is drawn.
import { colourTable, niceStep, upwardTitle } from './heat_map.js';
import { cell, fittedColours, readMap, strongestCell } from './range_doppler_map.js';

const MARGIN = { left: 52, right: 8, top: 6, bottom: 34 };

// The outer edges of a row of cells centred on `centres`: half a cell beyond the first and last.
function cellEdges(centres, count) {
  const step = count > 1 ? centres[1] - centres[0] : 1;
  return [centres[0] - step / 2, centres[count - 1] + step / 2];
}

function formatCell(c) {
  const sign = c.velocity > 0 ? '+' : '';
  return `${+c.range.toFixed(2)} m, ${sign}${c.velocity.toFixed(2)} m/s, ${c.level.toFixed(1)} dB`;
}

export class RangeDopplerView {
  constructor(canvas, readout, peak) {
    this.canvas = canvas;
    this.readout = readout;
    this.peakText = peak;
    this.colours = colourTable();
    this.map = null;
    this.frameNum = null;
    this.strongest = null;
    this.received = 0;
    this.drawnFrame = null;
    this.dirty = true; // the canvas no longer shows what it should
    this.cursor = null;
    canvas.addEventListener('mousemove', (event) => {
      this.cursor = [event.offsetX, event.offsetY];
      this.showCursor();
    });
    canvas.addEventListener('mouseleave', () => {
      this.cursor = null;
      this.showCursor();
    });
  }

  add(message, frameNum) {
    const map = readMap(message);
    if (!map) return;
    this.received++;
    this.map = map;
    this.frameNum = frameNum;
    this.dirty = true;
  }

  clear() {
    this.map = null;
    this.strongest = null;
    this.dirty = true;
  }

  plotArea() {
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    return { x: MARGIN.left, y: MARGIN.top, w: width - MARGIN.left - MARGIN.right, h: height - MARGIN.top - MARGIN.bottom };
  }

  draw() {
    this.dirty = false;
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const area = this.plotArea();
    ctx.fillStyle = '#0b0e11';
    ctx.fillRect(area.x, area.y, area.w, area.h);
    const map = this.map;
    if (!map) {
      this.strongest = null;
      this.peakText.textContent = '–';
      return;
    }
    this.paint(ctx, area, map);
    this.drawAxes(ctx, area, map);
    this.strongest = strongestCell(map);
    if (this.strongest) {
      const [x, y] = this.position(area, map, this.strongest);
      ctx.strokeStyle = '#ff5252';
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.arc(x, y, 6, 0, 2 * Math.PI);
      ctx.stroke();
      this.peakText.textContent = formatCell(this.strongest);
    }
    this.showCursor();
    this.drawnFrame = this.frameNum;
  }

  paint(ctx, area, map) {
    const [low, high] = fittedColours(map) ?? [0, 1];
    const scale = 255 / Math.max(1e-9, high - low);
    const image = new ImageData(map.columns, map.rows);
    const pixels = new Uint32Array(image.data.buffer);
    for (let bin = 0; bin < map.rows; bin++) {
      // Range grows upwards.
      const out = (map.rows - 1 - bin) * map.columns;
      for (let d = 0; d < map.columns; d++) {
        const level = map.levels[bin * map.columns + d];
        const index = Number.isFinite(level) ? Math.round((level - low) * scale) : 0;
        pixels[out + d] = this.colours[Math.min(255, Math.max(0, index))];
      }
    }
    if (!this.image || this.image.width !== map.columns || this.image.height !== map.rows) {
      this.image = new OffscreenCanvas(map.columns, map.rows);
    }
    this.image.getContext('2d').putImageData(image, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.image, area.x, area.y, area.w, area.h);
  }

  // The centre of a cell on the canvas.
  position(area, map, c) {
    return [area.x + ((c.d + 0.5) / map.columns) * area.w, area.y + ((map.rows - c.bin - 0.5) / map.rows) * area.h];
  }

  // The cell under a canvas point, or null outside the plot.
  cellAt(x, y) {
    const map = this.map;
    if (!map) return null;
    const area = this.plotArea();
    const d = Math.floor(((x - area.x) / area.w) * map.columns);
    const bin = map.rows - 1 - Math.floor(((y - area.y) / area.h) * map.rows);
    if (d < 0 || d >= map.columns || bin < 0 || bin >= map.rows) return null;
    return cell(map, bin, d);
  }

  showCursor() {
    const c = this.cursor && this.cellAt(...this.cursor);
    const text = c ? formatCell(c) : 'point at the map';
    if (this.readout.textContent !== text) this.readout.textContent = text;
  }

  // Each cell is centred on its range and velocity, so the axes reach half a cell beyond them.
  drawAxes(ctx, area, map) {
    ctx.fillStyle = '#8a98a5';
    ctx.font = '11px system-ui, sans-serif';
    const [vLow, vHigh] = cellEdges(map.velocity, map.columns);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    const vLabel = niceStep(vHigh - vLow, 6);
    for (let v = Math.ceil(vLow / vLabel) * vLabel; v <= vHigh; v += vLabel) {
      const px = area.x + ((v - vLow) / (vHigh - vLow)) * area.w;
      ctx.fillText(String(+v.toFixed(2)), px, area.y + area.h + 4);
    }
    ctx.fillText('velocity (m/s), away from the board positive', area.x + area.w / 2, area.y + area.h + 18);
    const [rLow, rHigh] = cellEdges(map.range, map.rows);
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    const rLabel = niceStep(rHigh - rLow, 5);
    for (let r = Math.ceil(rLow / rLabel) * rLabel; r <= rHigh; r += rLabel) {
      ctx.fillText(String(+r.toFixed(1)), area.x - 6, area.y + area.h - ((r - rLow) / (rHigh - rLow)) * area.h);
    }
    upwardTitle(ctx, 'range (m)', 10, area.y + area.h / 2);
  }
}
