// The Scale list of a screen: fitted to the window, or 50, 100 or 200 % of
// the simulator's point size, kept across reloads. A click lands on the
// device where the picture was clicked at every scale and device pixel
// ratio.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Viewer, askedSide, noteStreamAddress, panelOf, viewerOfOnePhone } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = viewerOfOnePhone();

const portrait = [390, 844]; // points
const shapeOf = (page, within = '') => page.locator(`${within} .shape`).textContent();

async function opened(url, screen) {
  const page = await shared.browser.open(url, { beforeLoad: noteStreamAddress, screen });
  await eventually(async () => (await shapeOf(page)).includes(' pt, '), 'the stream\'s shape');
  return page;
}

// The screen's size and bottom on the page (CSS pixels), its left edge in
// its panel's stage, and whether the stage scrolls.
const screenBox = (page) => page.evaluate(() => {
  const screen = document.querySelector('.screen');
  const stage = screen.parentElement;
  const box = screen.getBoundingClientRect();
  return {
    width: box.width, height: box.height, bottom: box.bottom + window.scrollY, windowHeight: window.innerHeight,
    left: box.left - stage.getBoundingClientRect().left, stageScrolls: stage.scrollWidth > stage.clientWidth,
  };
});

const sizeOf = async (page) => {
  const { width, height } = await screenBox(page);
  return [width, height];
};

const near = (actual, expected, what) =>
  assert.ok(actual.every((value, i) => Math.abs(value - expected[i]) < 1), `${what}: ${actual} is not near ${expected}`);

test('a click lands on the device where the picture was clicked, at every scale and device pixel ratio', async () => {
  const [x, y] = [0.3, 0.7];
  const touches = () => shared.devices.journal(shared.udid).filter((event) => event.kind === 'touch');
  const fits = (box) => {
    near([box.width], [box.height * portrait[0] / portrait[1]], 'the fitted width');
    assert.ok(box.height < portrait[1] && box.bottom <= box.windowHeight, `fitted: ${JSON.stringify(box)}`);
  };
  const sized = (factor) => (box) => near([box.width, box.height], portrait.map((side) => side * factor), `${factor}×`);
  const cases = [
    { scale: 'fit', screen: { width: 500, height: 600, deviceScaleFactor: 1 }, check: fits },
    { scale: 'fit', screen: { width: 500, height: 600, deviceScaleFactor: 2 }, check: fits },
    { scale: '0.5', screen: { width: 900, height: 1000, deviceScaleFactor: 1 }, check: sized(0.5) },
    { scale: '1', screen: { width: 900, height: 1000, deviceScaleFactor: 2 }, check: sized(1) },
    { scale: '2', screen: { width: 900, height: 1000, deviceScaleFactor: 1 }, check: sized(2) },
    // Wider than its panel: the panel scrolls, the picture's left edge is not cut off.
    {
      scale: '2', screen: { width: 600, height: 700, deviceScaleFactor: 2 },
      check: (box) => {
        sized(2)(box);
        assert.ok(box.stageScrolls && box.left >= 0, `200 % in a narrow window: ${JSON.stringify(box)}`);
      },
    },
  ];
  for (const { scale, screen, check } of cases) {
    const what = `${scale} at ${screen.width}×${screen.height}, ×${screen.deviceScaleFactor}`;
    const page = await opened(shared.viewer.url, screen);
    await page.locator('.scale select').selectOption(scale);
    check(await screenBox(page));
    const before = touches().length;
    const box = await page.locator('.screen').boundingBox();
    await page.locator('.screen').click({ position: { x: x * box.width, y: y * box.height } });
    const tap = await eventually(() => touches().length === before + 2 && touches().slice(before), `${what}: the tap`);
    const [down, up] = tap;
    assert.deepEqual([down.direction, up.direction], ['down', 'up'], what);
    near([down.x, down.y], [x * portrait[0], y * portrait[1]], what);
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});

test('the scale is kept across reloads; "fit" follows the window and the turns, a fixed scale does not', async () => {
  const page = await opened(shared.viewer.url);
  try {
    await page.locator('.scale select').selectOption('0.5');
    await page.reload();
    await eventually(async () => (await shapeOf(page)).includes(' pt, '), 'the stream\'s shape after the reload');
    assert.equal(await page.locator('.scale select').inputValue(), '0.5');
    near(await sizeOf(page), [195, 422], 'after the reload');

    await page.locator('.scale select').selectOption('fit');
    near(await sizeOf(page), portrait, 'fit in a large window');
    await page.setViewportSize({ width: 500, height: 600 });
    const small = await eventually(async () => {
      const box = await screenBox(page);
      return box.height < portrait[1] && box;
    }, 'the screen fitted into a smaller window');
    assert.ok(small.bottom <= small.windowHeight, JSON.stringify(small));

    shared.devices.rotate(shared.udid, 3);
    await eventually(async () => (await shapeOf(page)).startsWith('landscape'), 'the turn');
    const turned = await screenBox(page);
    near([turned.width], [turned.height * portrait[1] / portrait[0]], 'the fitted landscape width');
    assert.ok(turned.width <= 500 && turned.height < small.height, JSON.stringify(turned));

    await page.locator('.scale select').selectOption('1');
    near(await sizeOf(page), [844, 390], '100 % in landscape');
    await page.setViewportSize({ width: 400, height: 500 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    near(await sizeOf(page), [844, 390], '100 % in a smaller window');
    assert.deepEqual(page.problems, []);
  } finally {
    shared.devices.rotate(shared.udid, 1);
    await page.close();
  }
});

test('the stream is asked for at the size the chosen scale shows it, when the simulator\'s size is known', async () => {
  const list = await Viewer.start(null);
  try {
    const cases = [
      // The device list says the phone's size: the longest side shown, in device pixels.
      { scale: '0.5', deviceScaleFactor: 2, asked: 844 },
      { scale: '2', deviceScaleFactor: 1, asked: 1688 },
      { scale: '2', deviceScaleFactor: 2, asked: 3376, pixels: 2532 }, // the picture is never made larger
    ];
    for (const { scale, deviceScaleFactor, asked, pixels = asked } of cases) {
      const what = `${scale} at ×${deviceScaleFactor}`;
      const page = await shared.browser.open(list.url, {
        beforeLoad: noteStreamAddress, screen: { width: 900, height: 1000, deviceScaleFactor },
      });
      const open = page.locator(`#devices tr[data-udid="${shared.udid}"] .open`);
      const panel = panelOf(shared.udid);
      // Chosen in a panel, the scale is the next panel's.
      for (const step of ['choose', 'again']) {
        await eventually(async () => (await open.count()) === 1 && await open.isEnabled(), `${what}: the Open button`);
        await open.click();
        await eventually(async () => (await shapeOf(page, panel)).includes(' px'), `${what}: the shape`);
        if (step === 'choose') {
          await page.locator(`${panel} .scale select`).selectOption(scale);
          await page.locator(`${panel} .close`).click();
        }
      }
      assert.equal(await askedSide(page), asked, what);
      assert.match(await shapeOf(page, panel), new RegExp(`, \\d+×${pixels} px$`), what);
      assert.deepEqual(page.problems, [], what);
      await page.close();
    }
    // The page alone for one simulator knows its size only from its stream:
    // the full picture, made no larger by the viewer.
    const page = await opened(shared.viewer.url);
    await page.locator('.scale select').selectOption('0.5');
    await page.reload();
    await eventually(async () => (await shapeOf(page)).includes(' px'), 'the shape after the reload');
    assert.equal(await askedSide(page), null);
    assert.match(await shapeOf(page), /, 1170×2532 px$/);
    await page.close();
  } finally {
    await list.stop();
  }
});
