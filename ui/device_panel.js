// Connecting to the board and streaming: port, interface, configuration and data-path choices,
// and the requests that set the board up, drive the backend core, reset the board and close
// the tool.
import { showConfigParameters, showVersions } from './device_info.js';
import { refreshPortLists } from './port_lists.js';
import { failureText, showStatus } from './status.js';

const RESET_DONE = 'Device reset successful';
const byId = (id) => document.getElementById(id);

export class DevicePanel {
  // hooks: onConfigParameters(params) when an analysed configuration arrives, onSetup() when a
  // new stream is set up, onClosed() when the tool has ended.
  constructor(api, gate, settings, hooks) {
    this.api = api;
    this.gate = gate;
    this.settings = settings;
    this.hooks = hooks;
    this.state = byId('device-state');
    this.buttons = {
      setup: byId('setup-device'),
      sendConfig: byId('send-config'),
      startCore: byId('start-core'),
      stopCore: byId('stop-core'),
      reset: byId('reset-device'),
      close: byId('close-tool'),
    };
    gate.add(...Object.values(this.buttons));
    this.watch();
  }

  watch() {
    const { buttons } = this;
    byId('refresh-ports').addEventListener('click', () => refreshPortLists(this.api));
    for (const radio of document.querySelectorAll('input[name="cfg-source"]')) {
      radio.addEventListener('change', () => this.showConfigSource());
    }
    byId('cfg-file-upload').addEventListener('change', (event) => this.uploadConfig(event.target));
    buttons.setup.addEventListener('click', () => this.setUp());
    buttons.sendConfig.addEventListener('click', () => this.sendConfig());
    buttons.startCore.addEventListener('click', () => this.startCore());
    buttons.stopCore.addEventListener('click', () => this.stopCore());
    buttons.reset.addEventListener('click', () => this.reset());
    buttons.close.addEventListener('click', () => this.close());
  }

  // After the stored choices are back in the fields.
  start() {
    this.showConfigSource();
    const params = this.settings.get('lastConfigParameters', null);
    if (params) this.showConfigParameters(params);
    return refreshPortLists(this.api);
  }

  configSource() {
    return document.querySelector('input[name="cfg-source"]:checked')?.value ?? 'profile';
  }

  showConfigSource() {
    const source = this.configSource();
    byId('cfg-profile-box').hidden = source !== 'profile';
    byId('cfg-file-box').hidden = source !== 'file';
    byId('cfg-text-box').hidden = source !== 'text';
  }

  async uploadConfig(input) {
    const [file] = input.files;
    if (!file) return;
    showStatus(this.state, 'running', `uploading ${file.name}…`);
    try {
      const { saved_path: path } = await this.api.upload('cfg-file/save', file);
      const field = byId('cfg-file');
      field.value = path;
      field.dispatchEvent(new Event('change'));
      showStatus(this.state, 'passed', `configuration file saved as ${path}`);
    } catch (failure) {
      showStatus(this.state, 'failed', failureText(failure));
    } finally {
      input.value = '';
    }
  }

  // The core parameters as the backend reads them; a missing choice is said before any request.
  coreParameters({ needInterface }) {
    const comPort = byId('com-port').value.trim();
    const baudRate = Number(byId('baud-rate').value);
    const ethernetPort = byId('ethernet-port').value.trim();
    if (!comPort) throw new Error('Choose the board\'s command port first.');
    if (!Number.isInteger(baudRate) || baudRate <= 0) throw new Error('The baud rate must be a whole number above 0.');
    if (needInterface && !ethernetPort) throw new Error('Choose the Ethernet interface the board streams to first.');
    return {
      comPort,
      baudRate,
      ethernetPort,
      dataLoggingEnabled: byId('data-logging').checked,
      profileConfiguration: byId('cfg-profile').value,
      keepEthernetPacket: byId('keep-packets').checked,
      checkCRC: byId('check-crc').checked,
      verifyCheckSum: byId('verify-checksum').checked,
      dcmpFrame: byId('dcmp-frame').checked,
      rangeDoppler: byId('range-doppler').checked,
      liveView: byId('live-view').checked,
    };
  }

  // The configuration request: the core parameters and the chosen configuration source.
  configRequest(needInterface) {
    const body = { cfg_params: this.coreParameters({ needInterface }) };
    const source = this.configSource();
    if (source === 'file') {
      const path = byId('cfg-file').value.trim();
      if (!path) throw new Error('Upload a configuration file or give its path first.');
      body.cfg_File = path;
    } else if (source === 'text') {
      body.cfg_bypass = byId('cfg-text').value.replace(/\r\n?/g, '\n');
    }
    return body;
  }

  // Runs one request behind the gate; a failure of any kind ends in the status line.
  perform(button, busyText, work) {
    return this.gate.run(button, busyText, async () => {
      showStatus(this.state, 'running', busyText);
      try {
        await work();
      } catch (failure) {
        showStatus(this.state, 'failed', failureText(failure));
      }
    });
  }

  showConfigAnswer(answer, done) {
    showVersions(byId('versions'), answer.versions);
    if (answer.config_parameters) {
      this.showConfigParameters(answer.config_parameters);
      this.settings.set('lastConfigParameters', answer.config_parameters);
    }
    if (answer.error_msg) showStatus(this.state, 'failed', answer.error_msg);
    else showStatus(this.state, 'passed', done);
  }

  showConfigParameters(params) {
    showConfigParameters(byId('config-parameters'), params);
    this.hooks.onConfigParameters(params);
  }

  setUp() {
    return this.perform(this.buttons.setup, 'Setting up…', async () => {
      const body = this.configRequest(true);
      this.hooks.onSetup();
      const answer = await this.api.post('vs-core/setup-device', body);
      this.showConfigAnswer(answer, 'device set up: streaming');
    });
  }

  sendConfig() {
    return this.perform(this.buttons.sendConfig, 'Sending…', async () => {
      const answer = await this.api.post('vs-core/send-config', this.configRequest(false));
      this.showConfigAnswer(answer, 'configuration sent');
    });
  }

  startCore() {
    return this.perform(this.buttons.startCore, 'Starting…', async () => {
      const body = { cfg_params: this.coreParameters({ needInterface: false }) };
      const { response } = await this.api.post('startBackendServerCore', body);
      if (response) showStatus(this.state, 'failed', response);
      else showStatus(this.state, 'passed', `core running on ${body.cfg_params.comPort}`);
    });
  }

  stopCore() {
    return this.perform(this.buttons.stopCore, 'Stopping…', async () => {
      const { response } = await this.api.get('stopBackendServerCore');
      if (response) showStatus(this.state, 'failed', response);
      else showStatus(this.state, 'passed', 'core stopped');
    });
  }

  reset() {
    return this.perform(this.buttons.reset, 'Resetting…', async () => {
      const { response } = await this.api.get('reset');
      showStatus(this.state, response.startsWith(RESET_DONE) ? 'passed' : 'failed', response);
    });
  }

  close() {
    if (!window.confirm('Close the tool? Streaming stops and the backend ends.')) return undefined;
    return this.perform(this.buttons.close, 'Closing…', async () => {
      try {
        const answer = await this.api.get('exit-visualizer');
        showStatus(this.state, 'passed', `closed (${answer.error})`);
      } catch (failure) {
        // The backend normally ends before it can answer: a closed connection is the success.
        if (failure.status !== 0) throw failure;
        showStatus(this.state, 'passed', 'closed');
      }
      this.hooks.onClosed();
    });
  }
}
