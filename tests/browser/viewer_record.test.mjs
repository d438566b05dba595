// Recordings play in Chromium's own <video>: the viewer's Record button, and
// a recording of vemra-sim-record that spans two turns.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Viewer, devicesAndBrowser } from './support/viewer_fixture.mjs';
import { binary, eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser();

// Plays `file` to its end in a <video> of a page of its own: how it ended,
// its duration, and each picture size it showed with when it came.
async function play(file) {
  const page = await shared.browser.context.newPage();
  try {
    await page.route('http://recording.test/**', (route) => (route.request().url().endsWith('.mp4')
      ? route.fulfill({ path: file, contentType: 'video/mp4' })
      : route.fulfill({ body: '<video id="v" muted></video>', contentType: 'text/html' })));
    await page.goto('http://recording.test/');
    return await page.evaluate(async () => {
      const video = document.getElementById('v');
      const sizes = [];
      video.addEventListener('resize', () => sizes.push([video.videoWidth, video.videoHeight]));
      const end = new Promise((resolve) => {
        video.addEventListener('ended', () => resolve('ended'));
        video.addEventListener('error', () => resolve(`error: ${video.error?.message}`));
        setTimeout(() => resolve('not ended in 60 s'), 60000);
      });
      video.src = '/recording.mp4';
      video.playbackRate = 4;
      await video.play();
      return { how: await end, duration: video.duration, sizes };
    });
  } finally {
    await page.close();
  }
}

test('the Record button records the page\'s stream and offers the file, which plays to its end', async () => {
  const udid = shared.devices.createBooted({ animate: true });
  const folder = path.join(shared.devices.folder, 'recordings');
  const viewer = await Viewer.start(udid, ['--record-dir', folder]);
  try {
    const page = await shared.browser.open(viewer.url);
    await eventually(() => page.evaluate(() => document.querySelector('.screen').videoWidth > 0), 'a picture');
    const record = page.locator('.record');
    await record.click();
    await eventually(async () => (await record.textContent()) === 'Stop recording', 'the recording to start');
    const started = Date.now();
    await page.waitForTimeout(5000); // what the recording holds
    await record.click();
    const stopped = Date.now();
    const link = page.locator('.download');
    await link.waitFor({ state: 'visible', timeout: 20000 });
    assert.equal(await record.textContent(), 'Record');

    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const saved = path.join(shared.devices.folder, 'downloaded.mp4');
    await download.saveAs(saved);
    const name = await link.getAttribute('download');
    assert.match(name, /^recording-[0-9-]+-page[0-9]+-[0-9]+\.mp4$/);
    assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(path.join(folder, name)));

    const played = await play(saved);
    assert.equal(played.how, 'ended');
    // Between the viewer's start and stop: no longer than the clicks apart.
    assert.ok(played.duration > 4 && played.duration <= (stopped - started) / 1000 + 1, `${played.duration} s`);
    assert.deepEqual(page.problems, []);

    // Only with the token, and only names the viewer made.
    const origin = viewer.origin;
    assert.equal((await fetch(`${origin}/recordings/${name}`)).status, 403);
    assert.equal((await fetch(`${origin}/recordings/..%2F${name}?token=${viewer.token}`)).status, 404);
    assert.equal((await fetch(`${origin}/recordings/other.mp4?token=${viewer.token}`)).status, 404);
  } finally {
    await viewer.stop();
  }
});

test('a recording stops by itself at --record-limit, says so, and still plays', async () => {
  const udid = shared.devices.createBooted({ animate: true });
  const folder = path.join(shared.devices.folder, 'limited');
  const viewer = await Viewer.start(udid, ['--record-dir', folder, '--record-limit', '100K']);
  try {
    const page = await shared.browser.open(viewer.url);
    await eventually(() => page.evaluate(() => document.querySelector('.screen').videoWidth > 0), 'a picture');
    await page.locator('.record').click();
    const link = page.locator('.download');
    await link.waitFor({ state: 'visible', timeout: 60000 });
    assert.equal(await page.locator('.record').textContent(), 'Record');
    const notices = await page.locator('.events li.notice').allTextContents();
    assert.ok(notices.includes('The recording stopped at its size limit of 102400 bytes (--record-limit).'),
      notices.join('\n'));
    const file = path.join(folder, await link.getAttribute('download'));
    // At most one fragment beyond the limit.
    assert.ok(fs.statSync(file).size >= 102400 && fs.statSync(file).size < 4 * 102400, `${fs.statSync(file).size}`);
    assert.equal((await play(file)).how, 'ended');
  } finally {
    await viewer.stop();
  }
});

test('a recording the viewer cannot write says why and leaves the Record button to press again', async () => {
  const udid = shared.devices.createBooted();
  // A folder under a file can never be made.
  const file = path.join(shared.devices.folder, 'not-a-folder');
  fs.writeFileSync(file, '');
  const viewer = await Viewer.start(udid, ['--record-dir', path.join(file, 'recordings')]);
  try {
    const page = await shared.browser.open(viewer.url);
    await eventually(() => page.evaluate(() => document.querySelector('.screen').videoWidth > 0), 'a picture');
    const record = page.locator('.record');
    await record.click();
    const refusal = page.locator('.events li.notice', { hasText: 'The viewer cannot record: ' });
    await refusal.waitFor({ timeout: 20000 });
    assert.equal(await record.isEnabled(), true);
    assert.equal(await record.textContent(), 'Record');
  } finally {
    await viewer.stop();
  }
});

test('a recording that spans two turns plays through them at each picture\'s size', async () => {
  const udid = shared.devices.createBooted({ animate: true });
  const file = path.join(shared.devices.folder, 'turns.mp4');
  const recorder = spawn(binary('vemra-sim-record'), ['--udid', udid, '--output', file, '--max-side', '640'],
    { stdio: 'ignore' });
  const exit = new Promise((resolve) => recorder.on('close', resolve));
  await eventually(() => fs.existsSync(file) && fs.statSync(file).size > 0, 'the recording to start');
  for (const orientation of [3, 1]) {
    shared.devices.rotate(udid, orientation);
    await new Promise((resolve) => setTimeout(resolve, 1500)); // pictures at the new size to record
  }
  recorder.kill('SIGINT');
  assert.equal(await exit, 0);

  const played = await play(file);
  assert.equal(played.how, 'ended');
  assert.deepEqual(played.sizes, [[296, 640], [640, 296], [296, 640]]);
});
