// What the user does on the page reaches the device: its HID journal, its
// text field, and the pictures that come back. Devices use the indigo
// transport without a dtuhidd, so that input is taken at once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Viewer, canvasColours, devicesAndBrowser, uprightProblem } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

const device = () => shared.devices.createBooted({ knobs: ['transport=indigo'] });
const isFingerMark = ([r, g, b]) => r < 100 && g > 150 && b < 180;

async function showing(viewer, shape) {
  const page = await shared.browser.open(viewer.url);
  await eventually(async () => (await page.locator('.shape').textContent())?.startsWith(shape), shape);
  await eventually(async () => (await uprightProblem(page)) === '', 'an upright picture');
  return page;
}

test('a click lands in the journal where the picture was clicked, and the finger mark shows there', async () => {
  const [x, y] = [0.3, 0.7]; // far from where a wrong turn or mirror would put it
  const cases = [
    { shape: 'portrait', orientation: 1, point: [x * 390, y * 844] },
    // Landscape-left: the picture's x runs down the portrait screen, its y
    // across it from the right.
    { shape: 'landscape-left', orientation: 4, point: [(1 - y) * 390, x * 844] },
  ];
  for (const { shape, orientation, point } of cases) {
    const udid = device();
    shared.devices.rotate(udid, orientation);
    const viewer = await Viewer.start(udid, ['--max-side', '1280']);
    try {
      const page = await showing(viewer, shape);
      const touches = () => shared.devices.journal(udid).filter((event) => event.kind === 'touch');
      const box = await page.locator('.screen').boundingBox();
      assert.equal(isFingerMark((await canvasColours(page, [[x, y]])).colours[0]), false, `${shape}: a mark before`);
      await page.mouse.move(box.x + x * box.width, box.y + y * box.height);
      await page.mouse.down();
      const [down] = await eventually(() => touches().length === 1 && touches(), `${shape}: the touch down`);
      assert.equal(down.direction, 'down');
      assert.ok(Math.abs(down.x - point[0]) < 1 && Math.abs(down.y - point[1]) < 1,
        `${shape}: down at ${down.x}, ${down.y}, not near ${point}`);
      await eventually(async () => isFingerMark((await canvasColours(page, [[x, y]])).colours[0]), `${shape}: the mark`);
      await page.mouse.up();
      await eventually(() => touches().length === 2, `${shape}: the touch up`);
      assert.equal(touches()[1].direction, 'up');
      assert.deepEqual(page.problems, []);
    } finally {
      await viewer.stop();
    }
  }
});

test('typed "Hi!" and pasted "日本語" reach the device\'s text field', async () => {
  const udid = device();
  const viewer = await Viewer.start(udid, ['--max-side', '1280']);
  try {
    const page = await showing(viewer, 'portrait');
    await page.locator('.screen').focus();
    await page.keyboard.type('Hi!');
    await eventually(() => shared.devices.text(udid) === 'Hi!', 'the typed text');
    // The clipboard's paste, as the browser delivers it to the page.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '日本語');
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    await eventually(() => shared.devices.text(udid) === 'Hi!日本語', 'the pasted text');
  } finally {
    await viewer.stop();
  }
});
