// The viewer end to end, in headless chromium: how long a screen change
// takes to become a decoded picture in the page, and what the viewer itself
// costs per relayed frame.
//
// An animated virtual phone draws a new picture 60 times a second, each with
// its frame counter and its draw time (CLOCK_MONOTONIC) logged. The viewer
// runs with --fps 60 --max-side 1280 and logs, for each video frame, when it
// read the frame from its helper and when the page's socket took it. The
// page reads the counter back from every decoded picture (WebCodecs output
// callback) and notes when the frame's message arrived and when it was
// decoded; its clock is tied to CLOCK_MONOTONIC by the round trip with the
// smallest spread. Each counter's first picture gives one sample:
//
//   draw -> helper stdout     the device's draw to the viewer's read
//   viewer relay              the viewer's read to the socket taking it
//   stdout -> page            the viewer's read to the message in the page
//   page decode               the message to the decoded picture
//   total                     the device's draw to the decoded picture
//
// Usage: node bench/viewer/viewer_bench.mjs [seconds]   (after a release
// build; VEMRA_BIN_DIR names another bin folder). Figures are indicative on
// a shared machine: the load is printed with them.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Browser, Viewer } from '../../tests/browser/support/viewer_fixture.mjs';
import { VirtualDevices, eventually } from '../../tests/browser/support/virtual_devices.mjs';

const seconds = Number(process.argv[2] ?? 15);
const warmUpMs = 2000;
const minimumFrames = 600;

// The frame counter's cells (see virtual-sim/frame_counter.hpp), read in the
// page from the picture just drawn.
function installCounterReader() {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const counterBits = 16, cellCount = counterBits + 4, rowLeft = 0.02, cellSide = 0.048, rowTop = 0.12;
  window.samples = [];
  canvas.addEventListener('picture', (event) => {
    const { width, height } = canvas;
    const size = cellSide * width;
    const band = context.getImageData(0, Math.floor(rowTop * height), width, Math.ceil(size) + 1).data;
    const black = [];
    for (let cell = 0; cell < cellCount; ++cell) {
      const left = rowLeft * width + cell * size;
      const x0 = Math.floor(left + size * 0.25), x1 = Math.max(x0 + 1, Math.floor(left + size * 0.75));
      const y0 = Math.floor(size * 0.25), y1 = Math.max(y0 + 1, Math.floor(size * 0.75));
      let sum = 0;
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) {
          const p = (y * width + x) * 4;
          sum += band[p] + band[p + 1] + band[p + 2];
        }
      }
      const brightness = sum / (3 * (x1 - x0) * (y1 - y0));
      if (brightness > 80 && brightness < 175) return;
      black.push(brightness <= 80);
    }
    if (!black[0] || black[1] || black[cellCount - 2] || !black[cellCount - 1]) return;
    let counter = 0;
    for (let bit = 0; bit < counterBits; ++bit) counter = counter * 2 + (black[2 + bit] ? 1 : 0);
    window.samples.push({ counter, ...event.detail });
  });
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

function cpuNanoseconds(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]);
}

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

const devices = new VirtualDevices();
const browser = await Browser.launch();
const timingFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-viewer-bench-')), 'timing.log');
let viewer;
try {
  const udid = devices.createBooted({ animate: true, name: 'Bench Phone' });
  viewer = await Viewer.start(udid, ['--fps', '60', '--max-side', '1280', '--timing-log', timingFile]);
  const page = await browser.open(viewer.url);
  await eventually(() => viewer.log.includes('First frame'), 'the first frame');
  await page.evaluate(installCounterReader);
  await new Promise((resolve) => setTimeout(resolve, warmUpMs));
  const clock = await pageClockOffset(page);
  const started = { cpu: cpuNanoseconds(viewer.pid), at: process.hrtime.bigint() };
  await page.evaluate(() => { window.samples = []; });
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const samples = await page.evaluate(() => window.samples);
  const window_ = { cpu: cpuNanoseconds(viewer.pid) - started.cpu, ns: Number(process.hrtime.bigint() - started.at) };
  await page.close();
  await viewer.stop();

  const draws = devices.frameLog(udid);
  const relayed = new Map();
  for (const line of fs.readFileSync(timingFile, 'utf8').trim().split('\n')) {
    const [, timestamp, read, sent] = line.split(' ');
    relayed.set(Number(timestamp), { read: BigInt(read), sent: BigInt(sent) });
  }
  const pageTime = (ms) => BigInt(Math.round(ms * 1e6)) + clock.offset;
  const ms = (ns) => Number(ns) / 1e6;
  const splits = { 'draw -> helper stdout': [], 'viewer relay': [], 'stdout -> page': [], 'page decode': [], total: [] };
  const seen = new Set();
  let unmatched = 0;
  for (const sample of samples) {
    if (seen.has(sample.counter)) continue;
    seen.add(sample.counter);
    const draw = draws.get(sample.counter);
    const relay = relayed.get(sample.timestamp);
    if (draw === undefined || !relay || sample.arrival === null) {
      ++unmatched;
      continue;
    }
    const arrival = pageTime(sample.arrival), decoded = pageTime(sample.decodedAt);
    splits['draw -> helper stdout'].push(ms(relay.read - draw));
    splits['viewer relay'].push(ms(relay.sent - relay.read));
    splits['stdout -> page'].push(ms(arrival - relay.read));
    splits['page decode'].push(ms(decoded - arrival));
    splits.total.push(ms(decoded - draw));
  }
  const frames = splits.total.length;
  const relayedInWindow = samples.length;
  console.log(`viewer benchmark: ${seconds} s at --fps 60 --max-side 1280, ${frames} changes measured` +
    ` (${samples.length} pictures decoded, ${unmatched} unmatched), clock tie within ±${ms(clock.spread / 2n).toFixed(2)} ms`);
  console.log(`load: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
  console.log('                          median     p90     p99  (ms)');
  for (const [name, values] of Object.entries(splits)) {
    const row = [0.5, 0.9, 0.99].map((f) => percentile(values, f).toFixed(2).padStart(7)).join(' ');
    console.log(`${name.padEnd(24)} ${row}`);
  }
  console.log(`viewer CPU: ${(window_.cpu / 1e3 / Math.max(1, relayedInWindow)).toFixed(0)} µs per frame` +
    ` (${(100 * window_.cpu / window_.ns).toFixed(1)} % of a core)`);
  const goals = [
    ['total median < 20 ms', percentile(splits.total, 0.5) < 20],
    ['total p99 < 35 ms', percentile(splits.total, 0.99) < 35],
    ['viewer relay median < 1 ms', percentile(splits['viewer relay'], 0.5) < 1],
    [`at least ${minimumFrames} changes measured`, frames >= minimumFrames],
  ];
  for (const [goal, met] of goals) console.log(`${met ? 'met    ' : 'NOT MET'}  ${goal}`);
} finally {
  await viewer?.stop();
  await browser.close();
  devices.dispose();
  fs.rmSync(path.dirname(timingFile), { recursive: true, force: true });
}
