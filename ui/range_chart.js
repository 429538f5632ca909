// The four receive channels' range profiles in uPlot: drag to zoom in range, double-click for
// the whole range, the legend reads range and level under the cursor.
import uPlot from './vendor/uPlot.esm.js';

const PLOT_HEIGHT = 300;
const AXIS = { stroke: '#8a98a5', grid: { stroke: '#2c353e', width: 1 }, ticks: { stroke: '#2c353e' } };
// The level axis moves in steps of this many dB, so that it does not shake with the noise.
const LEVEL_STEP_DB = 10;

export class RangeChart {
  constructor(container, channels, onRangeChange) {
    this.container = container;
    this.xs = [];
    this.unit = 'm';
    this.levels = null;
    const empty = [[], ...channels.map(() => [])];
    this.plot = new uPlot(this.options(channels, onRangeChange), empty, container);
    new ResizeObserver(() => this.fit()).observe(container);
  }

  options(channels, onRangeChange) {
    return {
      width: Math.max(200, this.container.clientWidth),
      height: PLOT_HEIGHT,
      scales: {
        x: { time: false, auto: false },
        y: { range: (u, low, high) => this.levelRange(low, high) },
      },
      axes: [
        {
          ...AXIS,
          label: 'range',
          labelSize: 20,
          values: (u, splits) => splits.map((v) => (this.unit === 'm' ? `${+v.toFixed(3)} m` : String(v))),
        },
        { ...AXIS, label: 'level (dB)', labelSize: 20 },
      ],
      series: [
        { label: 'range', value: (u, v) => (v == null ? '–' : this.formatRange(v)) },
        ...channels.map((c) => ({
          label: c.key,
          stroke: c.color,
          width: 1.25,
          points: { show: false },
          value: (u, v) => (v == null ? '–' : `${v.toFixed(1)} dB`),
        })),
      ],
      cursor: { drag: { x: true, y: false } },
      hooks: {
        setScale: [(u, key) => {
          if (key === 'x') onRangeChange(u.scales.x.min, u.scales.x.max);
        }],
      },
    };
  }

  fit() {
    const width = Math.max(200, this.container.clientWidth);
    if (width !== this.plot.width) this.plot.setSize({ width, height: PLOT_HEIGHT });
  }

  formatRange(v) {
    return this.unit === 'm' ? `${v.toFixed(2)} m` : `bin ${v}`;
  }

  // Holds the level axis still while the data stays within it, and widens or narrows it in
  // whole steps when the data leaves it or shrinks well inside it.
  levelRange(low, high) {
    if (low == null || high == null) return this.levels ?? [0, 100];
    const wanted = [
      Math.floor(low / LEVEL_STEP_DB) * LEVEL_STEP_DB,
      Math.ceil(high / LEVEL_STEP_DB) * LEVEL_STEP_DB + LEVEL_STEP_DB,
    ];
    const kept = this.levels;
    const fits = kept && kept[0] <= wanted[0] && kept[1] >= wanted[1] &&
      kept[1] - kept[0] <= wanted[1] - wanted[0] + 2 * LEVEL_STEP_DB;
    if (!fits) this.levels = wanted;
    return this.levels;
  }

  // A new range axis (other bins or another range per bin) shows its whole range.
  setAxis(xs, unit) {
    this.xs = xs;
    this.unit = unit;
    this.plot.batch(() => {
      this.plot.setData([xs, ...this.plot.data.slice(1).map(() => [])]);
      this.resetZoom();
    });
  }

  show(channels) {
    this.plot.batch(() => this.plot.setData([this.xs, ...channels]));
  }

  zoomTo(from, to) {
    this.plot.setScale('x', { min: Math.min(from, to), max: Math.max(from, to) });
  }

  resetZoom() {
    if (this.xs.length) this.plot.setScale('x', { min: this.xs[0], max: this.xs[this.xs.length - 1] });
  }

  visibleRange() {
    return [this.plot.scales.x.min, this.plot.scales.x.max];
  }

  data() {
    return this.plot.data;
  }
}
