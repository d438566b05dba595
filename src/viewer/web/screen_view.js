// Decodes the stream's video with WebCodecs and draws each picture on the
// canvas, shown at the simulator's point size (smaller when the window is).
//
// Every decoded picture is announced on the canvas as a 'picture' event
// whose detail holds its stream timestamp and when its message arrived and
// its picture was decoded (performance.now()), for those who measure.

// A decoder this far behind drops video until the next key frame.
const maxDecodeQueue = 8;

export class ScreenView {
  constructor(canvas, requestKeyFrame) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.requestKeyFrame = requestKeyFrame;
    this.config = null;
    this.decoder = null;
    this.waitingForKeyFrame = true;
    this.arrivals = []; // [timestamp, arrival] of video being decoded, in order
    window.addEventListener('resize', () => this.fit());
  }

  // A config message: the decoder is set up anew for the stream's shape.
  configure(config) {
    this.config = config;
    this.canvas.width = config.width;
    this.canvas.height = config.height;
    this.fit();
    this.startDecoder();
  }

  // A video message. Without a description the decoder takes Annex B, as the
  // stream carries it, parameter sets in every key frame.
  decode(video, arrival) {
    if (!this.decoder || this.decoder.state !== 'configured') return;
    if (this.waitingForKeyFrame && !video.keyFrame) return;
    if (!video.keyFrame && this.decoder.decodeQueueSize > maxDecodeQueue) {
      this.skipToKeyFrame();
      return;
    }
    this.waitingForKeyFrame = false;
    this.arrivals.push([video.timestamp, arrival]);
    this.decoder.decode(new EncodedVideoChunk({
      type: video.keyFrame ? 'key' : 'delta',
      timestamp: video.timestamp,
      data: video.data,
    }));
  }

  close() {
    if (this.decoder && this.decoder.state !== 'closed') this.decoder.close();
    this.decoder = null;
  }

  startDecoder() {
    this.close();
    this.arrivals = [];
    this.waitingForKeyFrame = true;
    this.decoder = new VideoDecoder({
      output: (frame) => this.draw(frame),
      error: (error) => this.failed(error),
    });
    this.decoder.configure({
      codec: this.config.codec,
      codedWidth: this.config.width,
      codedHeight: this.config.height,
      optimizeForLatency: true,
    });
  }

  skipToKeyFrame() {
    this.waitingForKeyFrame = true;
    this.requestKeyFrame();
  }

  draw(frame) {
    const decodedAt = performance.now();
    this.context.drawImage(frame, 0, 0, this.canvas.width, this.canvas.height);
    const timestamp = frame.timestamp;
    frame.close();
    let arrival = null;
    while (this.arrivals.length > 0 && this.arrivals[0][0] <= timestamp) arrival = this.arrivals.shift()[1];
    this.canvas.dispatchEvent(new CustomEvent('picture', { detail: { timestamp, arrival, decodedAt } }));
  }

  // A decoder that failed is closed for good: a new one waits for a key frame.
  failed(error) {
    console.warn('video decoder:', error);
    if (!this.config) return;
    this.startDecoder();
    this.requestKeyFrame();
  }

  fit() {
    if (!this.config) return;
    const { pointWidth, pointHeight } = this.config;
    const room = this.canvas.parentElement.getBoundingClientRect();
    const available = window.innerHeight - room.top - 16;
    const scale = Math.min(1, room.width / pointWidth, available / pointHeight);
    this.canvas.style.width = `${Math.floor(pointWidth * scale)}px`;
    this.canvas.style.height = `${Math.floor(pointHeight * scale)}px`;
  }
}
