// Abuse from outside, end to end: each case once stopped or slowed the
// viewer. The page must still open and stream, nothing must pile
// up, and whatever is refused is refused before anything is started.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Viewer, canvasColours, clientTextFrame, devicesAndBrowser, exchange, isRunning, noticesFor } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser((shared) => { shared.udid = shared.devices.createBooted(); });

// A page showing pictures within `limit` ms.
async function openShowing(url, limit = 20000) {
  const page = await shared.browser.open(url);
  await eventually(async () => (await canvasColours(page, [[0.5, 0.5]])).width > 0, 'a picture', limit);
  return page;
}

function upgradeText(viewer, { host, origin } = {}) {
  const { hostname, port } = new URL(viewer.url);
  return [`GET /stream?token=${viewer.token} HTTP/1.1`, `Host: ${host ?? `${hostname}:${port}`}`,
    `Origin: ${origin ?? viewer.origin}`, 'Connection: Upgrade', 'Upgrade: websocket', 'Sec-WebSocket-Version: 13',
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', '', ''].join('\r\n');
}

test('fault 1: with standard error a pipe nobody reads, 2,000 refused requests do not stop the viewer', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-full-stderr-'));
  const fifo = path.join(folder, 'stderr');
  execFileSync('mkfifo', [fifo]);
  // Read and write: opening does not wait for a reader, and nobody reads.
  const stderr = fs.openSync(fifo, fs.constants.O_RDWR);
  const viewer = await Viewer.start(shared.udid, [], { stderr });
  try {
    const refused = 'GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n';
    for (let i = 0; i < 2000; i += 50) {
      const answers = await Promise.all(Array.from({ length: 50 }, () => exchange(viewer, refused)));
      for (const answer of answers) assert.match(answer, /^HTTP\/1\.1 403 /);
    }
    await openShowing(viewer.url, 10000);
  } finally {
    await viewer.stop();
    fs.closeSync(stderr);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('fault 1: refusals are logged a few per peer and per page, the rest as counts', async () => {
  const viewer = await Viewer.start(shared.udid);
  try {
    const page = await openShowing(viewer.url);
    const notices = await page.evaluate(async () => {
      const socket = new WebSocket(`ws://${location.host}/stream${location.search}`);
      socket.binaryType = 'arraybuffer';
      let notices = 0;
      socket.onmessage = (message) => { if (new Uint8Array(message.data)[0] === 4) ++notices; };
      await new Promise((resolve) => { socket.onopen = resolve; });
      for (let i = 0; i < 3000; ++i) socket.send('{"type":"bogus"}');
      const deadline = Date.now() + 10000;
      while (notices < 3000 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
      socket.close();
      return notices;
    });
    assert.ok(notices >= 3000, `${notices} notices`);
    const refused = 'GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n';
    for (let i = 0; i < 200; ++i) await exchange(viewer, refused);
    await eventually(() => /Refused \d+ more requests? from 127\.0\.0\.1 \(not each logged\)/.test(viewer.log),
      'the count of refusals held back', 15000);
    assert.ok((viewer.log.match(/Refused a request from/g) ?? []).length <= 10, 'a few refusals each logged');
    await eventually(() => /page 2: \d+ more warnings (about it )?were not logged/.test(viewer.log), 'the count');
    assert.ok((viewer.log.match(/page 2: Refused a message/g) ?? []).length <= 10, 'a few page refusals logged');
    await page.close();
  } finally {
    await viewer.stop();
  }
});

test('fault 2: with 1,100 connections trickling their requests, the page still opens', async (t) => {
  const viewer = await Viewer.start(shared.udid, [], { softDescriptorLimit: 1024 });
  const { hostname, port } = new URL(viewer.url);
  const sockets = [];
  try {
    for (let i = 0; i < 1100; ++i) {
      const socket = net.connect({ host: hostname, port: Number(port) });
      socket.on('error', () => {});
      socket.write('GET / HTTP/1.1\r\nHo');
      sockets.push(socket);
      if (i % 100 === 99) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const started = Date.now();
    const page = await openShowing(viewer.url, 10000);
    t.diagnostic(`page showing ${Date.now() - started} ms after 1,100 trickling connections`);
    await page.close();
  } finally {
    for (const socket of sockets) socket.destroy();
    await viewer.stop();
  }
});

test('fault 3: beyond --max-pages the page is refused before anything starts, and says why', async () => {
  const viewer = await Viewer.start(shared.udid, ['--max-pages', '1']);
  try {
    const first = await openShowing(viewer.url);
    const helpers = viewer.children();
    assert.equal(helpers.length, 1);
    const second = await shared.browser.open(viewer.url);
    await eventually(async () => (await second.locator('.connection').textContent()).startsWith('Refused: '), 'why');
    assert.equal(await second.locator('.connection').textContent(),
      'Refused: Service Unavailable: the viewer already shows 1 screen, its most (--max-pages); close one and try again.');
    assert.deepEqual(viewer.children(), helpers);
    await second.close();
    await first.close();
  } finally {
    await viewer.stop();
  }
});

test('fault 4: a page that never reads but asks for 50 key frames a second is cut off, its helper stopped',
  async (t) => {
    const viewer = await Viewer.start(shared.udid, ['--fps', '60']);
    const { hostname, port } = new URL(viewer.url);
    const socket = net.connect({ host: hostname, port: Number(port) });
    socket.on('error', () => {});
    await new Promise((resolve) => socket.once('connect', resolve));
    socket.pause();
    socket.write(upgradeText(viewer));
    try {
      await eventually(() => viewer.children().length === 1, 'the helper');
      const [helper] = viewer.children();
      const baseline = viewer.residentKiB();
      let peak = 0;
      const started = Date.now();
      while (!viewer.log.includes('cutting it off') && Date.now() - started < 40000) {
        if (!socket.destroyed) socket.write(clientTextFrame('{"type":"keyframe"}'));
        peak = Math.max(peak, viewer.residentKiB());
        await new Promise((resolve) => setTimeout(resolve, 20));
        assert.ok(viewer.log.length < 1e6);
      }
      assert.match(viewer.log, /page 1: the page took no message for 15 s; cutting it off/);
      await eventually(() => !isRunning(helper), 'the helper\'s end');
      t.diagnostic(`resident ${baseline} KiB at the start, at most ${peak} KiB`);
      assert.ok(peak < baseline + 16 * 1024, `peak ${peak} KiB, ${baseline} KiB at the start`);
    } finally {
      socket.destroy();
      await viewer.stop();
    }
  });

test('fault 5: a page message is read by the helper\'s rules, and every refusal reaches the page', async () => {
  const viewer = await Viewer.start(shared.udid);
  try {
    const page = await openShowing(viewer.url);
    const notices = await noticesFor(page, [
      '{"type":"bogus"}\u0000{"type":"keyframe"}',
      '{"type":"keyframe","extra":1e999}',
      '{"type":"bogus"}',
    ], 2, 500);
    assert.deepEqual(notices, [
      'Refused a message from the page: it is not one JSON object.',
      'Refused a message from the page: unknown input type "bogus".',
    ]);
    await page.close();
  } finally {
    await viewer.stop();
  }
});

test('fault 6: a mapped IPv6 address is served as the browser writes it; duplicate, oversize and other requests',
  async () => {
    const viewer = await Viewer.start(shared.udid, ['--address', '::ffff:127.0.0.1']);
    try {
      // Its stream opens; the browser decodes no video there, which is no
      // secure context, and the page says so.
      const page = await shared.browser.open(viewer.url);
      assert.equal(new URL(page.url()).host.startsWith('[::ffff:7f00:1]:'), true, page.url());
      await eventually(async () => (await page.locator('.connection').textContent()) === 'Connected', 'the stream');
      assert.match(await page.locator('.events').textContent(), /decodes no video at this address/);
      assert.deepEqual(page.problems, []);
      await page.close();
      const { host } = new URL(viewer.url);
      const cases = [
        [`GET / HTTP/1.1\r\nHost: ${host}\r\nHost: ${host}\r\n\r\n`, /^HTTP\/1\.1 400 /],
        [upgradeText(viewer).replace('\r\n\r\n', `\r\nOrigin: ${viewer.origin}\r\n\r\n`), /^HTTP\/1\.1 400 /],
        [`GET / HTTP/1.1\r\nHost: ${host}\r\nX-Filler: ${'a'.repeat(10000)}\r\n\r\n`, /^HTTP\/1\.1 431 /],
        [`DELETE / HTTP/1.1\r\nHost: ${host}\r\n\r\n`, /^HTTP\/1\.1 405 [^]*\r\nAllow: GET, HEAD\r\n/],
      ];
      for (const [request, expected] of cases) assert.match(await exchange(viewer, request), expected);
    } finally {
      await viewer.stop();
    }
  });

test('fault 7: a stopped helper ends when its viewer is killed', async () => {
  const viewer = await Viewer.start(shared.udid);
  const page = await openShowing(viewer.url);
  const [helper] = viewer.children();
  process.kill(helper, 'SIGSTOP');
  await eventually(() => fs.readFileSync(`/proc/${helper}/stat`, 'utf8').split(') ')[1].startsWith('T'), 'stopped');
  process.kill(viewer.pid, 'SIGKILL');
  await viewer.exit;
  await eventually(() => !isRunning(helper), 'the stopped helper\'s end', 5000);
  await page.close();
});
