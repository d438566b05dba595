// Turns what the user does on the screen into the helper's input commands:
// pointer down/move/up into touches at fractions of the picture (moves at
// most one per animation frame), a second finger mirrored around the centre
// while Alt is held (pinch) or kept at its distance while Alt+Shift is held
// (pan), special keys into keys, typed characters and pasted text into text.
// Tab is the device's; Shift+Tab leaves the screen, so that the keyboard is
// never held in it (the device's keys take no Shift anyway).

const keys = {
  Enter: 'enter', Backspace: 'backspace', Tab: 'tab', Escape: 'escape',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
};

const clamp = (value) => Math.min(1, Math.max(0, value));

// One user-perceived character, as a printable key produces.
const graphemes = new Intl.Segmenter();
const isOneCharacter = (text) => [...graphemes.segment(text)].length === 1;

export class InputControls {
  constructor(screen, send) {
    this.screen = screen;
    this.send = send;
    this.gesture = null; // { pointerId, mode, start }
    this.pendingMove = null;
    screen.addEventListener('pointerdown', (event) => this.pointerDown(event));
    screen.addEventListener('pointermove', (event) => this.pointerMove(event));
    screen.addEventListener('pointerup', (event) => this.pointerUp(event));
    screen.addEventListener('pointercancel', (event) => this.pointerUp(event));
    screen.addEventListener('keydown', (event) => this.keyDown(event));
    document.addEventListener('paste', (event) => this.paste(event));
  }

  pointerDown(event) {
    if (event.button !== 0 || this.gesture) return;
    event.preventDefault();
    const point = this.pointOf(event);
    const mode = event.altKey ? (event.shiftKey ? 'pan' : 'pinch') : 'one';
    this.gesture = { pointerId: event.pointerId, mode, start: point };
    // The touch goes out first: focusing restyles the page.
    this.send(this.touch('down', point));
    this.screen.focus();
    this.screen.setPointerCapture(event.pointerId);
  }

  pointerMove(event) {
    if (!this.gesture || event.pointerId !== this.gesture.pointerId) return;
    const first = this.pendingMove === null;
    this.pendingMove = this.pointOf(event);
    if (first) requestAnimationFrame(() => this.flushMove());
  }

  flushMove() {
    if (this.pendingMove === null || !this.gesture) return;
    this.send(this.touch('move', this.pendingMove));
    this.pendingMove = null;
  }

  pointerUp(event) {
    if (!this.gesture || event.pointerId !== this.gesture.pointerId) return;
    this.pendingMove = null;
    this.send(this.touch('up', this.pointOf(event)));
    this.gesture = null;
  }

  touch(phase, point) {
    const command = { type: 'touch', phase, x: point.x, y: point.y };
    const second = this.secondFinger(point);
    if (second) Object.assign(command, { x2: second.x, y2: second.y });
    return command;
  }

  secondFinger(point) {
    const { mode, start } = this.gesture;
    if (mode === 'pinch') return { x: 1 - point.x, y: 1 - point.y };
    if (mode === 'pan') return { x: clamp(1 - 2 * start.x + point.x), y: clamp(1 - 2 * start.y + point.y) };
    return null;
  }

  pointOf(event) {
    const box = this.screen.getBoundingClientRect();
    return { x: clamp((event.clientX - box.left) / box.width), y: clamp((event.clientY - box.top) / box.height) };
  }

  keyDown(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return; // shortcuts, and paste, stay the browser's
    if (event.key === 'Tab' && event.shiftKey) return;
    if (keys[event.key]) {
      this.send({ type: 'key', key: keys[event.key] });
    } else if (isOneCharacter(event.key)) {
      this.send({ type: 'text', text: event.key });
    } else {
      return;
    }
    event.preventDefault();
  }

  paste(event) {
    if (document.activeElement !== this.screen) return;
    const text = event.clipboardData.getData('text/plain');
    event.preventDefault();
    if (text) this.send({ type: 'text', text });
  }
}
