// Only the viewer's own page, reached under the address the viewer listens
// on and holding the printed token, may open a stream; what it sends must be
// one JSON line within the helper's limit.
import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';
import { Viewer, devicesAndBrowser, noticesFor } from './support/viewer_fixture.mjs';
import { eventually } from './support/virtual_devices.mjs';

const shared = devicesAndBrowser((shared) => { shared.udid = shared.devices.createBooted(); });

// A GET of `target` with the headers a browser would send, and `headers`.
function request(viewer, target, headers) {
  const { hostname, port } = new URL(viewer.url);
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ hostname, port, path: target, headers: { Host: `${hostname}:${port}`, ...headers } });
    outgoing.on('upgrade', (response, socket) => { socket.destroy(); resolve({ status: 101 }); });
    outgoing.on('response', (response) => {
      let body = '';
      response.on('data', (data) => { body += data; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

// A WebSocket upgrade as the page would ask for it, with `headers` changed.
function upgrade(viewer, { target = `/stream?token=${viewer.token}`, ...headers }) {
  return request(viewer, target, {
    Origin: viewer.origin, Connection: 'Upgrade', Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', ...headers,
  });
}

test('a foreign Origin, a wrong Host, a missing or wrong token are refused with nothing started', async () => {
  const viewer = await Viewer.start(shared.udid);
  try {
    const { port } = new URL(viewer.url);
    const cases = [
      { name: 'foreign Origin', headers: { Origin: 'http://evil.example' }, why: `its Origin is not ${viewer.origin}` },
      { name: 'no Origin', headers: { Origin: '' }, why: `its Origin is not ${viewer.origin}` },
      { name: 'rebound name', headers: { Host: `evil.example:${port}` }, why: `its Host is not 127.0.0.1:${port}` },
      { name: 'localhost', headers: { Host: `localhost:${port}` }, why: `its Host is not 127.0.0.1:${port}` },
      { name: 'missing token', headers: { target: '/stream' }, why: 'it carries no access token' },
      { name: 'wrong token', headers: { target: '/stream?token=0123' }, why: 'its access token is wrong' },
      { name: 'other path', headers: { target: `/other?token=${viewer.token}` }, why: 'it does not ask for /stream' },
      // Right length, wrong before its last digit: a comparison of the last
      // digit alone would let it through.
      { name: 'token wrong before its last digit',
        headers: { target: `/stream?token=${(viewer.token[0] === 'a' ? 'b' : 'a') + viewer.token.slice(1)}` },
        why: 'its access token is wrong' },
      // The Origin as a prefix of another.
      { name: 'Origin with our origin as prefix', headers: { Origin: `${viewer.origin}1` },
        why: `its Origin is not ${viewer.origin}` },
    ];
    for (const { name, headers, why } of cases) {
      const response = await upgrade(viewer, headers);
      assert.deepEqual(response, { status: 403, body: `Forbidden: ${why}.\n` }, name);
    }
    // The page itself is not served under a foreign Host either.
    assert.equal((await request(viewer, '/', { Host: 'evil.example' })).status, 403);
    assert.equal((await request(viewer, '/', {})).status, 200);
    assert.deepEqual(viewer.children(), []);
    assert.doesNotMatch(viewer.log, /started the helper/);
    // The same request with everything right is accepted.
    assert.equal((await upgrade(viewer, {})).status, 101);
  } finally {
    await viewer.stop();
  }
});

test('a page from another site cannot open a stream, even with the token', async () => {
  const viewer = await Viewer.start(shared.udid);
  const site = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  try {
    const page = await shared.browser.open(`http://127.0.0.1:${site.address().port}/`);
    const outcome = await page.evaluate((url) => new Promise((resolve) => {
      const { host, searchParams } = new URL(url);
      const socket = new WebSocket(`ws://${host}/stream?token=${searchParams.get('token')}`);
      socket.onopen = () => resolve('opened');
      socket.onclose = () => resolve('refused');
    }), viewer.url);
    assert.equal(outcome, 'refused');
    await eventually(() => /Refused a request from 127\.0\.0\.1:\d+: its Origin is not/.test(viewer.log), 'the refusal');
    assert.deepEqual(viewer.children(), []);
    await page.close();
  } finally {
    site.close();
    await viewer.stop();
  }
});

test('the page\'s messages reach the helper only as one JSON object within the line limit', async () => {
  const viewer = await Viewer.start(shared.udid);
  try {
    const page = await shared.browser.open(viewer.url);
    const largest = `{"type":"text","text":"${'a'.repeat(1048576 - 25)}"}`; // exactly the limit: passed on
    const notices = await noticesFor(page, [
      largest,
      largest + ' ',
      `{"type":"text","text":"${'é'.repeat(600000)}"}`,
      [123, 125],
      '{"type":"key",\n"key":"enter"}',
      '[1,2]',
      '{"type":"keyframe"}',
    ], 5);
    assert.deepEqual(notices, [
      'Refused a message of 1048577 bytes from the page: the limit is 1048576 bytes.',
      'Refused a message of 1200025 bytes from the page: the limit is 1048576 bytes.',
      'Refused a binary message from the page: input is one JSON object per text message.',
      'Refused a message from the page: it holds a line break.',
      'Refused a message from the page: it is not one JSON object.',
    ]);
    await eventually(() => (viewer.log.match(/warn: page 2: Refused/g) ?? []).length === 5, 'five refusals in the log');
  } finally {
    await viewer.stop();
  }
});
