// REST calls to the backend. A call that fails throws an Error whose message carries the
// backend's own words: the text of its error answer, or why the request never got through.

const API_PATH = '/visualizer/api';

// `status` is the HTTP status of the answer, 0 when none came.
export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

export class Api {
  constructor(bases) {
    this.bases = bases;
    this.base = null;
  }

  // The first base whose version call answers becomes the one every later call goes to.
  async version() {
    let lastFailure = null;
    for (const base of this.bases) {
      try {
        this.base = base;
        return await this.get('version');
      } catch (failure) {
        lastFailure = failure;
      }
    }
    this.base = null;
    throw lastFailure;
  }

  get(resource) {
    return this.request(resource, { cache: 'no-store' });
  }

  post(resource, body, extra = {}) {
    return this.request(resource, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      ...extra,
    });
  }

  // A multipart upload: the file as part "file", beside any plain fields.
  upload(resource, file, fields = {}) {
    const form = new FormData();
    form.append('file', file, file.name);
    for (const [name, value] of Object.entries(fields)) form.append(name, value);
    return this.request(resource, { method: 'POST', body: form });
  }

  async request(resource, init) {
    let answer;
    try {
      answer = await fetch(`${this.base}${API_PATH}/${resource}`, init);
    } catch (failure) {
      throw new ApiError(`${resource}: the backend did not answer (${failure.message})`, 0);
    }
    const text = await answer.text();
    if (!answer.ok) {
      const words = text.trim().split('\n').filter(Boolean).join(': ');
      throw new ApiError(`${resource}: ${answer.status} ${words || answer.statusText}`, answer.status);
    }
    try {
      return JSON.parse(text);
    } catch {
      throw new ApiError(`${resource}: the answer is not JSON: ${text.slice(0, 200)}`, answer.status);
    }
  }
}
