// The records as a tree: every text set with textContent, never parsed as HTML.
import { el } from './dom.js';

function members(list) {
  const ul = el('ul');
  for (const m of list) {
    if (m.kind === 'object') {
      const li = el('li');
      const details = el('details');
      details.open = true;
      details.append(el('summary', null, m.name), members(m.members));
      li.append(details);
      ul.append(li);
    } else {
      const li = el('li', `kind-${m.kind}`);
      li.dataset.member = m.name;
      li.append(el('span', 'name', m.name), el('span', 'value', m.text));
      ul.append(li);
    }
  }
  return ul;
}

export function renderTree(container, nodes, annotated) {
  container.replaceChildren();
  if (!annotated) {
    container.append(el('div', 'plain', 'No records: a plain PNG without annotation.'));
    return;
  }
  for (const node of nodes) {
    if (node.kind === 'missing') {
      const div = el('div', 'missing', `${node.name}: missing`);
      div.dataset.record = node.name;
      container.append(div);
      continue;
    }
    const details = el('details');
    details.open = true;
    details.dataset.record = node.name;
    details.append(el('summary', null, node.name), members(node.members));
    container.append(details);
  }
}
