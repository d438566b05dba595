// A screen's health at a glance, over its picture: the pictures shown a
// second, the video's kbit/s, how long a picture took to decode (the median
// of the last second), the video frames the viewer dropped for this page
// (its stats event) and those the page dropped itself, and the time from a
// touch to the next decoded picture; under them a sparkline of the last 30 s
// of frame rate. Each frame costs a few counters; the figures are worked out
// once a second, and drawn only while the overlay shows.

const historyLength = 30; // one sample a second
const tick = 1000;

const figures = [
  ['fps', 'fps'],
  ['kbps', 'kbit/s'],
  ['decode', 'decode ms'],
  ['viewer-drops', 'dropped by the viewer'],
  ['page-drops', 'dropped by the page'],
  ['touch', 'touch → picture ms'],
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export class HealthOverlay {
  // `button` toggles it; `screen` is the <video> whose 'picture' events it counts.
  constructor(button, screen) {
    this.button = button;
    this.element = document.createElement('div');
    this.element.className = 'health';
    this.element.hidden = true;
    this.element.innerHTML = `<dl>${figures.map(([name, label]) => `<dt>${label}</dt><dd data-figure="${name}">–</dd>`).join('')}</dl>` +
      '<canvas class="sparkline" width="150" height="32" role="img" aria-label="Frames per second over the last 30 s"></canvas>';
    screen.parentElement.append(this.element);
    this.sparkline = this.element.querySelector('.sparkline');
    this.cells = Object.fromEntries([...this.element.querySelectorAll('[data-figure]')]
      .map((cell) => [cell.dataset.figure, cell]));
    this.history = [];
    this.bytes = 0;
    this.pictures = 0;
    this.decodeTimes = [];
    this.viewerDropped = 0;
    this.pageDropped = 0;
    this.touchedAt = null;
    this.touchLatency = null;
    this.lastTick = performance.now();
    this.timer = setInterval(() => this.measure(), tick);
    button.addEventListener('click', () => this.toggle());
    screen.addEventListener('picture', (event) => this.pictureShown(event.detail));
  }

  toggle() {
    const shown = this.element.hidden;
    this.element.hidden = !shown;
    this.button.setAttribute('aria-pressed', String(shown));
    if (shown) this.render();
  }

  videoReceived(byteCount) {
    this.bytes += byteCount;
  }

  // A touch went to the device: the next picture decoded is its answer.
  touched() {
    this.touchedAt ??= performance.now();
  }

  viewerStats({ viewerDropped }) {
    this.viewerDropped = viewerDropped;
  }

  pictureShown({ arrival, decodedAt, droppedFrames }) {
    ++this.pictures;
    if (arrival !== null) this.decodeTimes.push(decodedAt - arrival);
    this.pageDropped = droppedFrames;
    if (this.touchedAt !== null && decodedAt >= this.touchedAt) {
      this.touchLatency = decodedAt - this.touchedAt;
      this.touchedAt = null;
    }
  }

  measure() {
    const now = performance.now();
    const seconds = (now - this.lastTick) / 1000;
    this.lastTick = now;
    this.fps = this.pictures / seconds;
    this.kbps = (this.bytes * 8) / 1000 / seconds;
    this.decode = this.decodeTimes.length > 0 ? median(this.decodeTimes) : null;
    this.pictures = 0;
    this.bytes = 0;
    this.decodeTimes = [];
    this.history.push(this.fps);
    if (this.history.length > historyLength) this.history.shift();
    if (!this.element.hidden) this.render();
  }

  render() {
    const shown = (value, digits = 0) => (value === null || value === undefined ? '–' : value.toFixed(digits));
    const values = {
      fps: shown(this.fps),
      kbps: shown(this.kbps),
      decode: shown(this.decode, 1),
      'viewer-drops': String(this.viewerDropped),
      'page-drops': String(this.pageDropped),
      touch: shown(this.touchLatency),
    };
    for (const [name, value] of Object.entries(values)) this.cells[name].textContent = value;
    this.drawSparkline();
  }

  drawSparkline() {
    const { width, height } = this.sparkline;
    const context = this.sparkline.getContext('2d');
    context.clearRect(0, 0, width, height);
    if (this.history.length < 2) return;
    const top = Math.max(30, ...this.history);
    const step = width / (historyLength - 1);
    const left = width - (this.history.length - 1) * step;
    context.beginPath();
    this.history.forEach((fps, index) => {
      context.lineTo(left + index * step, height - 1 - (fps / top) * (height - 2));
    });
    context.strokeStyle = '#7aa2f7';
    context.lineWidth = 1.5;
    context.stroke();
  }

  // The panel went: no more figures.
  stop() {
    clearInterval(this.timer);
  }
}
