// The viewer as its users run it, and a real browser to open its page in:
// Debian's chromium, headless, driven by playwright-core.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { VirtualDevices, binary, eventually } from './virtual_devices.mjs';

// `vemra-sim-viewer --udid UDID options...` (without --udid when `udid` is
// null: every simulator), its log collected as it comes. `stderr`: a descriptor for its standard error instead (its log is then not
// collected); `softDescriptorLimit`: started with this soft limit of
// descriptors; `descriptorLimit`: with this hard (and soft) limit.
export class Viewer {
  static async start(udid, options = [], { stderr = 'pipe', softDescriptorLimit, descriptorLimit } = {}) {
    const argv = [binary('vemra-sim-viewer'), ...(udid ? ['--udid', udid] : []), '--port', '0', ...options];
    const limit = softDescriptorLimit ? `-Sn ${softDescriptorLimit}` : descriptorLimit && `-n ${descriptorLimit}`;
    const [command, ...args] = limit ? ['/bin/sh', '-c', `ulimit ${limit} && exec "$@"`, 'sh', ...argv] : argv;
    const viewer = new Viewer(spawn(command, args, { stdio: ['ignore', 'pipe', stderr] }));
    viewer.url = await eventually(() => viewer.out.includes('\n') && viewer.out.trim(), 'the viewer\'s address');
    return viewer;
  }

  constructor(child) {
    this.child = child;
    this.out = '';
    this.log = '';
    // 'close', not 'exit': the log is whole only once its pipes have closed.
    this.exit = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    child.stdout.on('data', (data) => { this.out += data; });
    child.stderr?.on('data', (data) => { this.log += data; });
  }

  get pid() { return this.child.pid; }
  get origin() { return new URL(this.url).origin; }
  get token() { return new URL(this.url).searchParams.get('token'); }

  // Processes whose parent is the viewer (the helpers it runs).
  children() {
    return childrenOf(this.pid);
  }

  // The viewer's open descriptors, by what they point at.
  descriptors() {
    const folder = `/proc/${this.pid}/fd`;
    return fs.readdirSync(folder).map((fd) => { try { return fs.readlinkSync(path.join(folder, fd)); } catch { return ''; } })
      .filter(Boolean).sort();
  }

  residentKiB() {
    const status = fs.readFileSync(`/proc/${this.pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exit;
  }
}

// Sends `text` on a new connection; the whole answer, or '' when it failed.
export function exchange(viewer, text) {
  const { hostname, port } = new URL(viewer.url);
  return new Promise((resolve) => {
    const socket = net.connect({ host: hostname.replace(/^\[|\]$/g, ''), port: Number(port) });
    let answer = '';
    socket.on('data', (data) => { answer += data; });
    socket.on('end', () => { socket.destroy(); resolve(answer); });
    socket.on('error', () => resolve(answer));
    socket.write(text);
  });
}

// A WebSocket to the viewer's stream as a page opens one, written by hand
// (the upgrade request is sent, its answer not read): a paused socket.
export async function rawStreamSocket(viewer) {
  const { hostname, port } = new URL(viewer.url);
  const socket = net.connect({ host: hostname, port: Number(port) });
  await new Promise((resolve) => socket.once('connect', resolve));
  socket.pause();
  socket.write([`GET /stream?token=${viewer.token} HTTP/1.1`, `Host: ${hostname}:${port}`, `Origin: ${viewer.origin}`,
    'Connection: Upgrade', 'Upgrade: websocket', 'Sec-WebSocket-Version: 13',
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', '', ''].join('\r\n'));
  return socket;
}

// One masked WebSocket text frame, as a client sends it (short texts only).
export function clientTextFrame(text) {
  const payload = Buffer.from(text);
  const mask = Buffer.from([1, 2, 3, 4]);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, payload.map((byte, i) => byte ^ mask[i % 4])]);
}

// The WebSocket frames that arrive on a rawStreamSocket after the upgrade's
// answer ({ fin, opcode, payload } each, in order), once `enough(frame,
// frames)` says so for the newest, or the socket ended; the socket is
// destroyed then.
export async function webSocketFrames(socket, enough) {
  let bytes = Buffer.alloc(0);
  let answered = false;
  const frames = [];
  socket.resume();
  for await (const chunk of socket) {
    bytes = Buffer.concat([bytes, chunk]);
    if (!answered) {
      const end = bytes.indexOf('\r\n\r\n');
      if (end < 0) continue;
      bytes = bytes.subarray(end + 4);
      answered = true;
    }
    for (;;) {
      if (bytes.length < 2) break;
      let length = bytes[1] & 0x7f, header = 2;
      if (length === 126) [length, header] = [bytes.length >= 4 ? bytes.readUInt16BE(2) : Infinity, 4];
      else if (length === 127) [length, header] = [bytes.length >= 10 ? Number(bytes.readBigUInt64BE(2)) : Infinity, 10];
      if (bytes.length < header + length) break;
      const frame = { fin: (bytes[0] & 0x80) !== 0, opcode: bytes[0] & 0x0f, payload: bytes.subarray(header, header + length) };
      frames.push(frame);
      bytes = bytes.subarray(header + length);
      if (enough(frame, frames)) return frames;
    }
  }
  return frames;
}

// Sends `messages` over a second stream socket of the page's own, as the page
// never would (a string, or an array of bytes for a binary message), and
// returns the notices that come back: once `count` came (or after 20 s), and
// `settle` ms later, for any that should not come.
export async function noticesFor(page, messages, count, settle = 0) {
  return page.evaluate(async ({ messages, count, settle }) => {
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    const socket = new WebSocket(`${scheme}://${location.host}/stream${location.search}`);
    socket.binaryType = 'arraybuffer';
    const notices = [];
    socket.onmessage = (message) => {
      const bytes = new Uint8Array(message.data);
      const event = bytes[0] === 4 ? JSON.parse(new TextDecoder().decode(bytes.subarray(5))) : null;
      if (event?.type === 'notice') notices.push(event.message);
    };
    await new Promise((resolve) => { socket.onopen = resolve; });
    for (const message of messages) socket.send(typeof message === 'string' ? message : new Uint8Array(message));
    const deadline = Date.now() + 20000;
    while (notices.length < count && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    await new Promise((resolve) => setTimeout(resolve, settle));
    socket.close();
    return notices;
  }, { messages, count, settle });
}

export function childrenOf(pid) {
  const children = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    if (text) children.push(...text.split(' ').map(Number));
  }
  return children;
}

export function isRunning(pid) {
  try {
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

const chromiumPath = '/usr/bin/chromium';

// Chromium with a new empty profile, which is removed when it closes.
export class Browser {
  // `extraArgs`: more chromium switches.
  static async launch(extraArgs = []) {
    if (!fs.existsSync(chromiumPath)) {
      throw new Error(`The browser tests drive Debian's chromium, and there is no ${chromiumPath}: `
        + 'apt-get install chromium (scripts/setup does).');
    }
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      viewport: { width: 900, height: 1000 },
      // Without the background-networking switches chromium reaches out to
      // the network, which this machine refuses.
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
    });
    return new Browser(context, profile);
  }

  constructor(context, profile) {
    this.context = context;
    this.profile = profile;
  }

  // A new tab on `url` whose page problems fail the test that reads them;
  // `beforeLoad` runs in the page before its own scripts: a function, or a
  // list of functions and [function, argument] pairs, run in order.
  // `screen` ({ width, height, deviceScaleFactor }) sets the window's size
  // in CSS pixels and the device pixel ratio.
  async open(url, { beforeLoad = [], screen } = {}) {
    const page = await this.context.newPage();
    if (screen) {
      const session = await this.context.newCDPSession(page);
      await session.send('Emulation.setDeviceMetricsOverride', { ...screen, mobile: false });
    }
    for (const script of [beforeLoad].flat(1)) {
      await page.addInitScript(...(Array.isArray(script) ? script : [script]));
    }
    page.problems = [];
    page.on('pageerror', (error) => page.problems.push(error.message));
    await page.goto(url);
    return page;
  }

  async close() {
    await this.context.close();
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// What every browser test file shares: a device set and a browser for all
// of its tests, made before the first (then `ready` runs) and removed after
// the last. Their places are filled in the returned object.
export function devicesAndBrowser(ready = () => {}) {
  const shared = {};
  before(async () => {
    shared.devices = new VirtualDevices();
    shared.browser = await Browser.launch();
    await ready(shared);
  });
  after(async () => {
    await shared.browser?.close();
    shared.devices?.dispose();
  });
  return shared;
}

// The same with a booted phone that takes input at once (the indigo
// transport without a dtuhidd) and a viewer that shows it alone, stopped
// after the last test: in `udid` and `viewer`.
export function viewerOfOnePhone() {
  const shared = devicesAndBrowser(async (shared) => {
    shared.udid = shared.devices.createBooted({ knobs: ['transport=indigo'] });
    shared.viewer = await Viewer.start(shared.udid);
  });
  after(() => shared.viewer?.stop());
  return shared;
}

// The panel of the simulator `udid` on a page that shows several, as a selector.
export const panelOf = (udid) => `.panel[data-udid="${udid}"]`;

// What the page's screen shows (the first, or the one in the panel `within`
// selects), or what the PNG file `png` (Base64) holds, read back in the
// page: each sample point's colour (fractions of the picture), and the
// picture's size (0 before the first picture).
export async function canvasColours(page, points, within = '', png = null) {
  return page.evaluate(async ({ points, within, png }) => {
    const screen = png
      ? await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))]))
      : document.querySelector(`${within} .screen`);
    const [width, height] = png ? [screen.width, screen.height] : [screen.videoWidth, screen.videoHeight];
    if (width === 0) return { width: 0, height: 0, colours: [] };
    const probe = document.createElement('canvas');
    probe.width = width;
    probe.height = height;
    const context = probe.getContext('2d', { willReadFrequently: true });
    context.drawImage(screen, 0, 0);
    const colours = points.map(([x, y]) => {
      const px = Math.min(width - 1, Math.floor(x * width));
      const py = Math.min(height - 1, Math.floor(y * height));
      return [...context.getImageData(px, py, 1, 1).data.subarray(0, 3)];
    });
    return { width, height, colours };
  }, { points, within, png });
}

const isRed = ([r, g, b]) => r > 170 && g < 90 && b < 90;

// The device draws a red bar along its interface's top edge: in an upright
// picture (the screen's, or the PNG file `png`'s) it lies along the top rows
// and touches no other edge. Empty when upright, else what is wrong.
export async function uprightProblem(page, png = null) {
  const inset = 0.006;
  const points = [];
  for (let i = 0; i < 10; ++i) {
    const t = 0.05 + i * 0.1;
    points.push([t, inset], [t, 1 - inset], [inset, t], [1 - inset, t]);
  }
  const { colours, width, height } = await canvasColours(page, points, '', png);
  if (width === 0) return 'no picture yet';
  for (let i = 0; i < points.length; i += 4) {
    const [top, bottom, left, right] = colours.slice(i, i + 4).map(isRed);
    if (!top) return `no marker at the top, x ${points[i][0].toFixed(2)}`;
    if (bottom || left || right) return `marker on another edge near ${points[i + 1].join(', ')}`;
  }
  return '';
}

// A page's beforeLoad that notes the address of the last stream it opened.
export function noteStreamAddress() {
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(address, ...rest) {
      super(address, ...rest);
      window.streamAddress = address;
    }
  };
}

// The picture size in pixels that stream asked for, null when it asked for none.
export async function askedSide(page) {
  const side = await page.evaluate(() => new URL(window.streamAddress).searchParams.get('max-side'));
  return side === null ? null : Number(side);
}

// Resolves with the next decoded pictures' details (count of them).
export async function nextPictures(page, count) {
  return page.evaluate((count) => new Promise((resolve) => {
    const screen = document.querySelector('.screen');
    const details = [];
    const listener = (event) => {
      details.push(event.detail);
      if (details.length === count) {
        screen.removeEventListener('picture', listener);
        resolve(details);
      }
    };
    screen.addEventListener('picture', listener);
  }), count);
}
