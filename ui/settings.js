// The user's choices, kept by the backend (the configuration resource) and given back when the
// page loads. Form fields marked data-setting="key" are restored and saved by themselves; other
// choices go through get and set.
const SAVE_DELAY_MS = 300;

function fieldValue(field) {
  if (field.type === 'checkbox') return field.checked;
  return field.value;
}

function restoreField(field, value) {
  if (field.type === 'checkbox') field.checked = Boolean(value);
  else if (field.type === 'radio') field.checked = field.value === value;
  else field.value = String(value);
}

export class Settings {
  constructor(api, onState) {
    this.api = api;
    this.onState = onState;
    this.values = {};
    this.timer = null;
    // A page left before its last change was saved sends it on the way out.
    window.addEventListener('pagehide', () => {
      if (this.timer !== null) this.save({ keepalive: true });
    });
  }

  async load() {
    const stored = await this.api.get('configuration');
    this.values = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
    this.onState('saved', 'settings loaded');
  }

  get(key, fallback) {
    return key in this.values ? this.values[key] : fallback;
  }

  set(key, value) {
    this.values[key] = value;
    clearTimeout(this.timer);
    this.onState('pending', 'settings changed');
    this.timer = setTimeout(() => this.save(), SAVE_DELAY_MS);
  }

  async save(extra = {}) {
    clearTimeout(this.timer);
    this.timer = null;
    try {
      await this.api.post('configuration', this.values, extra);
      this.onState('saved', 'settings saved');
    } catch (failure) {
      this.onState('failed', `settings not saved: ${failure.message}`);
    }
  }

  // Every field under `root` with data-setting: its stored value put back, and each change
  // stored.
  bindFields(root) {
    for (const field of root.querySelectorAll('[data-setting]')) {
      const key = field.dataset.setting;
      if (key in this.values) restoreField(field, this.values[key]);
      const store = () => {
        if (field.type === 'radio' && !field.checked) return;
        this.set(key, fieldValue(field));
      };
      field.addEventListener('input', store);
      field.addEventListener('change', store);
    }
  }
}
