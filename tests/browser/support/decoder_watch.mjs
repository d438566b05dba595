// What the page does with its VideoDecoder, watched from outside: pass
// installDecoderWatch as a page's beforeLoad (with its options as the
// argument). It puts a VideoDecoder of the same behaviour in the page's
// place that counts, in window.decoderWatch:
//
//   made, configured        decoders made, configure() calls
//   submitted               { key, depth, at } per chunk: depth is how many
//                           chunks were in the decoder, not yet output
//   outputs                 pictures handed to the page
//   outputsBy               the same for each decoder, in the order they were made
//   onOutput(frame)         called, when set, before the page gets a picture
//
// `outputDelay` (ms) makes a slow decoder: each picture comes that long
// after the one before it at the earliest.
export function installDecoderWatch({ outputDelay = 0 } = {}) {
  const watch = { made: 0, configured: 0, submitted: [], outputs: 0, outputsBy: [], onOutput: null };
  window.decoderWatch = watch;
  const Decoder = window.VideoDecoder;
  window.VideoDecoder = class extends Decoder {
    constructor({ output, error }) {
      let next = 0;
      const index = watch.made;
      watch.outputsBy[index] = 0;
      const deliver = (frame) => {
        ++watch.outputs;
        ++watch.outputsBy[index];
        watch.onOutput?.(frame);
        output(frame);
      };
      super({
        output: (frame) => {
          if (outputDelay === 0) return deliver(frame);
          next = Math.max(performance.now(), next + outputDelay);
          setTimeout(() => deliver(frame), next - performance.now());
        },
        error,
      });
      ++watch.made;
    }

    configure(config) {
      ++watch.configured;
      super.configure(config);
    }

    decode(chunk) {
      watch.submitted.push({ key: chunk.type === 'key', depth: watch.submitted.length - watch.outputs, at: performance.now() });
      super.decode(chunk);
    }
  };
}
