// Frames per second over the last second of arrivals, and frames missing from the numbered
// sequence since the stream was set up.
const WINDOW_MS = 1000;

export class FrameStats {
  constructor(now = () => performance.now()) {
    this.now = now;
    this.reset();
  }

  reset() {
    this.last = null;
    this.missing = 0;
    this.arrivals = [];
  }

  add(frameNum) {
    // A number at or below the last one starts a new sequence (the board was set up again);
    // only gaps count as missing.
    if (this.last !== null && frameNum > this.last + 1) this.missing += frameNum - this.last - 1;
    this.last = frameNum;
    this.arrivals.push(this.now());
    this.trim();
  }

  trim() {
    const oldest = this.now() - WINDOW_MS;
    let drop = 0;
    while (drop < this.arrivals.length && this.arrivals[drop] <= oldest) drop++;
    if (drop) this.arrivals.splice(0, drop);
  }

  fps() {
    this.trim();
    return this.arrivals.length * (1000 / WINDOW_MS);
  }
}
