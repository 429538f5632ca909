// The console: the configuration echo from the push channel, the commands typed here and the
// board's replies, with the command line's history kept among the settings.
import { failureText, showStatus } from './status.js';

const CONSOLE_LIMIT_CHARS = 200000;
const HISTORY_LIMIT = 50;
const byId = (id) => document.getElementById(id);

export class ConsolePanel {
  constructor(api, gate, settings) {
    this.api = api;
    this.gate = gate;
    this.settings = settings;
    this.pane = byId('console');
    this.input = byId('command');
    this.sendButton = byId('send-command');
    this.state = byId('command-state');
    this.history = [];
    this.browsing = null; // position in the history while arrows walk it
    gate.add(this.sendButton);
    byId('command-form').addEventListener('submit', (event) => {
      event.preventDefault();
      this.send();
    });
    byId('clear-console').addEventListener('click', () => {
      this.pane.textContent = '';
    });
    this.input.addEventListener('keydown', (event) => this.walkHistory(event));
  }

  start() {
    const stored = this.settings.get('commandHistory', []);
    this.history = Array.isArray(stored) ? stored.filter((c) => typeof c === 'string') : [];
  }

  append(text) {
    const pane = this.pane;
    const following = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
    pane.textContent = (pane.textContent + text).slice(-CONSOLE_LIMIT_CHARS);
    if (following) pane.scrollTop = pane.scrollHeight;
  }

  walkHistory(event) {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    if (!this.history.length) return;
    event.preventDefault();
    const last = this.history.length;
    let at = this.browsing ?? last;
    at = event.key === 'ArrowUp' ? Math.max(0, at - 1) : Math.min(last, at + 1);
    this.browsing = at;
    this.input.value = at === last ? '' : this.history[at];
  }

  remember(command) {
    this.history = this.history.filter((c) => c !== command);
    this.history.push(command);
    this.history = this.history.slice(-HISTORY_LIMIT);
    this.browsing = null;
    this.settings.set('commandHistory', this.history);
  }

  send() {
    const command = this.input.value.trim();
    if (!command) return undefined;
    if (this.gate.busy) {
      showStatus(this.state, 'failed', 'another request is still running: send again when it is over');
      return undefined;
    }
    return this.gate.run(this.sendButton, 'Sending…', async () => {
      this.remember(command);
      this.input.value = '';
      this.append(`> ${command}\n`);
      showStatus(this.state, 'running', `sending ${command}`);
      try {
        const { response } = await this.api.post('send-to-device', {
          cmd_to_device: `${command}\n`,
          synchonized_send: byId('synchronised').checked,
        });
        if (response === '') {
          this.append('(no reply)\n');
          showStatus(this.state, 'failed', `no reply from the board to ${command}`);
        } else {
          this.append(response.endsWith('\n') ? response : `${response}\n`);
          const failed = response === 'Error' || !response.includes('Done');
          showStatus(this.state, failed ? 'failed' : 'passed', failed ? response : `${command}: done`);
        }
      } catch (failure) {
        this.append(`(${failureText(failure)})\n`);
        showStatus(this.state, 'failed', failureText(failure));
      }
      this.input.focus();
    });
  }
}
