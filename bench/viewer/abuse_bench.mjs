// The viewer under abuse, end to end, in headless chromium:
//
//   page open under trickling connections   with none, then with `trickling`
//       connections that send their request a byte a second (and connect
//       again when the viewer sheds them), how long the page
//       takes from navigation to its stream's WebSocket being open, and to
//       its first decoded picture (goal: the stream open within 100 ms);
//   page open under a flood that never closes   the same at a hard limit
//       of 1,024 descriptors, with `flood` connections a second that each
//       send a whole request and then neither read nor close (held 8 s,
//       longer than the viewer's 5 s deadline) (goal: the stream open
//       within 500 ms);
//   memory behind a page that never reads   the viewer's resident memory
//       while a page that never reads asks for 50 key frames a second; such
//       a page is ended after the write deadline (15 s) and its helper
//       stopped, so it connects again each time, for `minutes` in all (goal:
//       resident memory at the end within 1 MiB of the first minute's).
//
// Usage: node bench/viewer/abuse_bench.mjs [minutes] [trickling] [flood]
// (defaults 10, 2000 and 500; after a release build; VEMRA_BIN_DIR names another
// bin folder). Figures are indicative on a shared machine: the load is
// printed with them.
import net from 'node:net';
import { Browser, Viewer } from '../../tests/browser/support/viewer_fixture.mjs';
import { VirtualDevices, eventually } from '../../tests/browser/support/virtual_devices.mjs';
import { machineLoad } from './machine_load.mjs';

const minutes = Number(process.argv[2] ?? 10);
const tricklingCount = Number(process.argv[3] ?? 2000);
const floodRate = Number(process.argv[4] ?? 500);
const goals = [];

function recordStreamOpen() {
  const Original = window.WebSocket;
  window.WebSocket = class extends Original {
    constructor(...args) {
      super(...args);
      this.addEventListener('open', () => { window.streamOpenAt = performance.now(); });
    }
  };
  window.addEventListener('DOMContentLoaded', () => {
    document.querySelector('.screen').addEventListener('picture', () => {
      window.firstPictureAt ??= performance.now();
    });
  });
}

async function pageOpenUnderTrickling(browser, udid, tricklingCount) {
  const viewer = await Viewer.start(udid, ['--max-side', '640']);
  const { hostname, port } = new URL(viewer.url);
  const sockets = [];
  let open = 0;
  // Each sends a byte of its request every second; shed ones come back.
  const trickle = () => {
    const socket = net.connect({ host: hostname, port: Number(port) });
    socket.on('error', () => {});
    socket.on('connect', () => { ++open; socket.write('G'); });
    socket.on('close', () => {
      if (socket.connected) --open;
      if (!stopping) setTimeout(trickle, 10);
    });
    socket.connected = false;
    socket.once('connect', () => { socket.connected = true; });
    sockets.push(socket);
  };
  let stopping = false;
  for (let i = 0; i < tricklingCount; ++i) {
    trickle();
    if (i % 200 === 199) await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const dripper = setInterval(() => { for (const socket of sockets) if (!socket.destroyed) socket.write('E'); }, 1000);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  let times = { opens: [], pictures: [] };
  try {
    times = await pageOpens(browser, viewer);
  } finally {
    stopping = true;
    clearInterval(dripper);
    const trickled = open;
    for (const socket of sockets) socket.destroy();
    await viewer.stop();
    const shed = (viewer.log.match(/Refused/g) ?? []).length;
    console.log(`page open with ${tricklingCount} trickling connections started (${trickled} open at the end;` +
      ` ${shed} refusal lines), ${machineLoad()}`);
  }
  printOpens(times);
  const worst = Math.max(...times.opens);
  if (tricklingCount > 0) {
    goals.push([`stream open within 100 ms under ${tricklingCount} trickling connections ` +
      `(worst ${shown(worst)} ms)`, worst < 100]);
  }
}

// Five pages opened one after another: the times from navigation to the
// stream open and to the first picture (Infinity for none within 30 s).
async function pageOpens(browser, viewer) {
  const opens = [];
  const pictures = [];
  const timeOf = (page, mark) => eventually(() => page.evaluate(mark), 'the mark', 30000).catch(() => Infinity);
  for (let i = 0; i < 5; ++i) {
    const page = await browser.open(viewer.url, { beforeLoad: recordStreamOpen });
    opens.push(await timeOf(page, () => window.streamOpenAt));
    pictures.push(await timeOf(page, () => window.firstPictureAt));
    await page.close();
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return { opens, pictures };
}

const shown = (ms) => (Number.isFinite(ms) ? ms.toFixed(0) : 'none in 30 s');

function printOpens({ opens, pictures }) {
  console.log(`  navigation -> stream open (ms):    ${opens.map(shown).join(', ')}`);
  console.log(`  navigation -> first picture (ms):  ${pictures.map(shown).join(', ')}`);
}

async function pageOpenUnderAnsweredFlood(browser, udid, rate) {
  const viewer = await Viewer.start(udid, ['--max-side', '640'], { descriptorLimit: 1024 });
  const { hostname, port } = new URL(viewer.url);
  const request = `GET / HTTP/1.1\r\nHost: ${hostname}:${port}\r\n\r\n`;
  let sent = 0;
  // Each sends its whole request, never reads its answer, and is let go of
  // only after the viewer's deadline.
  const flooder = setInterval(() => {
    for (let i = 0; i < rate / 100; ++i, ++sent) {
      const socket = net.connect({ host: hostname, port: Number(port) });
      socket.on('error', () => {});
      socket.pause();
      socket.write(request);
      setTimeout(() => socket.destroy(), 8000);
    }
  }, 10);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  let times = { opens: [], pictures: [] };
  try {
    times = await pageOpens(browser, viewer);
  } finally {
    clearInterval(flooder);
    await viewer.stop();
    console.log(`page open at a hard limit of 1,024 descriptors under ${rate} connections a second that never close ` +
      `(${sent} sent), ${machineLoad()}`);
  }
  printOpens(times);
  const worst = Math.max(...times.opens);
  goals.push([`stream open within 500 ms under ${rate} connections a second that never close ` +
    `(worst ${shown(worst)} ms)`, worst < 500]);
}

function clientTextFrame(text) {
  const payload = Buffer.from(text);
  const mask = Buffer.from([1, 2, 3, 4]);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, payload.map((byte, i) => byte ^ mask[i % 4])]);
}

async function memoryBehindANeverReadingPage(udid) {
  const viewer = await Viewer.start(udid, ['--fps', '60']);
  const { hostname, port } = new URL(viewer.url);
  let socket = null;
  let connections = 0;
  const connect = () => {
    ++connections;
    socket = net.connect({ host: hostname, port: Number(port) });
    socket.on('error', () => {});
    socket.pause(); // never reads
    socket.write([`GET /stream?token=${viewer.token} HTTP/1.1`, `Host: ${hostname}:${port}`, `Origin: ${viewer.origin}`,
      'Connection: Upgrade', 'Upgrade: websocket', 'Sec-WebSocket-Version: 13',
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', '', ''].join('\r\n'));
  };
  connect();
  const asker = setInterval(() => {
    if (socket.destroyed || socket.writableEnded) connect();
    else socket.write(clientTextFrame('{"type":"keyframe"}'));
  }, 20);
  const samples = [];
  const started = Date.now();
  try {
    while (Date.now() - started < minutes * 60000) {
      await new Promise((resolve) => setTimeout(resolve, 10000));
      samples.push({ at: (Date.now() - started) / 1000, kib: viewer.residentKiB() });
    }
  } finally {
    clearInterval(asker);
    socket.destroy();
    await viewer.stop();
  }
  const settled = samples.filter((sample) => sample.at >= Math.min(60, minutes * 30));
  const first = settled[0]?.kib ?? samples[0].kib;
  const last = samples.at(-1).kib;
  const high = Math.max(...settled.map((sample) => sample.kib));
  const cutOff = (viewer.log.match(/cutting it off/g) ?? []).length;
  console.log(`resident memory behind a never-reading page asking 50 key frames/s, ${minutes} min, ${machineLoad()}`);
  console.log(`  ${connections} connections, ${cutOff} cut off after the write deadline`);
  console.log(`  resident (KiB) every 10 s: ${samples.map((sample) => sample.kib).join(' ')}`);
  // The goal: the resident memory at the end against the first
  // minute's; the highest sample in between is shown beside it.
  goals.push([`resident memory at the end within 1 MiB of the first minute's (${first} KiB after the first ` +
    `minute, ${last} KiB at the end; at most ${high} KiB in between)`, Math.abs(last - first) <= 1024]);
}

const devices = new VirtualDevices();
const browser = await Browser.launch();
try {
  const udid = devices.createBooted({ animate: true });
  // The same with none first: what the machine takes anyway.
  await pageOpenUnderTrickling(browser, udid, 0);
  await pageOpenUnderTrickling(browser, udid, tricklingCount);
  await pageOpenUnderAnsweredFlood(browser, udid, floodRate);
  await memoryBehindANeverReadingPage(udid);
} finally {
  await browser.close();
  devices.dispose();
}
for (const [goal, met] of goals) console.log(`${met ? 'met    ' : 'NOT MET'}  ${goal}`);
