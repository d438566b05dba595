// The size a screen is shown at, chosen in its panel's Scale list: fitted to
// the room the window gives it (never above the simulator's point size), or
// 50, 100 or 200 %, where 100 % is one simulator point to a CSS pixel.
//
// The choice is the page's, not a simulator's: the last one made is kept in
// the browser and every screen opens at it, after a reload too. It is how
// large this person wants phones on this monitor; simulators come and go
// with new UDIDs, which would leave a setting per UDID behind for good.
//
// The <video>'s box always has the picture's shape and the picture fills it,
// so a point of the box is the same fraction of the picture at every scale.

const storageKey = 'vemra-sim-viewer.scale';
const fit = 'fit';
// Between the screen and the window's bottom edge, in CSS pixels.
const bottomMargin = 16;

export class ScaleControl {
  // `pointSide`: the simulator's longest side in points, when known before
  // its stream comes (the device list says it), else null.
  constructor(select, video, pointSide) {
    this.select = select;
    this.video = video;
    this.pointSide = pointSide;
    this.points = null; // the stream's { width, height } in points
    const stored = localStorage.getItem(storageKey);
    select.value = [...select.options].some((option) => option.value === stored) ? stored : fit;
    select.addEventListener('change', () => {
      localStorage.setItem(storageKey, select.value);
      this.resize();
    });
    this.resized = () => this.resize();
    window.addEventListener('resize', this.resized);
  }

  // The longest side, in device pixels, the picture can be shown at, which
  // the stream need not exceed: at "fit" the room in the window whichever way
  // the phone is turned; null when the chosen scale's is not known yet (the
  // simulator's size comes with its stream).
  wantedMaxSide() {
    const factor = this.factor();
    if (factor === null) {
      const { width, height } = this.room();
      return Math.max(1, Math.ceil(Math.max(width, height) * window.devicePixelRatio));
    }
    return this.pointSide ? Math.ceil(this.pointSide * factor * window.devicePixelRatio) : null;
  }

  // The stream's config: its size in points, which changes with its turns.
  show({ pointWidth, pointHeight }) {
    this.points = { width: pointWidth, height: pointHeight };
    this.resize();
  }

  close() {
    window.removeEventListener('resize', this.resized);
  }

  resize() {
    if (!this.points) return;
    const { width, height } = this.points;
    const factor = this.factor() ?? this.fittingFactor();
    this.video.style.width = `${width * factor}px`;
    this.video.style.height = `${height * factor}px`;
  }

  // CSS pixels per point, or null for "fit".
  factor() {
    return this.select.value === fit ? null : Number(this.select.value);
  }

  fittingFactor() {
    const room = this.room();
    return Math.max(0, Math.min(1, room.width / this.points.width, room.height / this.points.height));
  }

  // The room the picture may take, in CSS pixels: the width inside its
  // panel, and the window's height below where it starts on the page
  // (wherever the page is scrolled to).
  room() {
    const main = this.video.parentElement;
    const style = getComputedStyle(main);
    const top = main.getBoundingClientRect().top + window.scrollY + parseFloat(style.paddingTop);
    return {
      width: main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      height: window.innerHeight - top - bottomMargin,
    };
  }
}
