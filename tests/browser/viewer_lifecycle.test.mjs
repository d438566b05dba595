// Every page has its own helper for exactly as long as it is open, and
// nothing a page does (or fails to do) leaves a process, a descriptor or
// memory behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { Viewer, canvasColours, clientTextFrame, devicesAndBrowser, isRunning, rawStreamSocket } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser((shared) => { shared.udid = shared.devices.createBooted({ animate: true }); });

const isSocket = (descriptor) => descriptor.startsWith('socket:');

// A page showing pictures, its helper's process id, the pipes between the
// two, and the sockets the viewer held before the page opened.
async function openShowing(viewer) {
  const before = new Set(viewer.children());
  const socketsBefore = viewer.descriptors().filter(isSocket);
  const page = await shared.browser.open(viewer.url);
  await eventually(async () => (await canvasColours(page, [[0.5, 0.5]])).width > 0, 'a picture');
  const [helper] = viewer.children().filter((pid) => !before.has(pid));
  assert.ok(helper, 'the page\'s helper runs');
  const pipes = [0, 1, 2].map((fd) => fs.readlinkSync(`/proc/${helper}/fd/${fd}`));
  return { page, helper, pipes, socketsBefore };
}

// Once the viewer holds nothing of the closed page `shown`: its ends of the
// helper's pipes and the page's sockets close a moment after the helper
// ended. What it still holds then, it holds for good.
async function letGo(viewer, shown, what) {
  await eventually(() => {
    const held = viewer.descriptors();
    return !held.some((descriptor) => shown.pipes.includes(descriptor))
      && held.filter(isSocket).every((descriptor) => shown.socketsBefore.includes(descriptor));
  }, what);
}

const count = (text, pattern) => (text.match(pattern) ?? []).length;

test('closing the tab ends its helper through its input, and 20 open/close cycles leave nothing behind', async (t) => {
  const viewer = await Viewer.start(shared.udid, ['--max-side', '640']);
  try {
    // The first cycle settles what the viewer keeps for good.
    const first = await openShowing(viewer);
    await first.page.close();
    await eventually(() => !isRunning(first.helper), 'the first helper\'s end');
    await eventually(() => count(viewer.log, /closed \(/g) === 1, 'the first page\'s end');
    await letGo(viewer, first, 'the first page\'s descriptors to close');
    const descriptors = viewer.descriptors();
    const resident = viewer.residentKiB();

    for (let cycle = 2; cycle <= 21; ++cycle) {
      const shown = await openShowing(viewer);
      const closedAt = Date.now();
      await shown.page.close();
      await eventually(() => !isRunning(shown.helper), `helper ${cycle}'s end`);
      const took = Date.now() - closedAt;
      if (cycle === 2) t.diagnostic(`tab closed -> helper ended: ${took} ms`);
      await eventually(() => count(viewer.log, /closed \(/g) === cycle, `page ${cycle}'s end`);
      await letGo(viewer, shown, `page ${cycle}'s descriptors to close`);
    }
    // Each helper ended by itself on the end of its input, never by a signal.
    await eventually(() => count(viewer.log, /the helper exited with status 0/g) === 21, 'every helper\'s status');
    assert.equal(count(viewer.log, /\[vemra-sim-helper\] info: Stopping: Input closed\./g), 21);
    assert.deepEqual(viewer.children(), []);
    assert.deepEqual(viewer.descriptors(), descriptors);
    assert.ok(viewer.residentKiB() < resident + 8 * 1024, `resident ${viewer.residentKiB()} KiB, ${resident} KiB before`);
  } finally {
    await viewer.stop();
  }
});

test('stopping the viewer ends every page\'s helper and tells each page', async () => {
  const viewer = await Viewer.start(shared.udid, ['--max-side', '640']);
  const pages = [await openShowing(viewer), await openShowing(viewer)];
  assert.deepEqual(await viewer.stop(), { code: 0, signal: null });
  for (const { page, helper } of pages) {
    assert.equal(isRunning(helper), false);
    await eventually(async () => (await page.locator('.connection').textContent()).startsWith('Ended: '), 'the end');
    await page.close();
  }
  assert.match(viewer.log, /Stopping: SIGTERM\./);
  assert.equal(count(viewer.log, /the helper exited with status 0/g), 2);
});

test('a page that stops reading loses video, never holds up its helper, and costs bounded memory', async (t) => {
  const viewer = await Viewer.start(shared.udid, ['--fps', '60']);
  // A page that asks for the stream and then reads nothing at all, while it
  // asks for key frames, the largest frames there are, again and again.
  const socket = await rawStreamSocket(viewer);
  try {
    await eventually(() => viewer.log.includes('First frame'), 'the first frame');
    const baseline = viewer.residentKiB();
    let peak = 0;
    for (const end = Date.now() + 15000; Date.now() < end;) {
      socket.write(clientTextFrame('{"type":"keyframe"}'));
      peak = Math.max(peak, viewer.residentKiB());
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    socket.destroy();
    await eventually(() => viewer.log.includes('page 1: closed ('), 'the page\'s end');
    const [, relayed, dropped] = /page 1: closed \((\d+) frames relayed, (\d+) dropped/.exec(viewer.log).map(Number);
    t.diagnostic(`${relayed} frames relayed, ${dropped} dropped; resident ${baseline} KiB, at most ${peak} KiB`);
    // Frames went on arriving from the helper long after the page stopped
    // taking them, and went nowhere.
    assert.ok(dropped > 0, `${dropped} frames dropped, ${relayed} relayed`);
    // What may wait: two MiB of video and a key frame.
    assert.ok(peak < baseline + 16 * 1024, `peak resident ${peak} KiB, ${baseline} KiB at the start`);
    assert.doesNotMatch(viewer.log, /vemra-sim-helper\] (warn|error)/);
  } finally {
    socket.destroy();
    await viewer.stop();
  }
});
