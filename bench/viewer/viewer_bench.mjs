// The viewer end to end, in headless chromium: how long a tap takes to show
// as its finger mark in a decoded picture, and a screen change to become a
// decoded picture in the page, at 30 and 60 fps, at 1280 pixels and at full
// size, on the machine as it is and with one core kept busy by a CPU hog.
//
// Tap: a still virtual phone; the mouse goes down on the page and up again,
// and each time the decoded pictures are watched (a wrapper round the
// page's VideoDecoder) for the finger mark to come, then to go.
//
// Animation: a virtual phone draws a new picture every frame, each with its
// frame counter and draw time (CLOCK_MONOTONIC) logged. The viewer logs,
// for each video frame, when it read it from its helper and when the page's
// socket took it. The page reads the counter back from every decoded
// picture; its clock is tied to CLOCK_MONOTONIC by the round trip with the
// smallest spread. Each counter's first picture gives one sample:
//
//   draw -> helper stdout     the device's draw to the viewer's read
//   viewer relay              the viewer's read to the socket taking it
//   helper stdout -> decoded  the viewer's read to the decoded picture
//   draw -> decoded           the device's draw to the decoded picture
//
// with the decoder's depth when each chunk was submitted, and the pictures
// decoded and shown a second.
//
// With --recording, only the animation at 60 fps and 1280 pixels runs, on the
// machine as it is, without and then with the page's Record button on: the
// relay's latency with a recording written beside it.
//
// Usage: node bench/viewer/viewer_bench.mjs [--recording] [seconds per case] [taps]
// (after a release build; VEMRA_BIN_DIR names another bin folder). Figures
// are indicative on a shared machine: the load is printed with them.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { installDecoderWatch } from '../../tests/browser/support/decoder_watch.mjs';
import { installFrameCounter } from '../../tests/browser/support/frame_counter.mjs';
import { Browser, Viewer } from '../../tests/browser/support/viewer_fixture.mjs';
import { VirtualDevices, eventually } from '../../tests/browser/support/virtual_devices.mjs';
import { loadAverages, machineLoad } from './machine_load.mjs';

const numbers = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const seconds = Number(numbers[0] ?? 15);
const taps = Number(numbers[1] ?? 100); // a p99 needs a hundred
const recordingOnly = process.argv.includes('--recording');
const warmUpMs = 2000;
// Room for the full 1170x2532 picture: the page asks for what it can show.
const screen = { width: 900, height: 1000, deviceScaleFactor: 3 };
const tapPoint = [0.3, 0.7];

// In the page: every decoded picture's counter (animation) or whether it
// holds the finger mark at the tap point (tap), with when it was decoded.
function watchDecodedPictures([kind, tapPoint]) {
  window.decoded = [];
  window.decoderWatch.onOutput = async (frame) => {
    const decodedAt = performance.now();
    const { timestamp } = frame;
    if (kind === 'counter') {
      const counter = await window.frameCounter.ofFrame(frame);
      window.decoded.push({ timestamp, decodedAt, counter });
      return;
    }
    const { width, height } = frame.visibleRect;
    const rect = { x: Math.floor(tapPoint[0] * width) & ~1, y: Math.floor(tapPoint[1] * height) & ~1, width: 2, height: 2 };
    const copy = frame.clone();
    const pixel = new Uint8Array(copy.allocationSize({ rect, format: 'RGBA' }));
    await copy.copyTo(pixel, { rect, format: 'RGBA' });
    copy.close();
    const [r, g, b] = pixel;
    window.decoded.push({ timestamp, decodedAt, mark: r < 100 && g > 150 && b < 180 });
  };
}

// CLOCK_MONOTONIC ns minus the page's performance.now() in ns, from the
// round trip with the smallest spread.
async function pageClockOffset(page) {
  let best = null;
  for (let i = 0; i < 60; ++i) {
    const before = process.hrtime.bigint();
    const now = await page.evaluate(() => performance.now());
    const after = process.hrtime.bigint();
    const spread = after - before;
    if (!best || spread < best.spread) best = { spread, offset: (before + after) / 2n - BigInt(Math.round(now * 1e6)) };
  }
  return best;
}

function percentile(values, fraction) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

const row = (name, values) =>
  `${name.padEnd(26)} ${[0.5, 0.9, 0.99].map((f) => percentile(values, f).toFixed(1).padStart(7)).join(' ')}` +
  `${String(values.length).padStart(7)}`;

async function openPage(browser, viewer) {
  const page = await browser.open(viewer.url, { beforeLoad: [installDecoderWatch, installFrameCounter], screen });
  await eventually(async () => (await page.evaluate(() => window.decoderWatch.outputs)) > 0, 'a picture');
  return page;
}

// The page's own pointer events, each with the time the browser took it in.
function watchPointer() {
  window.pointerAt = [];
  const screen = document.querySelector('.screen');
  for (const type of ['pointerdown', 'pointerup']) {
    screen.addEventListener(type, (event) => window.pointerAt.push(event.timeStamp), { capture: true });
  }
}

// CLOCK_REALTIME ns minus CLOCK_MONOTONIC ns, as this process sees them.
function wallClockOffset() {
  return BigInt(Math.round((performance.timeOrigin + performance.now()) * 1e6)) - process.hrtime.bigint();
}

// The viewer's timing log: video timestamp -> when it read the frame from
// its helper and when the page's socket took it (CLOCK_MONOTONIC ns).
function readTimingLog(file) {
  const relayed = new Map();
  for (const line of fs.readFileSync(file, 'utf8').trim().split('\n')) {
    const [, timestamp, read, sent] = line.split(' ');
    relayed.set(Number(timestamp), { read: BigInt(read), sent: BigInt(sent) });
  }
  return relayed;
}

function makeTimingFile() {
  return path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-viewer-bench-')), 'timing.log');
}

// Each tap from the page's pointer event to the first decoded picture that
// shows it, split at the device's journal and at the viewer's read of that
// picture from its helper; and the first tap's own figures, the least warm.
// The taps begin once the stream's start is over, as a person's would.
async function tapCase(devices, browser, fps) {
  const udid = devices.createBooted({ name: 'Bench Phone', knobs: ['transport=indigo'] });
  const timingFile = makeTimingFile();
  const viewer = await Viewer.start(udid, ['--fps', String(fps), '--max-side', '1280', '--timing-log', timingFile]);
  try {
    const page = await openPage(browser, viewer);
    await page.evaluate(watchDecodedPictures, ['mark', tapPoint]);
    await page.evaluate(watchPointer);
    await page.waitForTimeout(warmUpMs);
    const box = await page.locator('.screen').boundingBox();
    await page.mouse.move(box.x + tapPoint[0] * box.width, box.y + tapPoint[1] * box.height);
    const shown = [];
    const markShown = (mark, since) => page.evaluate(([mark, since]) =>
      window.decoded.find((picture) => picture.decodedAt > since && picture.mark === mark), [mark, since]);
    for (let tap = 0; tap < taps; ++tap) {
      for (const [phase, mark] of [['down', true], ['up', false]]) {
        const before = await page.evaluate(() => window.pointerAt.length);
        await (phase === 'down' ? page.mouse.down() : page.mouse.up());
        const pointerAt = await eventually(() => page.evaluate((n) => window.pointerAt[n], before), 'the pointer event');
        const picture = await eventually(() => markShown(mark, pointerAt), `the mark ${mark ? 'shown' : 'gone'}`, 5000);
        shown.push({ phase, pointerAt, picture });
      }
      await page.waitForTimeout(50 + Math.random() * 100); // taps at no fixed phase to the frames
    }
    const clock = await pageClockOffset(page);
    const wallOffset = wallClockOffset();
    await page.close();
    await viewer.stop(); // the timing log is whole once the viewer ended

    const relayed = readTimingLog(timingFile);
    const touches = devices.timedJournal(udid).filter((event) => event.kind === 'touch');
    const pageTime = (ms) => BigInt(Math.round(ms * 1e6)) + clock.offset;
    const journalTime = (seconds) => BigInt(Math.round(seconds * 1e9)) - wallOffset;
    const ms = (ns) => Number(ns) / 1e6;
    const samples = {
      'tap down -> mark decoded': [], 'tap up -> mark gone': [],
      'pointer -> device journal': [], 'journal -> viewer read': [], 'viewer read -> decoded': [],
    };
    shown.forEach(({ phase, pointerAt, picture }, index) => {
      samples[phase === 'down' ? 'tap down -> mark decoded' : 'tap up -> mark gone'].push(picture.decodedAt - pointerAt);
      const touch = touches[index];
      const relay = relayed.get(picture.timestamp);
      if (!touch || !relay) return;
      samples['pointer -> device journal'].push(ms(journalTime(touch.time) - pageTime(pointerAt)));
      samples['journal -> viewer read'].push(ms(relay.read - journalTime(touch.time)));
      samples['viewer read -> decoded'].push(ms(pageTime(picture.decodedAt) - relay.read));
    });
    const [down, up] = shown.map(({ pointerAt, picture }) => picture.decodedAt - pointerAt);
    return { samples, first: { down, up } };
  } finally {
    await viewer.stop();
    fs.rmSync(path.dirname(timingFile), { recursive: true, force: true });
  }
}

async function animationCase(devices, browser, fps, maxSide, recording = false) {
  const udid = devices.createBooted({ animate: true, name: 'Bench Phone' });
  const timingFile = makeTimingFile();
  const options = ['--fps', String(fps), '--timing-log', timingFile, '--record-dir', path.dirname(timingFile),
    ...(maxSide ? ['--max-side', String(maxSide)] : [])];
  const viewer = await Viewer.start(udid, options);
  try {
    const page = await openPage(browser, viewer);
    if (recording) {
      await page.locator('.record').click();
      await eventually(async () => (await page.locator('.record').textContent()) === 'Stop recording', 'recording');
    }
    await page.evaluate(watchDecodedPictures, ['counter']);
    await page.evaluate(() => {
      window.shown = 0;
      document.querySelector('.screen').addEventListener('picture', () => ++window.shown);
    });
    await page.waitForTimeout(warmUpMs);
    const clock = await pageClockOffset(page);
    const startedAt = await page.evaluate(() => {
      window.decoded = [];
      window.shown = 0;
      return performance.now();
    });
    await page.waitForTimeout(seconds * 1000);
    const { decoded, shown, submitted, shape } = await page.evaluate((startedAt) => ({
      decoded: window.decoded,
      shown: window.shown,
      submitted: window.decoderWatch.submitted.filter((chunk) => chunk.at >= startedAt),
      shape: document.querySelector('.shape').textContent,
    }), startedAt);
    await page.close();
    await viewer.stop(); // the timing log is whole once the viewer ended

    const draws = devices.frameLog(udid);
    const relayed = readTimingLog(timingFile);
    const pageTime = (ms) => BigInt(Math.round(ms * 1e6)) + clock.offset;
    const ms = (ns) => Number(ns) / 1e6;
    const splits = { 'draw -> helper stdout': [], 'viewer relay': [], 'helper stdout -> decoded': [], 'draw -> decoded': [] };
    const seen = new Set();
    for (const picture of decoded) {
      if (picture.counter === null || seen.has(picture.counter)) continue;
      seen.add(picture.counter);
      const draw = draws.get(picture.counter);
      const relay = relayed.get(picture.timestamp);
      if (draw === undefined || !relay) continue;
      splits['draw -> helper stdout'].push(ms(relay.read - draw));
      splits['viewer relay'].push(ms(relay.sent - relay.read));
      splits['helper stdout -> decoded'].push(ms(pageTime(picture.decodedAt) - relay.read));
      splits['draw -> decoded'].push(ms(pageTime(picture.decodedAt) - draw));
    }
    const depths = submitted.map((chunk) => chunk.depth);
    return { splits, shape, shownPerSecond: shown / seconds, decodedPerSecond: decoded.length / seconds,
      deepest: Math.max(...depths), depthP99: percentile(depths, 0.99), clockSpread: ms(clock.spread / 2n) };
  } finally {
    await viewer.stop();
    fs.rmSync(path.dirname(timingFile), { recursive: true, force: true });
  }
}

function startHog() {
  return spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' });
}

const devices = new VirtualDevices();
const browser = await Browser.launch();
let hog = null;
try {
  if (recordingOnly) {
    console.log(`viewer relay with a recording: ${seconds} s per case, --fps 60 --max-side 1280, headless chromium`);
    for (const recording of [false, true]) {
      console.log(`\n== ${recording ? 'recording' : 'not recording'}; ${machineLoad()}`);
      console.log('                             p50     p90     p99 samples  (ms)');
      const result = await animationCase(devices, browser, 60, 1280, recording);
      console.log(`decoded ${result.decodedPerSecond.toFixed(1)}/s, shown ${result.shownPerSecond.toFixed(1)}/s`);
      for (const [name, values] of Object.entries(result.splits)) console.log(row(name, values));
    }
  }
  if (!recordingOnly) {
    console.log(`viewer benchmark: ${seconds} s per animation case, ${taps} taps per tap case, headless chromium`);
  }
  for (const load of recordingOnly ? [] : ['as it is', 'with a CPU hog']) {
    if (load !== 'as it is') hog = startHog();
    console.log(`\n== ${load}; ${machineLoad()}`);
    console.log('                             p50     p90     p99 samples  (ms)');
    const tap = await tapCase(devices, browser, 60);
    console.log("-- tap, --fps 60 --max-side 1280, from the page's pointer event:");
    for (const [name, values] of Object.entries(tap.samples)) console.log(row(name, values));
    console.log(`first tap: down -> mark decoded ${tap.first.down.toFixed(1)}, up -> mark gone ${tap.first.up.toFixed(1)}`);
    for (const fps of [30, 60]) {
      for (const maxSide of [1280, null]) {
        const result = await animationCase(devices, browser, fps, maxSide);
        console.log(`-- animation --fps ${fps} ${maxSide ? `--max-side ${maxSide}` : 'full size'}: ${result.shape};` +
          ` decoded ${result.decodedPerSecond.toFixed(1)}/s, shown ${result.shownPerSecond.toFixed(1)}/s;` +
          ` decoder depth at submit p99 ${result.depthP99}, at most ${result.deepest};` +
          ` clock tie ±${result.clockSpread.toFixed(2)} ms`);
        for (const [name, values] of Object.entries(result.splits)) console.log(row(name, values));
      }
    }
    console.log(`load after: ${loadAverages()}`);
  }
} finally {
  hog?.kill();
  await browser.close();
  devices.dispose();
}
