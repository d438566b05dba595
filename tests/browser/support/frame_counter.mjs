// The animated virtual phone's frame counter (see virtual-sim's
// frame_counter.hpp), read in the page: a row of black and white cells near
// the top of the picture. Pass installFrameCounter to page.evaluate or as a
// page's beforeLoad; it defines, in the page:
//
//   frameCounter.ofScreen()        the counter in the picture the page shows
//   await frameCounter.ofFrame(f)  the counter in a decoded VideoFrame
//
// Either is null when the picture holds no whole counter.
export function installFrameCounter() {
  const counterBits = 16, cellCount = counterBits + 4, rowLeft = 0.02, cellSide = 0.048, rowTop = 0.12;

  // `brightness(x, y)` (0-255) of the band of rows from the counter's top.
  function counterIn(width, brightness) {
    const size = cellSide * width;
    const black = [];
    for (let cell = 0; cell < cellCount; ++cell) {
      const left = rowLeft * width + cell * size;
      const x0 = Math.floor(left + size * 0.25), x1 = Math.max(x0 + 1, Math.floor(left + size * 0.75));
      const y0 = Math.floor(size * 0.25), y1 = Math.max(y0 + 1, Math.floor(size * 0.75));
      let sum = 0;
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) sum += brightness(x, y);
      }
      const mean = sum / ((x1 - x0) * (y1 - y0));
      if (mean > 80 && mean < 175) return null;
      black.push(mean <= 80);
    }
    if (!black[0] || black[1] || black[cellCount - 2] || !black[cellCount - 1]) return null;
    let counter = 0;
    for (let bit = 0; bit < counterBits; ++bit) counter = counter * 2 + (black[2 + bit] ? 1 : 0);
    return counter;
  }

  window.frameCounter = {
    ofScreen() {
      const screen = document.querySelector('.screen');
      const { videoWidth: width, videoHeight: height } = screen;
      if (width === 0) return null;
      const top = Math.floor(rowTop * height), rows = Math.ceil(cellSide * width) + 1;
      const probe = document.createElement('canvas');
      probe.width = width;
      probe.height = rows;
      const context = probe.getContext('2d', { willReadFrequently: true });
      context.drawImage(screen, 0, top, width, rows, 0, 0, width, rows);
      const pixels = context.getImageData(0, 0, width, rows).data;
      return counterIn(width, (x, y) => {
        const p = (y * width + x) * 4;
        return (pixels[p] + pixels[p + 1] + pixels[p + 2]) / 3;
      });
    },

    // Only the band's luma is copied, from a clone: the page may close the
    // frame before the copy is done.
    async ofFrame(frame) {
      const width = frame.visibleRect.width, height = frame.visibleRect.height;
      const top = Math.floor(rowTop * height) & ~1;
      const rows = (Math.ceil(cellSide * width) + 3) & ~1;
      const rect = { x: 0, y: top, width: width & ~1, height: rows };
      const copy = frame.clone();
      try {
        const buffer = new Uint8Array(copy.allocationSize({ rect }));
        const [luma] = await copy.copyTo(buffer, { rect });
        // Video levels (16-235) to full range.
        return counterIn(width, (x, y) => (buffer[luma.offset + y * luma.stride + x] - 16) * 255 / 219);
      } finally {
        copy.close();
      }
    },
  };
}
