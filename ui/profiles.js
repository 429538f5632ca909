// Range profiles as numbers: the range axis, the strongest peak and the CSV text of frames.

export const CHANNELS = [
  { key: 'RX1', color: '#4fc3f7' },
  { key: 'RX2', color: '#ffb74d' },
  { key: 'RX3', color: '#81c784' },
  { key: 'RX4', color: '#e57373' },
];

// Range of every bin in metres when the analysed configuration gave the range per bin,
// otherwise the bin numbers themselves.
export function rangeAxis(bins, rangeStep) {
  const xs = new Array(bins);
  for (let bin = 0; bin < bins; bin++) xs[bin] = rangeStep ? bin * rangeStep : bin;
  return xs;
}

// The bins of `xs` that lie within from..to, as a first and a last index.
export function binWindow(xs, from, to) {
  let first = 0;
  while (first < xs.length - 1 && xs[first] < from) first++;
  let last = xs.length - 1;
  while (last > first && xs[last] > to) last--;
  return [first, last];
}

// The strongest bin of one profile among bins first..last.
export function strongestPeak(values, first, last) {
  let best = -1;
  for (let bin = first; bin <= last && bin < values.length; bin++) {
    if (!Number.isFinite(values[bin])) continue;
    if (best < 0 || values[bin] > values[best]) best = bin;
  }
  return best < 0 ? null : { bin: best, level: values[best] };
}

function cell(value) {
  return Number.isFinite(value) ? String(value) : '';
}

// One row per frame and range bin: frame, range (or bin), then each channel's level in dB.
export function framesCsv(frames, xs, unit) {
  const lines = [`frame,${unit === 'm' ? 'range_m' : 'range_bin'},${CHANNELS.map((c) => `${c.key}_dB`).join(',')}`];
  for (const frame of frames) {
    for (let bin = 0; bin < xs.length; bin++) {
      const levels = frame.channels.map((values) => cell(values[bin]));
      lines.push(`${frame.frameNum},${xs[bin]},${levels.join(',')}`);
    }
  }
  return `${lines.join('\n')}\n`;
}
