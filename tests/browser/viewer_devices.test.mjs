// The viewer without --udid: the page lists the device set and shows
// several simulators at once, each in a panel of its own with its own
// stream, controls and end. Devices use the indigo transport without a
// dtuhidd, so that input is taken at once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Viewer, canvasColours, devicesAndBrowser, panelOf } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();
const knobs = ['transport=indigo'];

const rowOf = (page, udid) => page.locator(`#devices tr[data-udid="${udid}"]`);

// Opens each device from the list and waits for its first picture.
async function openFromList(page, udids) {
  for (const udid of udids) {
    const open = rowOf(page, udid).locator('.open');
    await eventually(async () => (await open.count()) === 1 && await open.isEnabled(), `${udid} to open`);
    await open.click();
  }
  for (const udid of udids) {
    await eventually(async () => (await canvasColours(page, [[0.5, 0.5]], panelOf(udid))).width > 0, `${udid}'s picture`);
  }
}

const touches = (udid) => shared.devices.journal(udid).filter((event) => event.kind === 'touch');

async function tap(page, udid) {
  const box = await page.locator(`${panelOf(udid)} .screen`).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

async function focusedPanels(page) {
  return page.evaluate(() => [...document.querySelectorAll('.panel:focus-within')].map((panel) => panel.dataset.udid));
}

test('two screens at once: a tap reaches its own device alone, and keys go to the screen last clicked', async () => {
  const phone = shared.devices.createBooted({ name: 'Phone', knobs });
  const tablet = shared.devices.createBooted({ name: 'Tablet', knobs });
  const viewer = await Viewer.start(null);
  try {
    const page = await shared.browser.open(viewer.url);
    await openFromList(page, [phone, tablet]);
    assert.equal(await page.locator('.panel').count(), 2);
    for (const [udid, other] of [[phone, tablet], [tablet, phone]]) {
      const before = { own: touches(udid).length, other: touches(other).length };
      await tap(page, udid);
      await eventually(() => touches(udid).length === before.own + 2, `${udid}: the tap's down and up`);
      assert.equal(touches(other).length, before.other, `${udid}'s tap reached ${other}`);
      assert.deepEqual(await focusedPanels(page), [udid]);
      await page.keyboard.type(udid === phone ? 'p' : 't');
    }
    await eventually(() => shared.devices.text(tablet) === 't', 'the tablet\'s text');
    assert.equal(shared.devices.text(phone), 'p');
    assert.deepEqual(page.problems, []);
  } finally {
    await viewer.stop();
  }
});

test('a device that shuts down ends its own panel, and the other goes on', async () => {
  const staying = shared.devices.createBooted({ name: 'Staying', knobs });
  const leaving = shared.devices.createBooted({ name: 'Leaving', knobs });
  const viewer = await Viewer.start(null);
  try {
    const page = await shared.browser.open(viewer.url);
    await openFromList(page, [staying, leaving]);
    shared.devices.shutdown(leaving);
    const connection = (udid) => page.locator(`${panelOf(udid)} .connection`).textContent();
    await eventually(async () => (await connection(leaving)).startsWith('Ended: '), 'the end');
    assert.equal(await connection(staying), 'Connected');
    const before = touches(staying).length;
    await tap(page, staying);
    await eventually(() => touches(staying).length === before + 2, 'the tap on the other screen');
    // Closing the ended panel leaves the other.
    await page.locator(`${panelOf(leaving)} .close`).click();
    assert.equal(await page.locator('.panel').count(), 1);
    assert.equal(await connection(staying), 'Connected');
  } finally {
    await viewer.stop();
  }
});

test('the list follows the device set while the page is open', async () => {
  const viewer = await Viewer.start(null);
  try {
    const page = await shared.browser.open(viewer.url);
    const udid = shared.devices.create({ name: 'Late Phone' });
    const cells = async () => (await rowOf(page, udid).locator('td').allTextContents()).slice(0, 3);
    await eventually(async () => (await cells())[1] === 'Shutdown', 'the new device');
    assert.deepEqual(await cells(), ['Late Phone', 'Shutdown', '']);
    assert.equal(await rowOf(page, udid).locator('.open').isDisabled(), true);
    shared.devices.boot(udid);
    await eventually(async () => (await cells())[1] === 'Booted', 'the boot');
    assert.deepEqual(await cells(), ['Late Phone', 'Booted', '1170×2532 px, ×3']);
    assert.equal(await rowOf(page, udid).locator('.open').isEnabled(), true);
  } finally {
    await viewer.stop();
  }
});

test('--max-pages counts screens, and the list says when they are all open', async () => {
  const first = shared.devices.createBooted({ name: 'First', knobs });
  const second = shared.devices.createBooted({ name: 'Second', knobs });
  const viewer = await Viewer.start(null, ['--max-pages', '1']);
  try {
    const page = await shared.browser.open(viewer.url);
    await openFromList(page, [first]);
    await eventually(async () => (await page.locator('#devices .status').textContent()) ===
      '1 of 1 screens are open, the most this viewer shows: close one to open another.', 'the cap');
    assert.equal(await rowOf(page, second).locator('.open').isDisabled(), true);
    await page.locator(`${panelOf(first)} .close`).click();
    await eventually(async () => rowOf(page, second).locator('.open').isEnabled(), 'room again');
    await openFromList(page, [second]);
  } finally {
    await viewer.stop();
  }
});
