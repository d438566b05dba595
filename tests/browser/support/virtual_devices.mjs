// The virtual simulator for the browser tests and the viewer benchmark: a
// device set of its own in a fresh temporary folder, run by the real
// `virtual-sim` tool, named to every process started from here through
// VEMRA_VIRTUAL_SIM_DEVICE_SET.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// A project executable: VEMRA_BIN_DIR (ctest sets it), else the release build.
export function binary(name) {
  const folder = process.env.VEMRA_BIN_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/release/bin');
  return path.join(folder, name);
}

export class VirtualDevices {
  constructor() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemra-device-set-'));
    process.env.VEMRA_VIRTUAL_SIM_DEVICE_SET = this.folder;
    this.made = [];
  }

  // Runs `virtual-sim arguments...`; its standard output, trimmed. Throws
  // with the tool's message when it fails.
  tool(...args) {
    return execFileSync(binary('virtual-sim'), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  }

  // A new 1170x2532 phone at scale 3 (390x844 points), shut down; its UDID.
  // `knobs` as `virtual-sim create` takes them ("name=value").
  create({ name = 'Browser Phone', knobs = [] } = {}) {
    const udid = this.tool('create', name, '--size', '1170x2532', '--scale', '3', ...knobs);
    this.made.push(udid);
    return udid;
  }

  // The same, booted.
  createBooted({ animate = false, ...device } = {}) {
    const udid = this.create(device);
    this.boot(udid, animate);
    return udid;
  }

  boot(udid, animate = false) {
    this.tool('boot', udid, ...(animate ? ['--animate'] : []));
  }

  // The device's HID journal, each event without its time.
  journal(udid) {
    return this.timedJournal(udid).map(({ time, ...event }) => event);
  }

  // The same with each event's time: wall-clock seconds.
  timedJournal(udid) {
    const text = this.tool('hid-log', udid);
    return text ? text.split('\n').map((line) => JSON.parse(line)) : [];
  }

  text(udid) {
    return this.tool('text', udid);
  }

  // Turns the device: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
  rotate(udid, orientation) {
    this.tool('rotate', udid, String(orientation));
  }

  shutdown(udid) {
    this.tool('shutdown', udid);
  }

  // Each frame the animated device drew: counter -> CLOCK_MONOTONIC ns.
  frameLog(udid) {
    const file = path.join(this.folder, udid, 'frames.log');
    const changes = new Map();
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const [counter, nanoseconds] = line.split(' ');
      if (nanoseconds) changes.set(Number(counter), BigInt(nanoseconds));
    }
    return changes;
  }

  dispose() {
    for (const udid of this.made) {
      try { this.tool('shutdown', udid); } catch { /* already down */ }
    }
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// Polls, generously (the machine is slow and shared), until `condition`
// holds; throws with `what` when `limit` ms passed first.
export async function eventually(condition, what, limit = 20000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
