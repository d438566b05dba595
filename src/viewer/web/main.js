// The viewer's page: one WebSocket to the viewer, which runs a helper for
// this page alone. Binary messages from it are the helper's stream; text
// messages to it are the helper's input lines.
import { InputControls } from './input_controls.js';
import { ScreenView } from './screen_view.js';
import { readFrame } from './stream_messages.js';

const connection = document.getElementById('connection');
const state = document.getElementById('state');
const shape = document.getElementById('shape');
const dropped = document.getElementById('dropped');
const events = document.getElementById('events');
const video = document.getElementById('screen');
const maxEventsShown = 50;

const view = new ScreenView(video, () => send({ type: 'keyframe' }));
new InputControls(video, send);

// The stream comes at the size the page shows it, asked for once: a window
// made much larger shows it sharp again on the next connection.
const token = new URLSearchParams(location.search).get('token') ?? '';
const streamPath = `/stream?token=${encodeURIComponent(token)}`;
// Served over HTTPS, the stream comes over WSS.
const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${streamPath}` +
  `&max-side=${view.wantedMaxSide()}`);
socket.binaryType = 'arraybuffer';

function send(command) {
  if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(command));
}

for (const button of document.querySelectorAll('nav button')) {
  button.addEventListener('click', () => {
    if (button.dataset.button) send({ type: 'button', button: button.dataset.button });
    else if (button.dataset.rotate) send({ type: 'rotate', direction: button.dataset.rotate });
    else send({ type: 'keyframe' });
    video.focus(); // keys keep going to the device
  });
}

video.addEventListener('picture', (event) => {
  const { droppedFrames } = event.detail;
  if (droppedFrames > 0) dropped.textContent = `${droppedFrames} video frames dropped to keep up`;
});

function show(text, className) {
  const item = document.createElement('li');
  item.textContent = text;
  if (className) item.className = className;
  events.prepend(item);
  while (events.children.length > maxEventsShown) events.lastChild.remove();
}

function handleEvent(event) {
  if (event.type === 'state') {
    state.textContent = `Simulator: ${event.state}`;
  } else if (event.type === 'notice') {
    show(event.message, 'notice');
  } else if (event.type === 'ended') {
    connection.textContent = `Ended: ${event.reason}`;
    connection.className = 'ended';
    show(`Ended: ${event.reason}`, 'ended');
  }
}

// WebCodecs is there only in a secure context: over HTTPS, or at a loopback
// address the browser trusts (127.0.0.1, [::1], localhost).
if (!('VideoDecoder' in window)) {
  show('This browser decodes no video at this address: open the page over HTTPS, or at 127.0.0.1 or localhost.',
    'notice');
}

let opened = false;
socket.addEventListener('open', () => {
  opened = true;
  connection.textContent = 'Connected';
});
socket.addEventListener('message', (message) => {
  const arrival = performance.now();
  if (typeof message.data === 'string') return;
  const frame = readFrame(message.data);
  if (frame.kind === 'video') {
    view.decode(frame, arrival);
  } else if (frame.kind === 'config') {
    view.configure(frame.config);
    const { width, height, pointWidth, pointHeight, orientation } = frame.config;
    shape.textContent = `${orientation}, ${pointWidth}×${pointHeight} pt, ${width}×${height} px`;
  } else if (frame.kind === 'event') {
    handleEvent(frame.event);
  }
});
socket.addEventListener('close', async () => {
  view.close();
  if (connection.className !== 'ended') {
    connection.textContent = 'Disconnected';
    connection.className = 'ended';
    // A browser does not tell the page why its stream was refused; the
    // viewer answers the same address, asked plainly.
    if (!opened) {
      const response = await fetch(streamPath, { cache: 'no-store' }).catch(() => null);
      if (response && response.status !== 426) connection.textContent = `Refused: ${(await response.text()).trim()}`;
    }
  }
});
