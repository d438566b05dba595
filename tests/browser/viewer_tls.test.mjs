// Beyond loopback the viewer serves HTTPS and WSS only: the page's token is
// a bearer secret. Here the page streams over WSS from a viewer with a
// self-signed certificate made for the test, which the browser trusts by its
// key alone.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Browser, Viewer, canvasColours } from './support/viewer_fixture.mjs';
import { VirtualDevices, binary, eventually } from './support/virtual_devices.mjs';

const shared = {};

before(async () => {
  shared.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-tls-'));
  shared.cert = path.join(shared.folder, 'cert.pem');
  shared.key = path.join(shared.folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', shared.key, '-out', shared.cert, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  // The SHA-256 of the certificate's public key, as chromium takes it.
  const publicKey = execFileSync('openssl', ['x509', '-in', shared.cert, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: publicKey });
  const spki = execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
  shared.devices = new VirtualDevices();
  shared.udid = shared.devices.createBooted();
  shared.browser = await Browser.launch([`--ignore-certificate-errors-spki-list=${spki}`]);
});

after(async () => {
  await shared.browser?.close();
  shared.devices?.dispose();
  fs.rmSync(shared.folder, { recursive: true, force: true });
});

test('with --tls-cert and --tls-key the page is served over HTTPS and streams over WSS', async () => {
  const viewer = await Viewer.start(shared.udid, ['--tls-cert', shared.cert, '--tls-key', shared.key]);
  try {
    assert.match(viewer.url, /^https:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}&udid=[0-9A-F-]+$/);
    const page = await shared.browser.open(viewer.url, {
      beforeLoad: () => {
        const Original = window.WebSocket;
        window.WebSocket = class extends Original {
          constructor(url, ...rest) {
            super(url, ...rest);
            window.streamUrl = url;
          }
        };
      },
    });
    await eventually(async () => (await canvasColours(page, [[0.5, 0.5]])).width > 0, 'a picture');
    assert.match(await page.evaluate(() => window.streamUrl), /^wss:\/\/127\.0\.0\.1:\d+\/stream\?token=/);
    assert.equal(await page.locator('.connection').textContent(), 'Connected');
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    await viewer.stop();
  }
});

test('beyond loopback without a certificate the viewer refuses to start, naming both options', () => {
  const result = spawnSync(binary('vemra-sim-viewer'), ['--udid', shared.udid, '--address', '192.0.2.7'],
    { encoding: 'utf8', timeout: 10000 });
  assert.equal(result.status, 2);
  assert.match(result.stderr, /--tls-cert <file> and --tls-key <file>/);
  assert.match(result.stderr, /--insecure-http/);
  assert.equal(result.stdout, '');
});

test('a certificate that cannot be read stops the start with the file named', () => {
  const missing = path.join(shared.folder, 'missing.pem');
  const result = spawnSync(binary('vemra-sim-viewer'),
    ['--udid', shared.udid, '--tls-cert', missing, '--tls-key', shared.key], { encoding: 'utf8', timeout: 10000 });
  assert.equal(result.status, 1);
  assert.match(result.stderr, new RegExp(`cannot use --tls-cert ${missing.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
});
