// The viewer's page in a real browser: it shows the virtual phone, follows
// its turns, and tells why the stream ended.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  Viewer, askedSide, canvasColours, devicesAndBrowser, noteStreamAddress, uprightProblem,
} from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

const shapeOf = (page) => page.locator('.shape').textContent();

test('the page shows the phone upright, at its point size, in portrait and after each turn', async () => {
  const udid = shared.devices.createBooted();
  const viewer = await Viewer.start(udid);
  try {
    // A window tall enough for the phone at its point size under the panel's
    // two rows of controls.
    const page = await shared.browser.open(viewer.url, { screen: { width: 900, height: 1100, deviceScaleFactor: 1 } });
    // The picture's size in pixels is the page's to ask (below).
    const portrait = { shape: 'portrait, 390×844 pt, ', css: [390, 844] };
    const landscape = (name) => ({ shape: `${name}, 844×390 pt, `, css: [844, 390] });
    const turns = [
      { ...portrait },
      { orientation: 3, ...landscape('landscape-right') },
      { orientation: 4, ...landscape('landscape-left') },
      { orientation: 2, shape: 'portrait-upside-down, 390×844 pt, ', css: [390, 844] },
      { orientation: 1, ...portrait },
    ];
    for (const turn of turns) {
      if (turn.orientation) shared.devices.rotate(udid, turn.orientation);
      await eventually(async () => (await shapeOf(page)).startsWith(turn.shape), `the config of ${turn.shape}`);
      let problem;
      await eventually(async () => (problem = await uprightProblem(page)) === '', `an upright picture (${turn.shape})`)
        .catch((error) => assert.fail(`${error.message}: ${problem}`));
      const box = await page.locator('.screen').boundingBox();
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
    await eventually(async () => (await page.locator('.state').textContent()) === 'Simulator: booted', 'the state');
    await eventually(async () => (await canvasColours(page, [[0.5, 0.5]])).width > 0, 'a picture');
    shared.devices.shutdown(udid);
    await eventually(async () => (await page.locator('.connection').textContent()).startsWith('Ended: '), 'the end');
    const reason = (await page.locator('.connection').textContent()).slice('Ended: '.length);
    const stopping = `[vemra-sim-helper] info: Stopping: ${reason}`;
    await eventually(() => viewer.log.includes(stopping), 'the helper\'s reason in the viewer\'s log');
    await eventually(() => viewer.log.includes('page 1: the helper exited with status 0'), 'the helper\'s end');
  } finally {
    await viewer.stop();
  }
});

test('the stream comes at the size the page shows it, never above the viewer\'s --max-side', async () => {
  const udid = shared.devices.createBooted();
  const pixelsOf = async (page) => (/, (\d+)×(\d+) px$/.exec(await shapeOf(page)) ?? []).slice(1).map(Number);
  const cases = [
    // The window's room, times the device pixel ratio, whichever way the phone turns.
    { screen: { width: 900, height: 1000, deviceScaleFactor: 1 }, options: [], side: (asked) => asked },
    { screen: { width: 300, height: 400, deviceScaleFactor: 2 }, options: [], side: (asked) => asked },
    { screen: { width: 900, height: 1000, deviceScaleFactor: 1 }, options: ['--max-side', '640'], side: () => 640 },
  ];
  for (const { screen, options, side } of cases) {
    const viewer = await Viewer.start(udid, options);
    try {
      const page = await shared.browser.open(viewer.url, { beforeLoad: noteStreamAddress, screen });
      await eventually(async () => (await pixelsOf(page)).length === 2, 'the stream\'s shape');
      const asked = await askedSide(page);
      const room = Math.max(screen.width, screen.height) * screen.deviceScaleFactor;
      assert.ok(asked > room / 2 && asked <= room, `asked for ${asked} in a room of ${room}`);
      const [width, height] = await pixelsOf(page);
      assert.ok(Math.abs(height - side(asked)) <= 1 && width < height, `${width}×${height} px for ${side(asked)}`);
      assert.deepEqual(page.problems, []);
      await page.close();
    } finally {
      await viewer.stop();
    }
  }
});

test('a page that asks for a size that is none is told why and gets no helper', async () => {
  const viewer = await Viewer.start(shared.devices.createBooted());
  try {
    const page = await shared.browser.open(viewer.url);
    const ended = await page.evaluate(({ token }) => new Promise((resolve) => {
      const socket = new WebSocket(`ws://${location.host}/stream?token=${token}&max-side=huge`);
      socket.binaryType = 'arraybuffer';
      socket.addEventListener('message', ({ data }) => {
        const bytes = new Uint8Array(data);
        if (bytes[0] === 4) resolve(JSON.parse(new TextDecoder().decode(bytes.subarray(5))));
      });
    }), { token: viewer.token });
    assert.deepEqual(ended, {
      type: 'ended',
      reason: 'The page asked for a picture whose longest side is "huge" pixels: it must be a whole number from 1 to 100000.',
    });
    // The line was written before the answer went out, but the page may hear first.
    await eventually(() => /page 2: The page asked for a picture whose longest side is "huge" pixels/.test(viewer.log),
      'the refusal in the log');
    assert.doesNotMatch(viewer.log, /page 2: connected; started the helper/);
  } finally {
    await viewer.stop();
  }
});
