'use strict';

// The backend writes its REST port here when it starts.
const config = { server_port:6969 };

const RECONNECT_DELAY_MS = 2000;
const FLASH_POLL_MS = 250;
const CONSOLE_LIMIT_CHARS = 200000;
const CHANNELS = [
  { key: 'RX1', color: '#4fc3f7' },
  { key: 'RX2', color: '#ffb74d' },
  { key: 'RX3', color: '#81c784' },
  { key: 'RX4', color: '#e57373' },
];

const view = {
  version: document.getElementById('version'),
  pushState: document.getElementById('push-state'),
  error: document.getElementById('error'),
  frameNum: document.getElementById('frame-num'),
  console: document.getElementById('console'),
  legend: document.getElementById('legend'),
  plot: new RangePlot(document.getElementById('range-plot'), CHANNELS),
  flashForm: document.getElementById('flash-form'),
  flashStart: document.getElementById('flash-start'),
  flashProgress: document.getElementById('flash-progress'),
  flashState: document.getElementById('flash-state'),
};

// Where the backend answered the version call; every later call goes there.
let apiBase = null;

// Served by the backend, the page asks its own origin; opened any other way, the port written
// into this script says where the backend is.
function apiBases() {
  const bases = [];
  if (location.protocol === 'http:' || location.protocol === 'https:') bases.push(location.origin);
  const written = `http://127.0.0.1:${config.server_port}`;
  if (!bases.includes(written)) bases.push(written);
  return bases;
}

async function fetchVersion() {
  let lastFailure = null;
  for (const base of apiBases()) {
    try {
      const answer = await fetch(`${base}/visualizer/api/version`, { cache: 'no-store' });
      if (!answer.ok) throw new Error(`${base} answered ${answer.status}`);
      const version = await answer.json();
      apiBase = base;
      return version;
    } catch (failure) {
      lastFailure = failure;
    }
  }
  throw lastFailure;
}

function showError(text) {
  view.error.textContent = text;
  view.error.hidden = !text;
}

function setPushState(state) {
  view.pushState.textContent = state;
  view.pushState.dataset.state = state;
}

function appendConsole(text) {
  const pane = view.console;
  const following = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
  pane.textContent = (pane.textContent + text).slice(-CONSOLE_LIMIT_CHARS);
  if (following) pane.scrollTop = pane.scrollHeight;
}

function showRangeProfile(frame) {
  view.frameNum.textContent = `frame ${frame.frameNum}`;
  view.plot.show(frame);
}

function handleMessage(message) {
  if (Array.isArray(message)) {
    message.forEach(handleMessage);
  } else if (message && typeof message.config_output === 'string') {
    appendConsole(message.config_output);
  } else if (message && 'frameNum' in message) {
    showRangeProfile(message);
  } else {
    appendConsole(`${JSON.stringify(message)}\n`);
  }
}

function openPushChannel(host, port) {
  setPushState('connecting');
  const socket = new WebSocket(`ws://${host}:${port}`);
  socket.addEventListener('open', () => setPushState('open'));
  socket.addEventListener('message', (event) => {
    try {
      handleMessage(JSON.parse(event.data));
    } catch (failure) {
      appendConsole(`[unreadable push message: ${failure.message}]\n`);
    }
  });
  socket.addEventListener('close', () => {
    setPushState('closed');
    setTimeout(() => openPushChannel(host, port), RECONNECT_DELAY_MS);
  });
}

function showLegend() {
  for (const channel of CHANNELS) {
    const item = document.createElement('li');
    item.textContent = channel.key;
    item.style.setProperty('--series', channel.color);
    view.legend.appendChild(item);
  }
}

async function callApi(resource, body) {
  const request = body === undefined
    ? { cache: 'no-store' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  const answer = await fetch(`${apiBase}/visualizer/api/${resource}`, request);
  if (!answer.ok) throw new Error(`${resource} answered ${answer.status}`);
  return answer.json();
}

function setFlashState(state, text) {
  view.flashState.dataset.state = state;
  view.flashState.textContent = text;
}

async function showFlashProgress() {
  const { progress_status: progress } = await callApi('flashStatus');
  view.flashProgress.value = progress;
  return progress;
}

// The flash call answers only when the job is over, so the progress is polled meanwhile.
async function flash(comPort, imageFileFullPath) {
  view.flashStart.disabled = true;
  view.flashProgress.value = 0;
  setFlashState('running', 'flashing… 0 %');
  const poll = setInterval(async () => {
    try {
      const progress = await showFlashProgress();
      if (view.flashState.dataset.state === 'running') setFlashState('running', `flashing… ${progress} %`);
    } catch {
      // A missed poll is made good by the next one.
    }
  }, FLASH_POLL_MS);
  try {
    const result = await callApi('flash', { comPort, imageFileFullPath });
    clearInterval(poll);
    const progress = await showFlashProgress();
    if (result.flash_pass) setFlashState('passed', `done, ${progress} %`);
    else setFlashState('failed', `failed: ${result.error_msg}`);
  } catch (failure) {
    clearInterval(poll);
    setFlashState('failed', `failed: ${failure.message}`);
  } finally {
    view.flashStart.disabled = false;
  }
}

function watchFlashForm() {
  view.flashForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const fields = new FormData(view.flashForm);
    flash(fields.get('comPort').trim(), fields.get('imageFileFullPath').trim());
  });
}

// The page may open before the backend answers; it keeps asking until it does.
async function learnVersion() {
  for (;;) {
    try {
      return await fetchVersion();
    } catch (failure) {
      view.version.textContent = 'unreachable';
      view.version.dataset.state = 'failed';
      showError(`The backend does not answer: ${failure.message}`);
      await new Promise((resume) => setTimeout(resume, RECONNECT_DELAY_MS));
    }
  }
}

async function start() {
  showLegend();
  view.plot.requestDraw();
  watchFlashForm();
  const version = await learnVersion();
  showError(version.error ? `Push channel: ${version.error}` : '');
  view.version.textContent = `v${version.version}`;
  view.version.dataset.state = 'known';
  view.flashStart.disabled = false;
  openPushChannel(version.ws_host, version.ws_port);
}

start();
