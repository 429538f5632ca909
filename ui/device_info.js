// What the board reported and what the backend made of the configuration, as the user reads it.

// The figures a radar engineer looks for first, with their units; every other key of the
// analysed configuration follows under them.
const MAIN_PARAMETERS = [
  ['rangeResolutionMeters', 'Range resolution', (v) => `${v.toFixed(3)} m`],
  ['rangeStep', 'Range per bin', (v) => `${v.toFixed(3)} m`],
  ['maxRange', 'Maximum range', (v) => `${v.toFixed(1)} m`],
  ['rangeBins', 'Range bins', String],
  ['maxVelocity', 'Maximum velocity', (v) => `${v.toFixed(2)} m/s`],
  ['framePeriodicity', 'Frame period', (v) => `${v} ms (${(1000 / v).toFixed(1)} frames/s)`],
  ['chirpsPerFrame', 'Chirps per frame', String],
  ['bandwidth', 'Bandwidth', (v) => `${(v / 1e6).toFixed(1)} MHz`],
  ['rxAnt', 'Receive antennas', String],
  ['txAnt', 'Transmit antennas', String],
  ['pktsPerFrame', 'Packets per frame', String],
];

function row(table, label, value, key) {
  const tr = table.insertRow();
  if (key) tr.dataset.key = key;
  const th = document.createElement('th');
  th.scope = 'row';
  th.textContent = label;
  tr.appendChild(th);
  tr.insertCell().textContent = value;
}

function hint(element, text) {
  const p = document.createElement('p');
  p.className = 'hint';
  p.textContent = text;
  element.replaceChildren(p);
}

export function showVersions(element, versions) {
  if (versions === null || versions === undefined) {
    hint(element, 'no version report');
  } else if (typeof versions === 'string') {
    const p = document.createElement('p');
    p.className = 'warning';
    p.textContent = versions;
    element.replaceChildren(p);
  } else if (versions.length === 0) {
    hint(element, 'the board reported no version lines');
  } else {
    const table = document.createElement('table');
    for (const { label, value } of versions) row(table, label, value);
    element.replaceChildren(table);
  }
}

export function showConfigParameters(element, params) {
  if (!params) {
    hint(element, 'none yet');
    return;
  }
  const table = document.createElement('table');
  for (const [key, label, format] of MAIN_PARAMETERS) {
    if (typeof params[key] === 'number') row(table, label, format(params[key]), key);
  }
  const details = document.createElement('details');
  const summary = document.createElement('summary');
  summary.textContent = 'All parameters';
  const all = document.createElement('table');
  for (const [key, value] of Object.entries(params)) row(all, key, String(value), key);
  details.append(summary, all);
  element.replaceChildren(table, details);
}
