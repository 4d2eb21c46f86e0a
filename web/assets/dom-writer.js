// Writes to the document that skip what would change nothing: the readouts are written ten times a second and
// the statistics four, mostly with the texts they already show. One writer serves the whole page, so it
// remembers the last text and style property it wrote to each element.
//
// NOTE: under the page's Content-Security-Policy WebKit ignores `element.style.cssText = ...`; style
// properties are set one by one.
export function createDomWriter() {
  const written = new WeakMap();

  function setText(node, text) {
    const memo = written.get(node) ?? {};
    if (memo.text !== text) {
      node.textContent = text;
      memo.text = text;
      written.set(node, memo);
    }
  }

  function setProperty(node, name, value) {
    const memo = written.get(node) ?? {};
    if (memo[name] !== value) {
      node.style.setProperty(name, value);
      memo[name] = value;
      written.set(node, memo);
    }
  }

  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }

  function setHidden(node, hidden) {
    if (node.hidden !== hidden) node.hidden = hidden;
  }

  return { setText, setProperty, setAttr, setHidden };
}
