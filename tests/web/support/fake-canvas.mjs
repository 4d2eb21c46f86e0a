// A stand-in for a canvas and its 2D context: enough of the API for the trace renderer. Pixels written by
// putImageData, fillRect and clearRect land in a map of device pixels ("x,y" -> "#rrggbb"); path calls are
// kept in `ops` so tests can read back which paths were stroked.

const hex = (r, g, b) => `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

export function createFakeCanvas() {
  const ops = [];
  const pixels = new Map();
  const state = { fillStyle: '#000000', strokeStyle: '#000000' };
  const canvas = { width: 0, height: 0 };
  const ctx = {
    ops,
    pixels,
    transform: [1, 0, 0, 1, 0, 0],
    lineWidth: 1,
    lineCap: 'butt',
    lineJoin: 'miter',
    shadowColor: 'transparent',
    shadowBlur: 0,
    stack: [],
    get fillStyle() {
      return state.fillStyle;
    },
    set fillStyle(value) {
      state.fillStyle = value;
    },
    get strokeStyle() {
      return state.strokeStyle;
    },
    set strokeStyle(value) {
      state.strokeStyle = value;
    },
    save() {
      this.stack.push({ transform: [...this.transform], ...state });
    },
    restore() {
      const saved = this.stack.pop();
      this.transform = saved.transform;
      state.fillStyle = saved.fillStyle;
      state.strokeStyle = saved.strokeStyle;
    },
    setTransform(a, b, c, d, e, f) {
      this.transform = [a, b, c, d, e, f];
    },
    deviceRect(x, y, w, h) {
      const [a, , , d, e, f] = this.transform;
      return [Math.round(x * a + e), Math.round(y * d + f), Math.round(w * a), Math.round(h * d)];
    },
    fillRect(x, y, w, h) {
      const [dx, dy, dw, dh] = this.deviceRect(x, y, w, h);
      for (let j = dy; j < dy + dh; j += 1) for (let i = dx; i < dx + dw; i += 1) pixels.set(`${i},${j}`, state.fillStyle);
    },
    clearRect(x, y, w, h) {
      ops.push({ op: 'clearRect', x, y, w, h });
      const [dx, dy, dw, dh] = this.deviceRect(x, y, w, h);
      for (const key of [...pixels.keys()]) {
        const [i, j] = key.split(',').map(Number);
        if (i >= dx && i < dx + dw && j >= dy && j < dy + dh) pixels.delete(key);
      }
    },
    createImageData(w, h) {
      if (w <= 0 || h <= 0) throw new RangeError('IndexSizeError');
      return { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
    },
    getImageData(x, y, w, h) {
      const image = this.createImageData(w, h);
      for (const [key, color] of pixels) {
        const [i, j] = key.split(',').map(Number);
        if (i < x || j < y || i >= x + w || j >= y + h) continue;
        const o = ((j - y) * w + (i - x)) * 4;
        const v = Number.parseInt(color.slice(1), 16);
        image.data.set([(v >> 16) & 255, (v >> 8) & 255, v & 255, 255], o);
      }
      return image;
    },
    putImageData(image, dx, dy, sx = 0, sy = 0, sw = image.width, sh = image.height) {
      ops.push({ op: 'putImageData', sx, sy, sw, sh });
      const x0 = Math.max(0, sx);
      const y0 = Math.max(0, sy);
      const x1 = Math.min(image.width, sx + sw);
      const y1 = Math.min(image.height, sy + sh);
      for (let j = y0; j < y1; j += 1) {
        for (let i = x0; i < x1; i += 1) {
          const o = (j * image.width + i) * 4;
          const key = `${i + dx},${j + dy}`;
          if (image.data[o + 3] === 0) pixels.delete(key);
          else pixels.set(key, hex(image.data[o], image.data[o + 1], image.data[o + 2]));
        }
      }
    },
    beginPath() {
      ops.push({ op: 'beginPath' });
    },
    moveTo(x, y) {
      ops.push({ op: 'moveTo', x, y });
    },
    lineTo(x, y) {
      ops.push({ op: 'lineTo', x, y });
    },
    stroke() {
      ops.push({ op: 'stroke', color: state.strokeStyle });
    },
  };
  canvas.getContext = () => ctx;
  return { canvas, ctx, ops };
}

/** The painted device pixels as sorted "x,y@#rrggbb" strings (row by row, left to right). */
export function painted(ctx) {
  return [...ctx.pixels.entries()]
    .map(([key, color]) => {
      const [x, y] = key.split(',').map(Number);
      return { x, y, text: `${key}@${color}` };
    })
    .sort((a, b) => a.y - b.y || a.x - b.x)
    .map((p) => p.text);
}
