// A recording stand-in for a canvas and its 2D context: enough of the API for the trace renderer, with every
// drawing call kept in `ops` so tests can read back exactly which device pixels and paths were produced.

export function createFakeCanvas() {
  const ops = [];
  const state = { fillStyle: '#000000', strokeStyle: '#000000' };
  const ctx = {
    ops,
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
    fillRect(x, y, w, h) {
      ops.push({ op: 'fillRect', x, y, w, h, color: state.fillStyle, transform: [...this.transform] });
    },
    clearRect(x, y, w, h) {
      ops.push({ op: 'clearRect', x, y, w, h });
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
  const canvas = {
    width: 0,
    height: 0,
    getContext() {
      return ctx;
    },
  };
  return { canvas, ctx, ops };
}

/** The device pixels filled since the ops list was last emptied, as "x,y@colour" strings in order. */
export function filledPixels(ops) {
  return ops.filter((o) => o.op === 'fillRect').map((o) => `${o.x},${o.y}@${o.color}`);
}
