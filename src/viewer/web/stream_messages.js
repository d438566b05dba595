// The helper's stream, one frame per WebSocket message:
//
//   type (1 byte) | length (UInt32, big-endian) | payload (length bytes)
//
// type 1 config: JSON; type 2 video: timestamp in µs (UInt64, big-endian),
// key frame (1 byte), an access unit in Annex B form; type 4 event: JSON.

const text = new TextDecoder();
const headerSize = 5;
const videoHeaderSize = 9;

// { kind: 'config', config } | { kind: 'video', timestamp, keyFrame, data }
// | { kind: 'event', event } | { kind: 'other', type }. Throws on a frame
// whose length field does not match the message.
export function readFrame(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  if (bytes.length < headerSize || view.getUint32(1) !== bytes.length - headerSize) {
    throw new Error(`malformed frame of ${bytes.length} bytes`);
  }
  const payload = bytes.subarray(headerSize);
  switch (bytes[0]) {
    case 1:
      return { kind: 'config', config: JSON.parse(text.decode(payload)) };
    case 2:
      if (payload.length < videoHeaderSize) throw new Error('video frame without its header');
      return {
        kind: 'video',
        timestamp: Number(view.getBigUint64(headerSize)),
        keyFrame: payload[8] === 1,
        data: payload.subarray(videoHeaderSize),
      };
    case 4:
      return { kind: 'event', event: JSON.parse(text.decode(payload)) };
    default:
      return { kind: 'other', type: bytes[0] };
  }
}
