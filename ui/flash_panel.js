// Flashing firmware: images and flash configurations uploaded into the tool's folder, the
// profile's default application image, a flash configuration written for an image, and the
// flash job itself with its progress.
import { failureText, showStatus } from './status.js';

const FLASH_POLL_MS = 250;
const byId = (id) => document.getElementById(id);

// A value for the flash configuration's option syntax: single quotes keep blanks and "#"
// literal, and a quote inside is closed, escaped and reopened.
function quoted(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

function setField(field, value) {
  field.value = value;
  field.dispatchEvent(new Event('change'));
}

export class FlashPanel {
  constructor(api, gate) {
    this.api = api;
    this.gate = gate;
    this.form = byId('flash-form');
    this.startButton = byId('flash-start');
    this.progress = byId('flash-progress');
    this.state = byId('flash-state');
    gate.add(this.startButton);
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      const fields = new FormData(this.form);
      this.flash(fields.get('comPort').trim(), fields.get('imageFileFullPath').trim());
    });
    byId('flash-image-upload').addEventListener('change', (event) =>
      this.upload(event.target, 'image-file/save', byId('flash-image'), 'image'));
    byId('flash-config-upload').addEventListener('change', (event) =>
      this.upload(event.target, 'cfg-file/save', byId('flash-config'), 'flash configuration'));
    byId('flash-default-image').addEventListener('click', () => this.findDefaultImage());
    byId('flash-write-config').addEventListener('click', () => this.writeConfig());
  }

  async upload(input, resource, target, what) {
    const [file] = input.files;
    if (!file) return;
    showStatus(this.state, 'running', `uploading ${file.name}…`);
    try {
      const { saved_path: path } = await this.api.upload(resource, file);
      setField(target, path);
      showStatus(this.state, 'passed', `${what} saved as ${path}`);
    } catch (failure) {
      showStatus(this.state, 'failed', failureText(failure));
    } finally {
      input.value = '';
    }
  }

  async findDefaultImage() {
    const device = byId('flash-device').value;
    const profile = byId('flash-profile').value.trim() || 'qdx';
    try {
      const { default_appimage: path } = await this.api.post('default-appimage', {
        device_selected: device,
        profile,
      });
      if (path) {
        setField(byId('flash-image'), path);
        showStatus(this.state, 'passed', `default image: ${path}`);
      } else {
        showStatus(this.state, 'failed', `no default application image for ${device}, profile ${profile}`);
      }
    } catch (failure) {
      showStatus(this.state, 'failed', failureText(failure));
    }
  }

  // One line that flashes the chosen image, saved beside the uploads so that the job can run it.
  async writeConfig() {
    const image = byId('flash-image').value.trim();
    const offset = byId('flash-offset').value.trim();
    const operation = byId('flash-operation').value;
    if (!image || !offset) {
      showStatus(this.state, 'failed', 'Choose an image and a flash offset first.');
      return;
    }
    const name = `${image.split('/').pop().replace(/[^\w.-]/g, '_')}.cfg`;
    const text = `--operation=${operation} --file=${quoted(image)} --flash-offset=${offset}\n`;
    const file = new File([text], name, { type: 'text/plain' });
    try {
      const { saved_path: path } = await this.api.upload('cfg-file/save', file);
      setField(byId('flash-config'), path);
      showStatus(this.state, 'passed', `flash configuration written to ${path}`);
    } catch (failure) {
      showStatus(this.state, 'failed', failureText(failure));
    }
  }

  async showProgress() {
    const { progress_status: progress } = await this.api.get('flashStatus');
    this.progress.value = progress;
    return progress;
  }

  // The flash call answers only when the job is over, so the progress is polled meanwhile.
  flash(comPort, imageFileFullPath) {
    return this.gate.run(this.startButton, 'Flashing…', async () => {
      this.progress.value = 0;
      showStatus(this.state, 'running', 'flashing… 0 %');
      const poll = setInterval(async () => {
        try {
          const progress = await this.showProgress();
          if (this.state.dataset.state === 'running') showStatus(this.state, 'running', `flashing… ${progress} %`);
        } catch {
          // A missed poll is made good by the next one.
        }
      }, FLASH_POLL_MS);
      try {
        const result = await this.api.post('flash', { comPort, imageFileFullPath });
        clearInterval(poll);
        const progress = await this.showProgress();
        if (result.flash_pass) showStatus(this.state, 'passed', `done, ${progress} %`);
        else showStatus(this.state, 'failed', `failed: ${result.error_msg}`);
      } catch (failure) {
        clearInterval(poll);
        showStatus(this.state, 'failed', `failed: ${failureText(failure)}`);
      }
    });
  }
}
