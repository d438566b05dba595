// Decodes the stream's video with WebCodecs and shows it in the <video>
// (whose size is the panel's ScaleControl's).
//
// Latency comes before smoothness: the page shows fewer pictures, never
// older ones. One decoder serves the whole stream; it holds at most one
// picture waiting behind the one being decoded, and when more would wait,
// video is dropped until the next key frame, which is asked for once the
// decoder caught up (sooner, it would only wait in there too). Of the
// pictures decoded within one display frame only the newest is shown.
//
// Pictures go to the <video> through a generated video track: without a GPU
// chromium shows them there at a small part of what drawing them on a 2D
// canvas or uploading them to WebGL costs (bench/viewer/presentation_bench).
//
// Every picture shown is announced on the <video> as a 'picture' event whose
// detail holds its stream timestamp, when its message arrived, how many
// pictures waited in the decoder when it was submitted, when it was decoded
// and when handed over to be shown (performance.now()), and how many video
// frames were dropped so far, for those who measure.

// Pictures that may wait in the decoder when a delta frame is submitted.
const maxWaiting = 1;
// A key frame asked for that has not come by then is asked for again.
const keyFrameWaitLimit = 1000;

// Whether the decoder must be set up again for `next`.
function decoderConfigChanged(current, next) {
  return !current || current.codec !== next.codec || current.description !== next.description ||
    current.width !== next.width || current.height !== next.height;
}

export class ScreenView {
  constructor(video, requestKeyFrame) {
    this.video = video;
    this.track = new MediaStreamTrackGenerator({ kind: 'video' });
    this.pictures = this.track.writable.getWriter();
    this.requestKeyFrame = requestKeyFrame;
    this.config = null;
    this.decoder = null;
    this.waitingForKeyFrame = true;
    this.behind = false; // video is dropped until the next key frame
    this.keyFrameAskedAt = null;
    this.submitted = []; // { timestamp, arrival, depth } of video in the decoder, in order
    this.newest = null; // the newest decoded picture not shown yet, and its detail
    this.droppedFrames = 0; // video dropped while the decoder was behind
  }

  // A config message. The decoder is set up again only when what it decodes
  // changed; the same config again (one comes with every requested key
  // frame) changes nothing.
  configure(config) {
    const changed = decoderConfigChanged(this.config, config);
    this.config = config;
    if (changed || !this.decoder) this.setUpDecoder();
  }

  setUpDecoder() {
    if (!('VideoDecoder' in window)) return; // the page has said why
    const config = this.config;
    if (!this.decoder) this.decoder = this.newDecoder();
    // Without a description the decoder takes Annex B, as the stream
    // carries it, parameter sets in every key frame.
    this.decoder.configure({
      codec: config.codec,
      codedWidth: config.width,
      codedHeight: config.height,
      optimizeForLatency: true,
    });
    this.waitingForKeyFrame = true;
  }

  // A video message.
  decode(video, arrival) {
    if (!this.decoder || this.decoder.state !== 'configured') return;
    const depth = this.submitted.length;
    if (video.keyFrame) {
      this.waitingForKeyFrame = false;
      this.behind = false;
      this.keyFrameAskedAt = null;
    } else if (this.waitingForKeyFrame || depth > maxWaiting) {
      this.dropUntilKeyFrame();
      return;
    }
    this.submitted.push({ timestamp: video.timestamp, arrival, depth });
    this.decoder.decode(new EncodedVideoChunk({
      type: video.keyFrame ? 'key' : 'delta',
      timestamp: video.timestamp,
      data: video.data,
    }));
  }

  close() {
    if (this.decoder && this.decoder.state !== 'closed') this.decoder.close();
    this.decoder = null;
    this.newest?.frame.close();
    this.newest = null;
  }

  newDecoder() {
    return new VideoDecoder({
      output: (frame) => this.decoded(frame),
      error: (error) => this.failed(error),
    });
  }

  dropUntilKeyFrame() {
    this.waitingForKeyFrame = true;
    this.behind = true;
    ++this.droppedFrames;
    this.askForKeyFrameOnceCaughtUp();
  }

  askForKeyFrameOnceCaughtUp() {
    if (this.behind && this.submitted.length <= maxWaiting) this.askForKeyFrame();
  }

  askForKeyFrame() {
    const now = performance.now();
    if (this.keyFrameAskedAt !== null && now - this.keyFrameAskedAt < keyFrameWaitLimit) return;
    this.keyFrameAskedAt = now;
    this.requestKeyFrame();
  }

  decoded(frame) {
    const decodedAt = performance.now();
    const timestamp = frame.timestamp;
    let submitted = null;
    while (this.submitted.length > 0 && this.submitted[0].timestamp <= timestamp) submitted = this.submitted.shift();
    this.askForKeyFrameOnceCaughtUp();
    if (this.newest) {
      this.newest.frame.close();
    } else {
      requestAnimationFrame(() => this.showNewest());
    }
    const { arrival = null, depth = null } = submitted ?? {};
    this.newest = { frame, detail: { timestamp, arrival, depth, decodedAt } };
  }

  // The track takes the frame, and closes it.
  showNewest() {
    if (!this.newest) return;
    const { frame, detail } = this.newest;
    this.newest = null;
    // Given its stream with its first picture: a <video> waiting for one
    // would hold back the page's load event until it came.
    this.video.srcObject ??= new MediaStream([this.track]);
    this.pictures.write(frame);
    const shownAt = performance.now();
    this.video.dispatchEvent(new CustomEvent('picture', {
      detail: { ...detail, shownAt, droppedFrames: this.droppedFrames },
    }));
  }

  // A decoder that failed is closed for good: a new one waits for a key frame.
  failed(error) {
    console.warn('video decoder:', error);
    this.decoder = null;
    this.submitted = [];
    if (!this.config) return;
    this.setUpDecoder();
    this.askForKeyFrame();
  }
}
