// The viewer's page in a real browser: it shows the virtual phone, follows
// its turns, and tells why the stream ended.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Viewer, canvasColours, devicesAndBrowser, uprightProblem } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

const shapeOf = (page) => page.locator('#shape').textContent();

test('the page shows the phone upright, at its point size, in portrait and after each turn', async () => {
  const udid = shared.devices.createBooted();
  const viewer = await Viewer.start(udid);
  try {
    const page = await shared.browser.open(viewer.url);
    const portrait = { shape: 'portrait, 390×844 pt, 1170×2532 px', css: [390, 844] };
    const landscape = (name) => ({ shape: `${name}, 844×390 pt, 2532×1170 px`, css: [844, 390] });
    const turns = [
      { ...portrait },
      { orientation: 3, ...landscape('landscape-right') },
      { orientation: 4, ...landscape('landscape-left') },
      { orientation: 2, shape: 'portrait-upside-down, 390×844 pt, 1170×2532 px', css: [390, 844] },
      { orientation: 1, ...portrait },
    ];
    for (const turn of turns) {
      if (turn.orientation) shared.devices.rotate(udid, turn.orientation);
      await eventually(async () => (await shapeOf(page)) === turn.shape, `the config of ${turn.shape}`);
      let problem;
      await eventually(async () => (problem = await uprightProblem(page)) === '', `an upright picture (${turn.shape})`)
        .catch((error) => assert.fail(`${error.message}: ${problem}`));
      const box = await page.locator('#screen').boundingBox();
      assert.deepEqual([Math.round(box.width), Math.round(box.height)], turn.css);
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await viewer.stop();
  }
});

test('the page shows the state, and the reason when the stream ends', async () => {
  const udid = shared.devices.createBooted();
  const viewer = await Viewer.start(udid);
  try {
    const page = await shared.browser.open(viewer.url);
    await eventually(async () => (await page.locator('#state').textContent()) === 'Simulator: booted', 'the state');
    await eventually(async () => (await canvasColours(page, [[0.5, 0.5]])).width > 0, 'a picture');
    shared.devices.shutdown(udid);
    await eventually(async () => (await page.locator('#connection').textContent()).startsWith('Ended: '), 'the end');
    const reason = (await page.locator('#connection').textContent()).slice('Ended: '.length);
    const stopping = `[vemra-sim-helper] info: Stopping: ${reason}`;
    await eventually(() => viewer.log.includes(stopping), 'the helper\'s reason in the viewer\'s log');
    await eventually(() => viewer.log.includes('page 1: the helper exited with status 0'), 'the helper\'s end');
  } finally {
    await viewer.stop();
  }
});
