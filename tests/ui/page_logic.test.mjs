// The page's arithmetic without a browser: counting frames, finding peaks within a zoom, the
// range axis and the CSV of what is on screen. Run by node's own test runner.
import assert from 'node:assert/strict';
import test from 'node:test';
import { FrameStats } from '../../ui/frame_stats.js';
import { binWindow, framesCsv, rangeAxis, strongestPeak } from '../../ui/profiles.js';
import { fittedColours, readMap, strongestCell } from '../../ui/range_doppler_map.js';

test('missing frames are the gaps in the numbering; a new sequence is no gap', () => {
  let now = 0;
  const stats = new FrameStats(() => now);
  const cases = [
    { frames: [1, 2, 3], missing: 0 },
    { frames: [1, 2, 5, 6, 9], missing: 4 },
    { frames: [7, 8, 1, 2], missing: 0 }, // the board was set up again
    { frames: [3, 3, 4], missing: 0 },
  ];
  for (const { frames, missing } of cases) {
    stats.reset();
    for (const frame of frames) stats.add(frame);
    assert.equal(stats.missing, missing, `frames ${frames}`);
  }
  stats.reset();
  for (let i = 0; i < 30; i++) {
    now = i * 50; // 20 frames a second
    stats.add(i);
  }
  assert.equal(stats.fps(), 20);
  now += 2000;
  assert.equal(stats.fps(), 0, 'a stream that stopped shows no frames a second');
});

test('the strongest peak is sought only within the range in view', () => {
  const xs = rangeAxis(8, 2); // 0, 2, ... 14 m
  const levels = [90, 10, 20, 70, NaN, 30, 40, 10];
  assert.deepEqual(binWindow(xs, -Infinity, Infinity), [0, 7]);
  assert.deepEqual(strongestPeak(levels, 0, 7), { bin: 0, level: 90 });
  const [first, last] = binWindow(xs, 3, 11); // bins 2..5
  assert.deepEqual([first, last], [2, 5]);
  assert.deepEqual(strongestPeak(levels, first, last), { bin: 3, level: 70 });
  assert.equal(strongestPeak([NaN, NaN], 0, 1), null);
});

test('without a range per bin the axis counts bins', () => {
  assert.deepEqual(rangeAxis(4, null), [0, 1, 2, 3]);
  assert.deepEqual(rangeAxis(3, 0.5), [0, 0.5, 1]);
});

test('CSV has one row per frame and bin, each channel a column, gaps left empty', () => {
  const frames = [
    { frameNum: 7, channels: [[1, 2], [3, 4], [5, 6], [7, NaN]] },
    { frameNum: 8, channels: [[9, 8], [7, 6], [5, 4], [3, 2]] },
  ];
  assert.equal(framesCsv(frames, [0, 1.5], 'm'),
    'frame,range_m,RX1_dB,RX2_dB,RX3_dB,RX4_dB\n' +
    '7,0,1,3,5,7\n7,1.5,2,4,6,\n8,0,9,7,5,3\n8,1.5,8,6,4,2\n');
  assert.ok(framesCsv(frames, [0, 1], 'bin').startsWith('frame,range_bin,'));
});

test('a range–Doppler map: its strongest cell, its colour scale, and messages that hold none', () => {
  const map = readMap({
    range: [0, 2, 4],
    velocity: [-1, 0, 1, 2],
    dB: [[10, 11, 10, 12], [10, 10, 60.5, 10], [11, 'x', 10, 40]],
  });
  assert.deepEqual(strongestCell(map), { bin: 1, d: 2, range: 2, velocity: 1, level: 60.5 });
  assert.deepEqual(fittedColours(map), [10, 61], 'from the median level to the strongest');
  assert.ok(Number.isNaN(map.levels[9]), 'a cell that is no number is left out');
  for (const broken of [null, {}, { range: [0], velocity: [0], dB: [] }, { range: [0, 1], velocity: [0], dB: [[1]] }])
    assert.equal(readMap(broken), null, JSON.stringify(broken));
});
