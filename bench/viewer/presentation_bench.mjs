// What showing a decoded picture costs in headless chromium without a GPU,
// by each way the page could show it: drawn on a 2D canvas, uploaded as a
// WebGL texture, or written to a generated video track that a <video> plays.
//
// The page makes one I420 VideoFrame per display frame (as the software
// decoder hands them out) at each streamed size and shows it at the phone's
// point size (390x844 CSS px); "none" makes and closes the frames only. The
// browser's CPU (every one of its processes) over the window, less that of
// "none", is what showing costs.
//
// Usage: node bench/viewer/presentation_bench.mjs [seconds per case]
import fs from 'node:fs';
import { Browser, childrenOf } from '../../tests/browser/support/viewer_fixture.mjs';
import { machineLoad } from './machine_load.mjs';

const seconds = Number(process.argv[2] ?? 5);
const sizes = [[390, 844], [590, 1280], [1170, 2532]];
const ways = ['none', '2d', 'webgl', 'video'];

// Runs in the page: shows `seconds` worth of frames of width x height by
// `way`; how many were shown and how long each took in the page's thread.
function present([way, width, height, seconds]) {
  document.body.replaceChildren();
  document.body.style.margin = '0';
  const element = document.createElement(way === 'video' ? 'video' : 'canvas');
  element.style.width = '390px';
  element.style.height = '844px';
  document.body.append(element);
  let shown = 0, busy = 0, timestamp = 0, presented = null;
  let show = (frame) => frame.close();
  if (way === '2d') {
    element.width = width;
    element.height = height;
    const context = element.getContext('2d', { alpha: false });
    show = (frame) => { context.drawImage(frame, 0, 0, width, height); frame.close(); };
  } else if (way === 'webgl') {
    element.width = width;
    element.height = height;
    const gl = element.getContext('webgl', { alpha: false, antialias: false });
    if (!gl) return { error: 'no WebGL context' };
    const shader = (type, source) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return s;
    };
    const program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER,
      'attribute vec2 p; varying vec2 t; void main() { t = vec2(p.x + 1.0, 1.0 - p.y) / 2.0; gl_Position = vec4(p, 0, 1); }'));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
      'precision mediump float; varying vec2 t; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, t); }'));
    gl.linkProgram(program);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    for (const name of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, name, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.viewport(0, 0, width, height);
    show = (frame) => {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, frame);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      frame.close();
    };
  } else if (way === 'video') {
    if (typeof MediaStreamTrackGenerator !== 'function') return { error: 'no MediaStreamTrackGenerator' };
    const generator = new MediaStreamTrackGenerator({ kind: 'video' });
    const writer = generator.writable.getWriter();
    element.muted = true;
    element.srcObject = new MediaStream([generator]);
    element.play();
    show = (frame) => { writer.write(frame); };
    // What the compositor really presented, not what was handed over.
    const count = (now, metadata) => {
      presented = metadata.presentedFrames;
      element.requestVideoFrameCallback(count);
    };
    element.requestVideoFrameCallback(count);
  }
  const planes = new Uint8Array(width * height * 3 / 2);
  return new Promise((resolve) => {
    const end = performance.now() + seconds * 1000;
    const next = () => {
      if (performance.now() > end) {
        resolve({ shown: presented ?? shown, busyMs: busy / Math.max(1, shown) });
        return;
      }
      planes.fill(shown * 37 % 256, 0, width * height); // a new picture each time
      const frame = new VideoFrame(planes, { format: 'I420', codedWidth: width, codedHeight: height, timestamp });
      timestamp += 16667;
      const start = performance.now();
      show(frame);
      busy += performance.now() - start;
      ++shown;
      requestAnimationFrame(next);
    };
    requestAnimationFrame(next);
  });
}

// Every process of the browser started with `profile`, and their CPU time.
function browserPids(profile) {
  const roots = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number).filter((pid) => {
    try {
      const line = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return line.includes(profile) && !line.includes('--type=');
    } catch {
      return false;
    }
  });
  const all = [];
  const visit = (pid) => { all.push(pid); for (const child of childrenOf(pid)) visit(child); };
  roots.forEach(visit);
  return all;
}

function cpuNanoseconds(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      sum += Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]);
    } catch { /* ended */ }
  }
  return sum;
}

const browser = await Browser.launch();
try {
  const page = await browser.open('about:blank');
  console.log(`presentation benchmark: ${seconds} s per case, headless chromium without a GPU`);
  console.log(machineLoad());
  await page.evaluate(present, ['none', 390, 844, 1]); // the browser's start-up work out of the way
  console.log('size        way     shown/s  page ms/frame  browser CPU % of a core  (less "none")');
  for (const [width, height] of sizes) {
    let baseline = 0;
    for (const way of ways) {
      const pids = browserPids(browser.profile);
      const before = cpuNanoseconds(pids);
      const started = process.hrtime.bigint();
      const result = await page.evaluate(present, [way, width, height, seconds]);
      const elapsed = Number(process.hrtime.bigint() - started);
      const cpu = 100 * (cpuNanoseconds(pids) - before) / elapsed;
      if (way === 'none') baseline = cpu;
      const size = `${width}x${height}`.padEnd(11);
      if (result.error) {
        console.log(`${size} ${way.padEnd(7)} ${result.error}`);
        continue;
      }
      console.log(`${size} ${way.padEnd(7)} ${(result.shown / seconds).toFixed(1).padStart(7)}` +
        ` ${result.busyMs.toFixed(2).padStart(14)} ${cpu.toFixed(1).padStart(10)} (${(cpu - baseline).toFixed(1)})`);
    }
  }
} finally {
  await browser.close();
}
