// Any file uploaded into a folder of the tool's working folder.
import { failureText, showStatus } from './status.js';

const byId = (id) => document.getElementById(id);

export function watchFileForm(api) {
  const state = byId('file-state');
  byId('file-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const input = byId('file-upload');
    const [file] = input.files;
    if (!file) return;
    showStatus(state, 'running', `uploading ${file.name}…`);
    try {
      const answer = await api.upload('save-file', file, { dir: byId('file-dir').value.trim() });
      if (answer.error) showStatus(state, 'failed', answer.error);
      else showStatus(state, 'passed', `saved as ${answer.saved_path}`);
    } catch (failure) {
      showStatus(state, 'failed', failureText(failure));
    }
  });
}
