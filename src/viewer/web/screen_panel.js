// One simulator's screen on the page: its own WebSocket to the viewer (which
// runs a helper for it alone), decoder, controls and events. Binary messages
// from the socket are the helper's stream; text messages to it are the
// helper's input lines. Keys and pastes go to the screen that has the
// keyboard focus: a click anywhere on a panel gives it to that panel's screen.
import { HealthOverlay } from './health_overlay.js';
import { InputControls } from './input_controls.js';
import { ScaleControl } from './scale_control.js';
import { ScreenView } from './screen_view.js';
import { wireScreenshotButton } from './screenshot_button.js';
import { readFrame } from './stream_messages.js';

const template = document.getElementById('screen-panel');
const maxEventsShown = 50;

export class ScreenPanel {
  // `onClose` runs once the panel was closed and removed; `pointSide` is the
  // simulator's longest side in points when known before its stream.
  constructor({ udid, title, token, closable, onClose, pointSide = null }) {
    this.element = template.content.firstElementChild.cloneNode(true);
    this.element.dataset.udid = udid;
    this.udid = udid;
    this.token = token;
    this.onClose = onClose;
    this.opened = false;
    this.ended = false;
    const part = (name) => this.element.querySelector(`.${name}`);
    this.connection = part('connection');
    this.state = part('state');
    this.shape = part('shape');
    this.dropped = part('dropped');
    this.events = part('events');
    this.video = part('screen');
    part('title').textContent = title;
    this.element.setAttribute('aria-label', title);
    this.element.querySelector('nav').setAttribute('aria-label', `${title}: buttons`);
    part('close').hidden = !closable;
    part('close').addEventListener('click', () => this.close());
    // Not from the Scale list, whose choices would close with its focus.
    this.element.addEventListener('click', (event) => {
      if (event.target.closest('.close, .scale') === null) this.video.focus({ preventScroll: true });
    });
    this.scale = new ScaleControl(part('scale').querySelector('select'), this.video, pointSide);
    for (const button of this.element.querySelectorAll('nav [data-button], nav [data-rotate], nav [data-keyframe]')) {
      button.addEventListener('click', () => this.press(button));
    }
    this.recordings = this.wireRecordButton(part('record'), part('download'));
    this.health = new HealthOverlay(part('stats'), this.video);
    wireScreenshotButton(part('screenshot'),
      `/screenshot?token=${encodeURIComponent(token)}&udid=${encodeURIComponent(udid)}`,
      (text) => this.show(text, 'notice'));
    this.video.addEventListener('picture', (event) => {
      const { droppedFrames } = event.detail;
      if (droppedFrames > 0) this.dropped.textContent = `${droppedFrames} video frames dropped to keep up`;
    });
  }

  // Once the panel is in the page: the stream comes at the size the panel
  // shows it, asked for once (a window made much larger, or a larger scale,
  // shows it sharp again on the next connection).
  start() {
    this.view = new ScreenView(this.video, () => this.send({ type: 'keyframe' }));
    new InputControls(this.video, (command) => this.send(command));
    // WebCodecs is there only in a secure context: over HTTPS, or at a
    // loopback address the browser trusts (127.0.0.1, [::1], localhost).
    if (!('VideoDecoder' in window)) {
      this.show('This browser decodes no video at this address: open the page over HTTPS, or at 127.0.0.1 or ' +
        'localhost.', 'notice');
    }
    this.streamPath = `/stream?token=${encodeURIComponent(this.token)}&udid=${encodeURIComponent(this.udid)}`;
    // Served over HTTPS, the stream comes over WSS.
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    const side = this.scale.wantedMaxSide();
    this.socket = new WebSocket(`${scheme}://${location.host}${this.streamPath}${side ? `&max-side=${side}` : ''}`);
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => {
      this.opened = true;
      this.connection.textContent = 'Connected';
    });
    this.socket.addEventListener('message', (message) => this.received(message));
    this.socket.addEventListener('close', () => this.disconnected());
    this.video.focus({ preventScroll: true });
  }

  send(command) {
    if (this.socket?.readyState !== WebSocket.OPEN) return;
    this.socket.send(JSON.stringify(command));
    if (command.type === 'touch') this.health.touched();
  }

  press(button) {
    if (button.dataset.button) this.send({ type: 'button', button: button.dataset.button });
    else if (button.dataset.rotate) this.send({ type: 'rotate', direction: button.dataset.rotate });
    else this.send({ type: 'keyframe' });
    this.video.focus(); // keys keep going to the device
  }

  // The Record button asks the viewer to record this stream into an MP4
  // file; once the viewer has written it, the link beside the button
  // downloads it.
  wireRecordButton(button, link) {
    let recording = false;
    button.addEventListener('click', () => {
      this.send({ type: 'record', action: recording ? 'stop' : 'start' });
      button.disabled = true; // until the viewer answers
      this.video.focus();
    });
    return {
      changed: (event) => {
        recording = event.state === 'started';
        button.disabled = false;
        button.textContent = recording ? 'Stop recording' : 'Record';
        button.classList.toggle('recording', recording);
        if (event.message) this.show(event.message, 'notice');
        if (event.url) {
          link.href = `${event.url}?token=${encodeURIComponent(this.token)}`;
          link.download = event.name;
          link.textContent = `Download ${event.name}`;
          link.hidden = false;
        }
      },
    };
  }

  received(message) {
    const arrival = performance.now();
    if (typeof message.data === 'string') return;
    const frame = readFrame(message.data);
    if (frame.kind === 'video') {
      this.health.videoReceived(message.data.byteLength);
      this.view.decode(frame, arrival);
    } else if (frame.kind === 'config') {
      this.view.configure(frame.config);
      this.scale.show(frame.config);
      const { width, height, pointWidth, pointHeight, orientation } = frame.config;
      this.shape.textContent = `${orientation}, ${pointWidth}×${pointHeight} pt, ${width}×${height} px`;
    } else if (frame.kind === 'event') {
      this.handleEvent(frame.event);
    }
  }

  handleEvent(event) {
    if (event.type === 'recording') {
      this.recordings.changed(event);
    } else if (event.type === 'stats') {
      this.health.viewerStats(event);
    } else if (event.type === 'state') {
      this.state.textContent = `Simulator: ${event.state}`;
    } else if (event.type === 'notice') {
      this.show(event.message, 'notice');
    } else if (event.type === 'ended') {
      this.ended = true;
      this.connection.textContent = `Ended: ${event.reason}`;
      this.connection.classList.add('ended');
      this.show(`Ended: ${event.reason}`, 'ended');
    }
  }

  show(text, className) {
    const item = document.createElement('li');
    item.textContent = text;
    if (className) item.className = className;
    this.events.prepend(item);
    while (this.events.children.length > maxEventsShown) this.events.lastChild.remove();
  }

  async disconnected() {
    this.view.close();
    this.health.stop();
    if (this.ended) return;
    this.ended = true;
    this.connection.textContent = 'Disconnected';
    this.connection.classList.add('ended');
    // A browser does not tell the page why its stream was refused; the
    // viewer answers the same address, asked plainly.
    if (!this.opened) {
      const response = await fetch(this.streamPath, { cache: 'no-store' }).catch(() => null);
      if (response && response.status !== 426) this.connection.textContent = `Refused: ${(await response.text()).trim()}`;
    }
  }

  // Ends the stream (the viewer stops its helper) and removes the panel.
  close() {
    this.ended = true;
    this.socket?.close();
    this.view?.close();
    this.scale.close();
    this.health.stop();
    this.element.remove();
    this.onClose();
  }
}
