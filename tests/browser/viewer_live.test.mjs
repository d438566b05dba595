// The page stays live: it shows fewer pictures, never older ones. Its one
// decoder lives as long as the stream, holds at most one picture waiting,
// and a page too slow to keep up drops video rather than fall behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { installDecoderWatch } from './support/decoder_watch.mjs';
import { installFrameCounter } from './support/frame_counter.mjs';
import { Viewer, devicesAndBrowser, rawStreamSocket, webSocketFrames } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

const watched = (page) => page.evaluate(() => {
  const { made, configured, submitted, outputs } = window.decoderWatch;
  return { made, configured, submitted, outputs, keyFrames: submitted.filter((chunk) => chunk.key).length };
});

// Slows the page's showing of each picture down to `ms` of its thread.
function slowShowing(ms) {
  const write = WritableStreamDefaultWriter.prototype.write;
  WritableStreamDefaultWriter.prototype.write = function (chunk) {
    for (const end = performance.now() + ms; performance.now() < end;) { /* busy, as a costly draw */ }
    return write.call(this, chunk);
  };
}

// The device's process (launchd_sim with its UDID on its command line).
function devicePid(udid) {
  return Number(execFileSync('pgrep', ['-f', `launchd_sim.*${udid}`], { encoding: 'utf8' }).trim().split('\n')[0]);
}

test('20 key-frame requests in a row make no new decoder and lose no picture', async () => {
  const udid = shared.devices.createBooted();
  const viewer = await Viewer.start(udid);
  try {
    const page = await shared.browser.open(viewer.url, { beforeLoad: installDecoderWatch });
    await eventually(async () => (await watched(page)).outputs > 0, 'a picture');
    for (let request = 1; request <= 20; ++request) {
      const before = (await watched(page)).keyFrames;
      await page.getByRole('button', { name: 'Key frame' }).click();
      await eventually(async () => (await watched(page)).keyFrames > before, `key frame ${request}`);
    }
    const settled = await eventually(async () => {
      const now = await watched(page);
      return now.outputs === now.submitted.length && now;
    }, 'every chunk decoded');
    // Each key frame came after a config like the first.
    assert.equal(settled.made, 1);
    assert.equal(settled.configured, 1);
    assert.ok(settled.keyFrames >= 21, `${settled.keyFrames} key frames`);
    assert.equal(await page.locator('.dropped').textContent(), '');
    assert.deepEqual(page.problems, []);
  } finally {
    await viewer.stop();
  }
});

test('a page that decodes or shows slowly keeps its latency bounded and shows the latest picture once the screen is still', async (t) => {
  const cases = [
    { name: 'slow decoder', beforeLoad: [[installDecoderWatch, { outputDelay: 250 }]], drops: true },
    { name: 'slow showing', beforeLoad: [installDecoderWatch, [slowShowing, 80]], drops: false },
  ];
  for (const { name, beforeLoad, drops } of cases) {
    const udid = shared.devices.createBooted({ animate: true });
    const viewer = await Viewer.start(udid, ['--fps', '60']);
    let stopped = null;
    try {
      const page = await shared.browser.open(viewer.url, { beforeLoad: [...beforeLoad, installFrameCounter] });
      await page.evaluate(() => {
        window.shown = [];
        document.querySelector('.screen').addEventListener('picture', (event) => window.shown.push(event.detail));
      });
      await eventually(async () => (await page.evaluate(() => window.shown.length)) >= 5, `${name}: pictures`);
      await page.waitForTimeout(5000); // the page runs behind a busy stream for a while
      const shown = await page.evaluate(() => window.shown);
      const { submitted } = await watched(page);
      const deepest = Math.max(...submitted.filter((chunk) => !chunk.key).map((chunk) => chunk.depth));
      const oldest = Math.max(...shown.map((picture) => picture.shownAt - picture.arrival));
      t.diagnostic(`${name}: ${shown.length} pictures shown, deepest decoder at a delta's submit ${deepest}, ` +
        `oldest picture ${oldest.toFixed(0)} ms after its arrival`);
      assert.ok(deepest <= 1, `${name}: a delta frame was submitted behind ${deepest} others`);
      // Eight pictures waiting, as a decoder that never drops would have,
      // take 2 s here; the bound leaves a slow machine room.
      assert.ok(oldest < 1500, `${name}: a picture was shown ${oldest} ms after it arrived`);
      // Four pictures a second come out of that decoder, sixty go in.
      if (drops) assert.match(await page.locator('.dropped').textContent(), /^\d+ video frames dropped to keep up$/);

      stopped = devicePid(udid);
      process.kill(stopped, 'SIGSTOP');
      const frames = shared.devices.frameLog(udid);
      const last = Math.max(...frames.keys());
      // A change the device made as it stopped may not be in its log yet.
      await eventually(async () => {
        const counter = await page.evaluate(() => window.frameCounter.ofScreen());
        return counter === last || counter === last + 1;
      }, `${name}: the last picture, ${last}`);
      assert.deepEqual(page.problems, []);
    } finally {
      if (stopped) process.kill(stopped, 'SIGCONT');
      await viewer.stop();
    }
  }
});

test('each of the helper\'s frames goes to the page in one WebSocket frame, however large', async () => {
  // Cut into fragments, a frame leaves (and is logged as sent) only after
  // each fragment had its turn on the viewer's thread.
  const viewer = await Viewer.start(shared.devices.createBooted({ animate: true }));
  const socket = await rawStreamSocket(viewer);
  try {
    const frames = await webSocketFrames(socket, (frame, all) => all.length === 12);
    assert.equal(frames.length, 12);
    assert.deepEqual(frames.filter((frame) => !frame.fin || frame.opcode !== 2), []);
    // A full-size key frame is larger than a fragment was (4 KiB).
    const lengths = frames.map((frame) => frame.payload.length);
    assert.ok(lengths.some((length) => length > 4096), lengths.join(' '));
  } finally {
    socket.destroy();
    await viewer.stop();
  }
});
