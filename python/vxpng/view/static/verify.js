// The progress of the server's --verify pass (every picture decoded): a
// bar in the set's toolbar, each row's status filled in as its batch is
// verified, and the findings checked again once the pass has ended.
import { getJSON } from './api.js';

const POLL_MS = 400;

// Follows the pass until it ends; `table` is the set table, `finished()`
// runs once the server has taken the verified rows. Nothing happens when
// the server runs no pass.
export async function followVerify(table, finished, showMessage) {
  const box = document.getElementById('verify');
  const bar = document.getElementById('verify-bar');
  const text = document.getElementById('verify-text');
  let from = 0;
  let damaged = 0;
  for (;;) {
    let state;
    try {
      state = await getJSON(`/api/verify?from=${from}`);
    } catch (error) {
      showMessage(`the picture check cannot be followed: ${error.message}`);
      return;
    }
    if (!state.verify) return;
    box.hidden = false;
    const r = state.rows;
    for (let i = 0; i < r.status.length; i++) {
      const row = state.from + i;
      table.setStatus(row, r.status[i], r.error[i], r.code[i]);
      if (r.picture_code[i] !== null && r.picture_code[i] !== 0) {
        damaged++;
        table.markPicture(row, r.picture_error[i]);
      }
    }
    if (r.status.length) table.render();
    from = state.done;
    bar.max = Math.max(1, state.total);
    bar.value = state.done;
    const found = `${damaged} damaged picture${damaged === 1 ? '' : 's'}`;
    if (state.finished) {
      text.textContent = state.failure ? `picture check stopped: ${state.failure}`
        : `pictures verified: ${state.done} of ${state.total} files, ${found}`;
      box.dataset.state = state.failure ? 'failed' : 'finished';
      box.dataset.damaged = String(damaged);
      if (!state.failure) await finished();
      return;
    }
    text.textContent = `verifying pictures: ${state.done} of ${state.total} files, ${found}`;
    await new Promise((resolve) => { setTimeout(resolve, POLL_MS); });
  }
}
