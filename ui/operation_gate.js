// The backend expects its one UI to send one state-changing request at a time (set-up, core,
// configuration, command, reset, flash, close). While one runs, the controls that would start
// another are disabled, and the button that started it says what is going on.
export class OperationGate {
  constructor() {
    this.controls = new Set();
    this.running = false;
  }

  add(...controls) {
    for (const control of controls) this.controls.add(control);
  }

  get busy() {
    return this.running;
  }

  // Runs `work` unless another operation runs; the button shows `busyText` and the seconds
  // that pass, so a long request visibly goes on.
  async run(button, busyText, work) {
    if (this.running) return undefined;
    this.running = true;
    const label = button.textContent;
    const started = performance.now();
    const tick = () => {
      const seconds = Math.floor((performance.now() - started) / 1000);
      button.textContent = seconds > 0 ? `${busyText} ${seconds} s` : busyText;
    };
    tick();
    const timer = setInterval(tick, 500);
    for (const control of this.controls) control.disabled = true;
    button.setAttribute('aria-busy', 'true');
    try {
      return await work();
    } finally {
      clearInterval(timer);
      button.textContent = label;
      button.removeAttribute('aria-busy');
      for (const control of this.controls) control.disabled = false;
      this.running = false;
    }
  }
}
