// Recordings play in Chromium's own <video>: the viewer's Record button, and
// a recording of vemra-sim-record that spans two turns.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Viewer, devicesAndBrowser, exchange } from './support/viewer_fixture.mjs';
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

// Opens the viewer's page and records its screen for about `ms`: the page,
// its Record button, the link to the recording once it is offered, and how
// long the recording ran between the clicks, in seconds.
async function recordFor(viewer, ms) {
  const page = await shared.browser.open(viewer.url);
  await eventually(() => page.evaluate(() => document.querySelector('.screen').videoWidth > 0), 'a picture');
  const record = page.locator('.record');
  await record.click();
  await eventually(async () => (await record.textContent()) === 'Stop recording', 'the recording to start');
  const started = Date.now();
  await page.waitForTimeout(ms);
  await record.click();
  const stopped = Date.now();
  const link = page.locator('.download');
  await link.waitFor({ state: 'visible', timeout: 20000 });
  return { page, record, link, seconds: (stopped - started) / 1000 };
}

test('the Record button records the page\'s stream and offers the file, which plays to its end', async () => {
  const udid = shared.devices.createBooted({ animate: true });
  const folder = path.join(shared.devices.folder, 'recordings');
  const viewer = await Viewer.start(udid, ['--record-dir', folder]);
  try {
    const { page, record, link, seconds } = await recordFor(viewer, 5000);
    assert.equal(await record.textContent(), 'Record');

    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const saved = path.join(shared.devices.folder, 'downloaded.mp4');
    await download.saveAs(saved);
    const name = await link.getAttribute('download');
    assert.match(name, /^recording-[0-9]{8}-[0-9]{6}-page[0-9]+-[0-9a-f]{16}\.mp4$/);
    assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(path.join(folder, name)));

    const played = await play(saved);
    assert.equal(played.how, 'ended');
    // Between the viewer's start and stop: no longer than the clicks apart.
    assert.ok(played.duration > 4 && played.duration <= seconds + 1, `${played.duration} s`);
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

test('a recording is served as the regular file the viewer wrote or not at all, HEAD saying what GET would', async () => {
  const udid = shared.devices.createBooted({ animate: true });
  const folder = path.join(shared.devices.folder, 'served', 'recordings');
  const viewer = await Viewer.start(udid, ['--record-dir', folder]);
  try {
    const { link } = await recordFor(viewer, 1500);
    const name = await link.getAttribute('download');
    const file = path.join(folder, name);
    const address = (recording) => `${viewer.origin}/recordings/${recording}?token=${viewer.token}`;

    const got = await fetch(address(name));
    assert.equal(got.status, 200);
    assert.equal(Buffer.from(await got.arrayBuffer()).length, fs.statSync(file).size);
    const head = await fetch(address(name), { method: 'HEAD' });
    assert.equal(head.status, 200);
    for (const header of ['content-type', 'content-length', 'content-disposition']) {
      assert.equal(head.headers.get(header), got.headers.get(header), header);
    }

    // Only what the viewer offered: not a file laid beside it, nor one
    // outside the folder (a raw request: a client would resolve the "..").
    fs.writeFileSync(path.join(folder, 'laid.mp4'), 'laid there');
    fs.writeFileSync(path.join(folder, '..', 'secret.txt'), 'secret');
    assert.equal((await fetch(address('laid.mp4'))).status, 404);
    const { host } = new URL(viewer.url);
    const outside = await exchange(viewer, `GET /recordings/../secret.txt?token=${viewer.token} HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
    assert.match(outside, /^HTTP\/1\.1 404 /);
    assert.doesNotMatch(outside, /secret/);

    // What lies at the name now is not the recording: a link is not
    // followed, a FIFO neither served nor waited on.
    fs.rmSync(file);
    fs.symlinkSync(path.join(folder, '..', 'secret.txt'), file);
    for (const method of ['GET', 'HEAD']) assert.equal((await fetch(address(name), { method })).status, 404, method);
    fs.rmSync(file);
    execFileSync('mkfifo', [file]);
    for (const method of ['GET', 'HEAD']) {
      const answer = await fetch(address(name), { method, signal: AbortSignal.timeout(10000) }).catch((error) => error);
      // A viewer stuck opening it for reading is let go, so that it can end.
      try { fs.closeSync(fs.openSync(file, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)); } catch {}
      assert.equal(answer.status, 404, `${method}: ${answer.message ?? answer.status}`);
    }
    assert.equal((await fetch(viewer.origin)).status, 200);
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
