'use strict';

// A line plot of equally spaced samples on a canvas, one line per series, drawn at most once per
// animation frame however fast frames arrive.
class RangePlot {
  constructor(canvas, series) {
    this.canvas = canvas;
    this.series = series; // [{ key, color }]
    this.frame = null;
    this.drawPending = false;
    new ResizeObserver(() => this.requestDraw()).observe(canvas);
  }

  show(frame) {
    this.frame = frame;
    this.requestDraw();
  }

  requestDraw() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      this.draw();
    });
  }

  lines() {
    return this.series.map((s) => {
      const values = this.frame && Array.isArray(this.frame[s.key]) ? this.frame[s.key] : [];
      return { color: s.color, values: values.map(Number) };
    });
  }

  draw() {
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);

    const lines = this.lines();
    const bins = Math.max(2, ...lines.map((l) => l.values.length));
    const yTicks = niceTicks(...valueRange(lines), 6);
    const xTicks = niceTicks(0, bins - 1, 8).filter((t) => Number.isInteger(t) && t <= bins - 1);
    const area = { left: 52, top: 10, right: width - 12, bottom: height - 34 };
    const x = (bin) => area.left + ((area.right - area.left) * bin) / (bins - 1);
    const y = (db) => area.bottom - ((area.bottom - area.top) * (db - yTicks[0])) /
        (yTicks[yTicks.length - 1] - yTicks[0]);

    drawGrid(ctx, area, xTicks.map((t) => [x(t), t]), yTicks.map((t) => [y(t), t]));
    if (!this.frame) {
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('waiting for range profiles', (area.left + area.right) / 2,
          (area.top + area.bottom) / 2);
    }
    for (const line of lines) {
      ctx.strokeStyle = line.color;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      line.values.forEach((v, bin) => {
        if (bin === 0) ctx.moveTo(x(bin), y(v));
        else ctx.lineTo(x(bin), y(v));
      });
      ctx.stroke();
    }
  }
}

function valueRange(lines) {
  let low = Infinity;
  let high = -Infinity;
  for (const line of lines) {
    for (const v of line.values) {
      if (!Number.isFinite(v)) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
  }
  if (low > high) return [0, 100];
  if (low === high) return [low - 1, high + 1];
  return [low, high];
}

// Round tick values (steps of 1, 2 or 5 times a power of ten) covering low..high.
function niceTicks(low, high, count) {
  const rough = (high - low) / count;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
  const ticks = [];
  for (let t = Math.floor(low / step) * step; t <= high + step * 0.999; t += step) {
    ticks.push(Number(t.toPrecision(12)));
    if (t >= high) break;
  }
  return ticks;
}

function drawGrid(ctx, area, xTicks, yTicks) {
  ctx.strokeStyle = '#2c353e';
  ctx.fillStyle = '#8a98a5';
  ctx.lineWidth = 1;
  ctx.font = '11px system-ui, sans-serif';
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  for (const [py, label] of yTicks) {
    ctx.beginPath();
    ctx.moveTo(area.left, py);
    ctx.lineTo(area.right, py);
    ctx.stroke();
    ctx.fillText(String(label), area.left - 6, py);
  }
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  for (const [px, label] of xTicks) {
    ctx.beginPath();
    ctx.moveTo(px, area.top);
    ctx.lineTo(px, area.bottom);
    ctx.stroke();
    ctx.fillText(String(label), px, area.bottom + 4);
  }
  ctx.fillText('range bin', (area.left + area.right) / 2, area.bottom + 18);
  ctx.save();
  ctx.translate(12, (area.top + area.bottom) / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.fillText('dB', 0, -6);
  ctx.restore();
}
