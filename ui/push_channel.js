// The backend's push channel: one JSON message per text frame, reopened after it closes.
const RECONNECT_DELAY_MS = 2000;

export class PushChannel {
  constructor(url, { onMessage, onState, onUnreadable }) {
    this.url = url;
    this.handlers = { onMessage, onState, onUnreadable };
    this.socket = null;
    this.closedForGood = false;
  }

  open() {
    this.handlers.onState('connecting');
    const socket = new WebSocket(this.url);
    this.socket = socket;
    socket.addEventListener('open', () => this.handlers.onState('open'));
    socket.addEventListener('message', (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (failure) {
        this.handlers.onUnreadable(failure.message);
        return;
      }
      this.handlers.onMessage(message);
    });
    socket.addEventListener('close', () => {
      this.handlers.onState('closed');
      if (!this.closedForGood) setTimeout(() => this.open(), RECONNECT_DELAY_MS);
    });
  }

  // The tool has ended: nothing will listen again.
  closeForGood() {
    this.closedForGood = true;
    this.socket?.close();
  }
}
