import { Api } from './api.js';
import { ConsolePanel } from './console_panel.js';
import { DevicePanel } from './device_panel.js';
import { watchFileForm } from './files_panel.js';
import { FlashPanel } from './flash_panel.js';
import { LiveView } from './live_view.js';
import { OperationGate } from './operation_gate.js';
import { PushChannel } from './push_channel.js';
import { Settings } from './settings.js';
import { showStatus } from './status.js';
import { watchTabs } from './tabs.js';

// The backend writes its REST port here when it starts.
const config = { server_port:6969 };

const RETRY_DELAY_MS = 2000;
const byId = (id) => document.getElementById(id);

// Served by the backend, the page asks its own origin; opened any other way, the port written
// into this script says where the backend is.
function apiBases() {
  const bases = [];
  if (location.protocol === 'http:' || location.protocol === 'https:') bases.push(location.origin);
  const written = `http://127.0.0.1:${config.server_port}`;
  if (!bases.includes(written)) bases.push(written);
  return bases;
}

function showError(text) {
  byId('error').textContent = text;
  byId('error').hidden = !text;
}

// The page may open before the backend answers; it keeps asking until it does.
async function learnVersion(api) {
  for (;;) {
    try {
      return await api.version();
    } catch (failure) {
      showStatus(byId('version'), 'failed', 'unreachable');
      showError(`The backend does not answer: ${failure.message}`);
      await new Promise((resume) => setTimeout(resume, RETRY_DELAY_MS));
    }
  }
}

function routeMessage(message, consolePanel, liveView) {
  if (Array.isArray(message)) {
    for (const item of message) routeMessage(item, consolePanel, liveView);
  } else if (message && typeof message.config_output === 'string') {
    consolePanel.append(message.config_output);
  } else if (message && 'rangeDoppler' in message) {
    liveView.onRangeDoppler(message);
  } else if (message && 'frameNum' in message) {
    liveView.onFrame(message);
  } else {
    consolePanel.append(`${JSON.stringify(message)}\n`);
  }
}

async function start() {
  const api = new Api(apiBases());
  const gate = new OperationGate();
  const settings = new Settings(api, (state, text) => showStatus(byId('settings-state'), state, text));
  const liveView = new LiveView(settings);
  const consolePanel = new ConsolePanel(api, gate, settings);
  let push = null;
  const devicePanel = new DevicePanel(api, gate, settings, {
    onConfigParameters: (params) => liveView.setConfigParameters(params),
    onSetup: () => liveView.resetStream(),
    onClosed: () => {
      push?.closeForGood();
      byId('closed-notice').hidden = false;
    },
  });
  new FlashPanel(api, gate);
  watchFileForm(api);
  const chooseTab = watchTabs(document.querySelector('[role="tablist"]'), (id) => settings.set('tab', id));
  // Read by the browser checks and the drawing benchmark.
  window.visualizerPage = { liveView, settings };

  const version = await learnVersion(api);
  showError(version.error ? `Push channel: ${version.error}` : '');
  showStatus(byId('version'), 'known', `v${version.version}`);
  push = new PushChannel(`ws://${version.ws_host}:${version.ws_port}`, {
    onMessage: (message) => routeMessage(message, consolePanel, liveView),
    onState: (state) => showStatus(byId('push-state'), state, state),
    onUnreadable: (reason) => consolePanel.append(`[unreadable push message: ${reason}]\n`),
  });
  push.open();

  try {
    await settings.load();
  } catch (failure) {
    showStatus(byId('settings-state'), 'failed', `settings not loaded: ${failure.message}`);
  }
  settings.bindFields(document);
  chooseTab(settings.get('tab', 'tab-console'));
  consolePanel.start();
  liveView.start();
  await devicePanel.start();
}

start();
