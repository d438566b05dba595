// The page's Stats overlay and Screenshot button: figures the page measures
// and the viewer's own drop count, and a PNG of the screen at its full size
// saved under the device's name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import {
  Viewer, clientTextFrame, devicesAndBrowser, rawStreamSocket, uprightProblem, webSocketFrames,
} from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

// The overlay's figures, as numbers (NaN for one not measured yet).
const figures = (page) => page.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll('.health [data-figure]')].map((figure) => [figure.dataset.figure, Number(figure.textContent)])));

// The viewer's drop count as its log says it when the page closed.
async function droppedAtClose(viewer) {
  await eventually(() => viewer.log.includes('page 1: closed ('), 'the page\'s end');
  return Number(/page 1: closed \(\d+ frames relayed, (\d+) dropped/.exec(viewer.log)[1]);
}

test('the Stats button shows plausible figures of the page\'s own and the viewer\'s drop count', async () => {
  const udid = shared.devices.createBooted({ animate: true, knobs: ['transport=indigo'] });
  const viewer = await Viewer.start(udid, ['--fps', '30']);
  try {
    const page = await shared.browser.open(viewer.url);
    const stats = page.locator('.stats');
    const overlay = page.locator('.health');
    assert.equal(await overlay.isVisible(), false);
    assert.equal(await stats.getAttribute('aria-pressed'), 'false');
    await stats.click();
    assert.equal(await stats.getAttribute('aria-pressed'), 'true');
    assert.equal(await overlay.isVisible(), true);

    // Thirty pictures a second at most, from a device that draws sixty.
    const running = await eventually(async () => {
      const now = await figures(page);
      return now.fps > 0 && now.kbps > 0 && now.decode >= 0 && now;
    }, 'figures of a running stream');
    assert.ok(running.fps <= 36, `${running.fps} fps`);
    assert.ok(running.decode < 1000, `${running.decode} ms to decode`);
    assert.ok(Number.isInteger(running['page-drops']), `${running['page-drops']} dropped by the page`);
    assert.ok(Number.isNaN(running.touch), 'a touch figure before any touch');
    const sparkline = () => page.evaluate(() => {
      const canvas = document.querySelector('.health .sparkline');
      return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((byte) => byte > 0);
    });
    await eventually(sparkline, 'a sparkline');

    const box = await page.locator('.screen').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const touched = await eventually(async () => {
      const now = await figures(page);
      return now.touch >= 0 && now;
    }, 'a touch figure');
    assert.ok(touched.touch < 5000, `${touched.touch} ms from a touch to a picture`);

    await stats.click();
    assert.equal(await overlay.isVisible(), false);
    assert.equal(await stats.getAttribute('aria-pressed'), 'false');
    const shown = (await figures(page))['viewer-drops'];
    assert.deepEqual(page.problems, []);
    await page.close();
    assert.equal(shown, await droppedAtClose(viewer));
  } finally {
    await viewer.stop();
  }
});

test('a page that fell behind is told how many frames the viewer dropped for it, once a second at most', async () => {
  const viewer = await Viewer.start(shared.devices.createBooted({ animate: true }), ['--fps', '60']);
  const socket = await rawStreamSocket(viewer);
  const opened = Date.now();
  try {
    // It reads nothing for a while, and asks for key frames, the largest
    // frames there are, again and again.
    for (const end = Date.now() + 8000; Date.now() < end;) {
      socket.write(clientTextFrame('{"type":"keyframe"}'));
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    // Then it reads again, until its count has stood still for 3 s.
    const told = [];
    const changed = [];
    await webSocketFrames(socket, ({ payload }) => {
      if (payload[0] === 4) {
        const event = JSON.parse(payload.subarray(5).toString());
        if (event.type === 'stats') {
          told.push(event.viewerDropped);
          changed.push(Date.now());
        }
      }
      return told.length > 0 && Date.now() - changed.at(-1) > 3000;
    });
    assert.ok(told.length > 0 && told.at(-1) > 0, `told ${told.join(', ')}`);
    // Only changes, rising.
    told.forEach((count, i) => assert.ok(i === 0 || count > told[i - 1], `told ${told.join(', ')}`));
    // Those waiting for the page came together; one a second at most.
    assert.ok(told.length <= (Date.now() - opened) / 1000 + 1, `told ${told.length} times`);
    socket.destroy();
    assert.equal(told.at(-1), await droppedAtClose(viewer));
  } finally {
    socket.destroy();
    await viewer.stop();
  }
});

// Clicks the Screenshot button; the file saved, and its name.
async function screenshot(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('.screenshot').click()]);
  const file = `${shared.devices.folder}/${download.suggestedFilename()}`;
  await download.saveAs(file);
  return { name: download.suggestedFilename(), png: fs.readFileSync(file) };
}

test('the Screenshot button saves the screen at its full size, upright after a turn, named after the device', async () => {
  const udid = shared.devices.createBooted({ name: 'Téléphone/1' });
  const viewer = await Viewer.start(udid, ['--max-side', '640']);
  try {
    const page = await shared.browser.open(viewer.url);
    const turns = [
      { orientation: 1, shape: 'portrait', size: [1170, 2532] },
      { orientation: 3, shape: 'landscape', size: [2532, 1170] },
    ];
    for (const { orientation, shape, size } of turns) {
      shared.devices.rotate(udid, orientation);
      await eventually(async () => (await page.locator('.shape').textContent())?.startsWith(shape), shape);
      const { name, png } = await screenshot(page);
      assert.match(name, /^Téléphone-1 \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png$/);
      // The PNG signature, then the header chunk's width and height.
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size, shape);
      assert.equal(await uprightProblem(page, png.toString('base64')), '', shape);
    }

    shared.devices.shutdown(udid);
    await page.locator('.screenshot').click();
    await eventually(async () => (await page.locator('.events li.notice').allTextContents())
      .includes('The simulator Téléphone/1 is not booted (Shutdown): it has no screen to take.'), 'why there is none');
    assert.deepEqual(page.problems, []);
  } finally {
    await viewer.stop();
  }
});
