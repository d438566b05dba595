// The page for those who use it by keyboard, screen reader or low vision:
// every control has a name, focus can be seen, the connection's state and
// end are announced, and text meets WCAG AA contrast.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { Viewer, devicesAndBrowser, panelOf } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

let viewer;
const shared = devicesAndBrowser(async () => {
  viewer = await Viewer.start(null);
});
after(() => viewer?.stop());

// In the page, before its own scripts: the background colours from the root to an element.
function defineBackgroundsOf() {
  window.backgroundsOf = (element) => {
    const chain = [];
    for (let at = element; at; at = at.parentElement) chain.unshift(getComputedStyle(at).backgroundColor);
    return chain;
  };
}

// The device list with `udid` open in a panel, streaming.
async function showing(udid) {
  const page = await shared.browser.open(viewer.url, { beforeLoad: defineBackgroundsOf });
  const open = page.locator(`#devices tr[data-udid="${udid}"] .open`);
  await eventually(async () => (await open.count()) === 1 && await open.isEnabled(), 'the Open button');
  await open.click();
  await eventually(async () => (await page.locator(`${panelOf(udid)} .shape`).textContent()) !== '', 'the stream');
  return page;
}

const help = (page) => page.getByRole('dialog', { name: 'Keyboard shortcuts' });

// The lines of an ARIA snapshot that are controls, and those of them without a name.
function controlsIn(snapshot) {
  const controls = snapshot.split('\n').filter((line) => /^\s*- (button|combobox|link|checkbox|textbox)\b/.test(line));
  return { controls, unnamed: controls.filter((line) => !/^\s*- \w+ "[^"]+"/.test(line)) };
}

test('every control has a name, and the connection\'s state and end are announced as a status', async () => {
  const udid = shared.devices.createBooted();
  const page = await showing(udid);
  try {
    const { controls, unnamed } = controlsIn(await page.locator('body').ariaSnapshot());
    assert.deepEqual(unnamed, []);
    assert.ok(controls.length >= 10 && controls.some((line) => line.includes('combobox "Scale"')), controls.join('\n'));

    await page.keyboard.press('Control+/');
    await eventually(() => help(page).isVisible(), 'the list of shortcuts');
    const inList = controlsIn(await help(page).ariaSnapshot());
    assert.deepEqual([inList.controls.length, inList.unnamed], [1, []]);
    await page.keyboard.press('Escape');

    const status = page.locator(panelOf(udid)).getByRole('status');
    assert.equal(await status.textContent(), 'Connected');
    shared.devices.shutdown(udid);
    await eventually(async () => (await status.textContent()).startsWith('Ended: '), 'the end, in the status');
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// WCAG 2's contrast ratio of two opaque colours.
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour.map((value) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// A computed style's colour as [r, g, b, alpha].
function colourOf(text) {
  const [r, g, b, alpha = 1] = text.match(/[\d.]+/g).map(Number);
  return [r, g, b, alpha];
}

const over = ([r, g, b, alpha], below) => [r, g, b].map((value, i) => value * alpha + below[i] * (1 - alpha));

// The opaque colour of `text` over the background colours from the page's
// root to its element (the browser's canvas being white).
function shown(text, backgrounds) {
  const behind = backgrounds.map(colourOf).reduce((below, colour) => over(colour, below), [255, 255, 255]);
  return { colour: over(colourOf(text), behind), behind };
}

// Tab is typed into the screen; Shift+Tab leaves it.
test('Shift+Tab leaves the screen and goes round every control, each with a focus ring of 3:1', async () => {
  const page = await showing(shared.devices.createBooted());
  try {
    // The focused control and its focus ring; null once the focus left the page's controls.
    // The screen's ring is its panel's outline.
    const focused = () => page.evaluate(() => {
      const element = document.activeElement;
      if (element === document.body) return null;
      const ringed = element.classList.contains('screen') ? element.closest('.panel') : element;
      const style = getComputedStyle(ringed);
      const side = ringed === element ? 'outline' : 'borderTop';
      return {
        name: element.closest('label')?.firstChild.textContent.trim() ??
          (element.textContent.trim() || element.className),
        ring: { style: style[`${side}Style`], colour: style[`${side}Color`], width: parseFloat(style[`${side}Width`]) },
        backgrounds: window.backgroundsOf(ringed.parentElement),
      };
    });
    await page.locator('.screen').focus();
    const seen = [await focused()];
    for (let focus; seen.length < 40 && (focus = await page.keyboard.press('Shift+Tab').then(focused));) {
      seen.push(focus);
    }
    assert.deepEqual(seen.map((focus) => focus.name), ['screen', 'Scale', 'Record', 'Key frame', 'Rotate right',
      'Rotate left', 'App switch', 'Lock', 'Home', 'Close', 'Stats', 'Screenshot', 'Shortcuts']);
    for (const { name, ring, backgrounds } of seen) {
      const { colour, behind } = shown(ring.colour, backgrounds);
      assert.ok(ring.style === 'solid' && ring.width >= 2 && contrast(colour, behind) >= 3,
        `${name}: ${JSON.stringify(ring)}`);
    }
  } finally {
    await page.close();
  }
});

// In the page: each piece of text shown within `root`, with its colour, the
// backgrounds behind it, and whether it is large text.
function textsIn(root) {
  const texts = [];
  for (const element of [root, ...root.querySelectorAll('*')]) {
    const hasText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    const style = getComputedStyle(element);
    const shown = element.getClientRects().length > 0 && style.visibility === 'visible';
    // Disabled controls need no contrast (WCAG 1.4.3).
    if (!hasText || !shown || element.closest(':disabled')) continue;
    const size = parseFloat(style.fontSize);
    texts.push({
      what: `${element.tagName.toLowerCase()}.${element.className} "${element.textContent.trim().slice(0, 30)}"`,
      colour: style.color, backgrounds: window.backgroundsOf(element),
      large: size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700),
    });
  }
  return texts;
}

test('the page\'s text has a contrast of 4.5:1 at least (3:1 when large), in each state it shows', async () => {
  const udid = shared.devices.createBooted();
  const page = await showing(udid);
  try {
    // The states a page comes to one by one, all at once.
    await page.evaluate((panel) => {
      const status = document.querySelector('#devices .status');
      status.classList.add('full');
      status.textContent = 'All screens are open.';
      document.querySelector(`${panel} .connection`).classList.add('ended');
      document.querySelector(`${panel} .record`).classList.add('recording');
      const link = document.querySelector(`${panel} .download`);
      [link.hidden, link.href, link.textContent] = [false, '#', 'Download'];
    }, panelOf(udid));
    const texts = (root) => root.evaluate(textsIn);
    const onPage = await texts(page.locator('body'));
    await page.keyboard.press('Control+/');
    await eventually(() => help(page).isVisible(), 'the list of shortcuts');
    const inList = await texts(help(page));
    assert.ok(onPage.length >= 15 && inList.length >= 10, `${onPage.length} texts, ${inList.length} in the list`);
    const poor = [...onPage, ...inList].map(({ what, colour: text, backgrounds, large }) => {
      const { colour, behind } = shown(text, backgrounds);
      const ratio = contrast(colour, behind);
      return ratio < (large ? 3 : 4.5) ? `${what}: ${ratio.toFixed(2)}` : null;
    }).filter(Boolean);
    assert.deepEqual(poor, []);
  } finally {
    await page.close();
  }
});
