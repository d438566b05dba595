// The keyboard shortcuts press the focused screen's buttons, with Ctrl, or
// Cmd on a Mac; keys without them still type into the device, `?` too; the
// list of shortcuts is a dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installDecoderWatch } from './support/decoder_watch.mjs';
import { viewerOfOnePhone } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = viewerOfOnePhone();

// A page as it is on a Mac: both ways a page learns its platform say so.
function onMac() {
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' });
  if (window.NavigatorUAData) Object.defineProperty(NavigatorUAData.prototype, 'platform', { get: () => 'macOS' });
}

async function opened(beforeLoad = []) {
  const page = await shared.browser.open(shared.viewer.url, { beforeLoad: [installDecoderWatch, ...beforeLoad] });
  await eventually(async () => (await page.locator('.connection').textContent()) === 'Connected', 'the stream');
  await eventually(() => page.evaluate(() => window.decoderWatch.outputs > 0), 'a picture');
  return page;
}

// The device's HID events since the `start`th, without the number of the composite each came in.
const journalSince = (start) =>
  shared.devices.journal(shared.udid).slice(start).map(({ composite, ...event }) => event);
const keyFrames = (page) => page.evaluate(() => window.decoderWatch.submitted.filter((chunk) => chunk.key).length);
const help = (page) => page.getByRole('dialog', { name: 'Keyboard shortcuts' });
const helpRows = (page) => help(page).locator('tr').evaluateAll((rows) => rows.map((row) => row.innerText.split('\t')));

test('the platform\'s command key with a shortcut presses the focused screen\'s button; the list says so', async () => {
  const listed = ['Home', 'Lock', 'App switch', 'Rotate left', 'Rotate right', 'Key frame', 'Stats'];
  const platforms = [
    {
      name: 'Linux', beforeLoad: [], command: 'Control', other: 'Meta',
      shown: ['Ctrl+Shift+H', 'Ctrl+L', 'Ctrl+↑', 'Ctrl+←', 'Ctrl+→', 'Ctrl+Shift+K', 'Ctrl+Shift+S', '? or Ctrl+/',
        'Shift+Tab'],
    },
    {
      name: 'Mac', beforeLoad: [onMac], command: 'Meta', other: 'Control',
      shown: ['⇧⌘H', '⌘L', '⌘↑', '⌘←', '⌘→', '⇧⌘K', '⇧⌘S', '? or ⌘/', 'Shift+Tab'],
    },
  ];
  for (const { name, beforeLoad, command, other, shown } of platforms) {
    const page = await opened(beforeLoad);
    try {
      await page.locator('.screen').focus();
      const start = shared.devices.journal(shared.udid).length;
      // The other platform's key is no shortcut: it presses nothing.
      await page.keyboard.press(`${other}+L`);
      const homePress = { kind: 'button', button: 'home' };
      const presses = [
        [`${command}+Shift+H`, [homePress]],
        [`${command}+L`, [{ kind: 'button', button: 'lock' }]],
        [`${command}+ArrowUp`, [homePress, { kind: 'delay', seconds: 0.15 }, homePress]], // a double Home
        [`${command}+ArrowLeft`, [{ kind: 'orientation', orientation: 4 }]],
        [`${command}+ArrowRight`, [{ kind: 'orientation', orientation: 1 }]],
      ];
      const wanted = [];
      for (const [keys, events] of presses) {
        await page.keyboard.press(keys);
        wanted.push(...events);
        await eventually(() => journalSince(start).length >= wanted.length, `${name}: ${keys} in the journal`);
      }
      assert.deepEqual(journalSince(start), wanted, name);

      const before = await keyFrames(page);
      await page.keyboard.press(`${command}+Shift+K`);
      await eventually(async () => (await keyFrames(page)) > before, `${name}: the key frame`);

      await page.keyboard.press(`${command}+/`);
      const rows = await eventually(async () => (await help(page).isVisible()) && helpRows(page), `${name}: the list`);
      assert.deepEqual(rows.map(([shortcut]) => shortcut), shown, name);
      assert.deepEqual(rows.map(([, what]) => what).slice(0, listed.length), listed, name);
      assert.deepEqual(page.problems, [], name);
    } finally {
      await page.close();
    }
  }
});

test('keys without the command key type into the device, "?" too; elsewhere "?" opens the list', async () => {
  const page = await opened();
  const focused = () => page.evaluate(() => {
    const element = document.activeElement;
    return element.closest('dialog') ? 'the list' : element.dataset.button ?? element.className;
  });
  try {
    const typed = `${shared.devices.text(shared.udid)}hL?`;
    await page.locator('.screen').focus();
    await page.keyboard.type('hL?');
    await eventually(() => shared.devices.text(shared.udid) === typed, 'the typed text');
    const start = shared.devices.journal(shared.udid).length;
    assert.equal(await help(page).isVisible(), false);

    const openings = [
      { from: 'home', open: () => page.keyboard.press('?'), close: () => page.keyboard.press('Escape') },
      {
        from: 'screen', open: () => page.getByRole('button', { name: 'Shortcuts' }).click(),
        close: () => help(page).getByRole('button', { name: 'Close' }).click(),
      },
    ];
    for (const { from, open, close } of openings) {
      await page.locator(from === 'home' ? '[data-button="home"]' : '.screen').focus();
      await open();
      await eventually(() => help(page).isVisible(), `the list, from ${from}`);
      assert.equal(await focused(), 'the list');
      await close();
      await eventually(async () => !(await help(page).isVisible()), `the list closed, back to ${from}`);
      assert.equal(await focused(), from);
    }
    // Neither the list's keys nor its buttons reached the device.
    assert.equal(shared.devices.text(shared.udid), typed);
    assert.deepEqual(journalSince(start), []);
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});
