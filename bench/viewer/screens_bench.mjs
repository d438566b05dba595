// Several screens in one page, in headless chromium: two virtual phones
// animating at 60 fps, opened from the viewer's device list side by side,
// against one of them alone. For each case: the pictures each screen's
// decoder gives a second (goal: each of two within 10 % of one alone), and
// the CPU it takes, in cores: each screen's helper, the viewer, chromium
// (all its processes) and the whole machine, the last also per screen.
//
// Usage: node bench/viewer/screens_bench.mjs [seconds per case] (after a
// release build; VEMRA_BIN_DIR names another bin folder). Figures are
// indicative on a shared machine: the load is printed with them.
import fs from 'node:fs';
import { installDecoderWatch } from '../../tests/browser/support/decoder_watch.mjs';
import { Browser, Viewer, childrenOf } from '../../tests/browser/support/viewer_fixture.mjs';
import { VirtualDevices, eventually } from '../../tests/browser/support/virtual_devices.mjs';
import { loadAverages, machineLoad } from './machine_load.mjs';

const seconds = Number(process.argv[2] ?? 15);
const warmUpMs = 3000;
const fps = 60;
// Each panel's room stays above the viewer's --max-side, so one screen alone
// and two side by side stream pictures of the same size.
const maxSide = 800;
const screen = { width: 1800, height: 1000, deviceScaleFactor: 1 };
const ticksPerSecond = 100; // USER_HZ

function processTicks(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]); // utime, stime
  } catch {
    return 0;
  }
}

function treeOf(pid) {
  return [pid, ...childrenOf(pid).flatMap((child) => { try { return treeOf(child); } catch { return []; } })];
}

function machineBusyTicks() {
  const [, ...fields] = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).map(Number);
  return fields.slice(0, 8).reduce((sum, value) => sum + value, 0) - fields[3] - fields[4]; // less idle, iowait
}

// CPU ticks of each stream helper, the viewer, chromium and the machine.
function sample(viewer, helpers) {
  const chromium = treeOf(process.pid).filter((pid) => pid !== process.pid && !treeOf(viewer.pid).includes(pid));
  return {
    helpers: helpers.map(processTicks),
    viewer: processTicks(viewer.pid),
    chromium: chromium.reduce((sum, pid) => sum + processTicks(pid), 0),
    machine: machineBusyTicks(),
  };
}

async function screensCase(devices, browser, udids) {
  const viewer = await Viewer.start(null, ['--fps', String(fps), '--max-side', String(maxSide)]);
  try {
    const page = await browser.open(viewer.url, { beforeLoad: installDecoderWatch, screen });
    for (const udid of udids) {
      const open = page.locator(`#devices tr[data-udid="${udid}"] .open`);
      await eventually(async () => (await open.count()) === 1 && await open.isEnabled(), 'the list');
      await open.click();
    }
    await eventually(async () => (await page.evaluate(() => window.decoderWatch.outputsBy))
      .filter((outputs) => outputs > 0).length === udids.length, 'a picture on every screen');
    await page.waitForTimeout(warmUpMs);
    const helpers = viewer.children().filter((pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('stream'));
    const before = { outputs: await page.evaluate(() => [...window.decoderWatch.outputsBy]), ...sample(viewer, helpers) };
    const startedAt = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const after = { outputs: await page.evaluate(() => [...window.decoderWatch.outputsBy]), ...sample(viewer, helpers) };
    const elapsed = (Date.now() - startedAt) / 1000;
    const cores = (ticks) => ticks / ticksPerSecond / elapsed;
    const shapes = await page.locator('.shape').allTextContents();
    const dropped = (await page.locator('.dropped').allTextContents()).map((text) => Number(text.split(' ')[0]));
    await page.close();
    return {
      decoded: after.outputs.map((count, i) => (count - before.outputs[i]) / elapsed),
      helpers: after.helpers.map((ticks, i) => cores(ticks - before.helpers[i])),
      viewer: cores(after.viewer - before.viewer),
      chromium: cores(after.chromium - before.chromium),
      machine: cores(after.machine - before.machine),
      shapes,
      dropped,
    };
  } finally {
    await viewer.stop();
  }
}

const devices = new VirtualDevices();
const browser = await Browser.launch();
try {
  const phones = ['Bench Phone 1', 'Bench Phone 2'].map((name) => devices.createBooted({ animate: true, name }));
  console.log(`screens benchmark: ${seconds} s per case, --fps ${fps} --max-side ${maxSide}, headless chromium; ` +
    machineLoad());
  const alone = await screensCase(devices, browser, phones.slice(0, 1));
  const both = await screensCase(devices, browser, phones);
  for (const [name, result] of [['one screen alone', alone], ['two screens', both]]) {
    console.log(`\n== ${name} (${result.shapes.join('; ')})`);
    console.log(`decoded per second, each screen: ${result.decoded.map((rate) => rate.toFixed(1)).join(', ')}; ` +
      `video dropped by the page to keep up, since it opened: ${result.dropped.join(', ')}`);
    console.log(`CPU in cores: helpers ${result.helpers.map((c) => c.toFixed(2)).join(', ')}; viewer ` +
      `${result.viewer.toFixed(2)}; chromium ${result.chromium.toFixed(2)}; machine ${result.machine.toFixed(2)} ` +
      `(${(result.machine / result.decoded.length).toFixed(2)} per screen, other users' work included)`);
  }
  const worst = Math.min(...both.decoded) / alone.decoded[0];
  console.log(`\ngoal: each of two screens within 10 % of one alone: the slower decodes ${(100 * worst).toFixed(1)} % ` +
    `of one alone: ${worst >= 0.9 ? 'met' : 'NOT met'}`);
  console.log(`load after: ${loadAverages()}`);
} finally {
  await browser.close();
  devices.dispose();
}
