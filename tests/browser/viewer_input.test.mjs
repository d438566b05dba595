// What the user does on the page becomes the helper's input lines.
import assert from 'node:assert/strict';
import { after, beforeEach, test } from 'node:test';
import { Viewer, devicesAndBrowser } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

let viewer;
let page;
devicesAndBrowser(async ({ devices, browser }) => {
  viewer = await Viewer.start(devices.createBooted(), ['--max-side', '640']);
  // Every message the page sends, as sent.
  page = await browser.open(viewer.url, {
    beforeLoad: () => {
      window.sentLines = [];
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        window.sentLines.push(data);
        return send.call(this, data);
      };
    },
  });
  await eventually(() => page.locator('.shape').textContent(), 'the stream\'s shape');
});
after(() => viewer?.stop());
beforeEach(() => page.evaluate(() => { window.sentLines = []; }));

const sent = async () => (await page.evaluate(() => window.sentLines)).map((line) => JSON.parse(line));

// The page's point at fractions of the canvas.
async function at(x, y) {
  const box = await page.locator('.screen').boundingBox();
  return [box.x + x * box.width, box.y + y * box.height];
}

// Touches as [phase, x, y(, x2, y2)] rounded to hundredths.
async function sentTouches() {
  const round = (value) => Math.round(value * 100) / 100;
  return (await sent()).map(({ phase, x, y, x2, y2 }) =>
    [phase, ...[x, y, x2, y2].filter((value) => value !== undefined).map(round)]);
}

async function drag(from, to, modifiers = []) {
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.move(...await at(...from));
  await page.mouse.down();
  await page.mouse.move(...await at(...to));
  await eventually(async () => (await sent()).length === 2, 'the move');
  await page.mouse.up();
  for (const key of modifiers) await page.keyboard.up(key);
}

test('a drag is a touch down, move and up at fractions of the picture; Alt adds a mirrored finger, Alt+Shift a parallel one', async () => {
  const cases = [
    { modifiers: [], touches: [['down', 0.25, 0.5], ['move', 0.3, 0.6], ['up', 0.3, 0.6]] },
    { modifiers: ['Alt'], touches: [['down', 0.3, 0.4, 0.7, 0.6], ['move', 0.2, 0.3, 0.8, 0.7], ['up', 0.2, 0.3, 0.8, 0.7]] },
    {
      modifiers: ['Alt', 'Shift'],
      touches: [['down', 0.3, 0.4, 0.7, 0.6], ['move', 0.4, 0.5, 0.8, 0.7], ['up', 0.4, 0.5, 0.8, 0.7]],
    },
  ];
  for (const { modifiers, touches } of cases) {
    await page.evaluate(() => { window.sentLines = []; });
    await drag(touches[0].slice(1, 3), touches[1].slice(1, 3), modifiers);
    assert.deepEqual(await sentTouches(), touches, modifiers.join('+') || 'one finger');
  }
});

test('moves come at most once per animation frame, the latest one', async () => {
  await page.mouse.move(...await at(0.5, 0.5));
  await page.mouse.down();
  const [x, y] = await at(0.1, 0.2);
  await page.evaluate(([x, y]) => new Promise((resolve) => {
    const canvas = document.querySelector('.screen');
    for (let i = 30; i >= 0; --i) {
      canvas.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: x + i, clientY: y + i, bubbles: true }));
    }
    requestAnimationFrame(() => requestAnimationFrame(resolve));
  }), [x, y]);
  await page.mouse.up();
  assert.deepEqual((await sentTouches()).map(([phase]) => phase), ['down', 'move', 'up']);
  assert.deepEqual((await sentTouches())[1], ['move', 0.1, 0.2]);
});

test('special keys are keys, typed characters and pasted text are text, shortcuts stay the browser\'s', async () => {
  await page.locator('.screen').focus();
  await page.keyboard.type('Hi!');
  for (const key of ['Enter', 'Backspace', 'Tab', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Shift',
    'F2', 'Control+a']) {
    await page.keyboard.press(key);
  }
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '日本語');
    document.querySelector('.screen').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  assert.deepEqual(await sent(), [
    { type: 'text', text: 'H' }, { type: 'text', text: 'i' }, { type: 'text', text: '!' },
    ...['enter', 'backspace', 'tab', 'escape', 'up', 'down', 'left', 'right'].map((key) => ({ type: 'key', key })),
    { type: 'text', text: '日本語' },
  ]);
});

test('the buttons press the hardware buttons, turn the phone and ask for a key frame', async () => {
  for (const name of ['Home', 'Lock', 'App switch', 'Rotate left', 'Rotate right', 'Key frame']) {
    await page.getByRole('button', { name }).click();
  }
  assert.deepEqual(await sent(), [
    { type: 'button', button: 'home' }, { type: 'button', button: 'lock' }, { type: 'button', button: 'app-switch' },
    { type: 'rotate', direction: 'left' }, { type: 'rotate', direction: 'right' }, { type: 'keyframe' },
  ]);
  assert.deepEqual(page.problems, []);
});
