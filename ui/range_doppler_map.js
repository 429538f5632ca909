// The arithmetic of a pushed range–Doppler map ({range: [m], velocity: [m/s], dB: [[row of
// range bin 0], ...]}): its cells, its strongest cell and a colour scale that fits it.

// The map as flat numbers, or null when the message holds no usable map.
export function readMap(message) {
  const { range, velocity, dB } = message ?? {};
  if (!Array.isArray(range) || !Array.isArray(velocity) || !Array.isArray(dB)) return null;
  const rows = dB.length;
  const columns = velocity.length;
  if (!rows || !columns || range.length !== rows) return null;
  const levels = new Float32Array(rows * columns);
  for (let bin = 0; bin < rows; bin++) {
    const row = Array.isArray(dB[bin]) ? dB[bin] : [];
    for (let d = 0; d < columns; d++) {
      const level = row[d];
      levels[bin * columns + d] = typeof level === 'number' ? level : NaN;
    }
  }
  return { range, velocity, rows, columns, levels };
}

export function cell(map, bin, d) {
  return { bin, d, range: map.range[bin], velocity: map.velocity[d], level: map.levels[bin * map.columns + d] };
}

export function strongestCell(map) {
  let best = -1;
  for (let i = 0; i < map.levels.length; i++) {
    if (Number.isFinite(map.levels[i]) && (best < 0 || map.levels[i] > map.levels[best])) best = i;
  }
  return best < 0 ? null : cell(map, Math.floor(best / map.columns), best % map.columns);
}

// From the noise floor (the median level) to the strongest cell, in whole dB: the floor
// stays dark and every target stands out, whatever the scene's levels.
export function fittedColours(map) {
  const sample = [];
  const stride = Math.max(1, Math.floor(map.levels.length / 2048));
  for (let i = 0; i < map.levels.length; i += stride) if (Number.isFinite(map.levels[i])) sample.push(map.levels[i]);
  if (!sample.length) return null;
  sample.sort((a, b) => a - b);
  const low = Math.floor(sample[Math.floor(sample.length / 2)]);
  let high = low + 1;
  for (const level of map.levels) if (level > high) high = level;
  return [low, Math.ceil(high)];
}
