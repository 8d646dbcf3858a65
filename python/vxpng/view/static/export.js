// Export of the set table as shown (its rows in their order, its columns)
// as vxpng-scan writes a table: CSV, CSV for spreadsheets (--csv-safe) or
// JSON lines. Every cell's text comes from the server, which has the
// scanner's own writers make it; the page only joins the cells into rows.
// The file is made here, as a download: the server writes nothing.
import { getJSON } from './api.js';

// The scan columns a table column stands for; none for a column that is
// no scan column (the findings, the derived camera figures).
export function scanColumns(column, verified) {
  switch (column.id) {
    case 'thumb':
    case 'findings':
      return [];
    case 'status':
      return verified ? ['status', 'code', 'error', 'picture_code', 'picture_error']
        : ['status', 'code', 'error'];
    case 'size':
      // With the modification time, so that vxpng-edit --from-table can tell
      // that the file is still the one scanned.
      return ['file_size', 'mtime_ns'];
    default:
      if (column.basis === 'derived' || column.id.startsWith('camera.')) return [];
      return [column.id];
  }
}

function csvText(columns, rows) {
  const lines = [columns.map((c) => c.header).join(',')];
  for (const row of rows) lines.push(columns.map((c) => c.cells[row]).join(','));
  return `${lines.join('\n')}\n`;
}

// One JSON line: the entry's members, then "records" (when a record member
// is exported) with each record the row holds, members of a sub-object
// under its key, all in the scan's order.
function jsonLine(columns, row, recordsRead) {
  const parts = [];
  const members = columns.filter((c) => c.place.length === 1);
  for (const c of members) parts.push(`${JSON.stringify(c.place[0])}:${c.cells[row] ?? 'null'}`);
  const records = columns.filter((c) => c.place[0] === 'records');
  if (records.length) {
    if (!recordsRead[row]) {
      parts.push('"records":null');
    } else {
      const nodes = [];
      let i = 0;
      while (i < records.length) {
        const key = records[i].place[1];
        let j = i;
        while (j < records.length && records[j].place[1] === key) j++;
        const present = records.slice(i, j).filter((c) => c.cells[row] !== null);
        if (present.length) nodes.push(`${JSON.stringify(key)}:${recordNode(present, row)}`);
        i = j;
      }
      parts.push(`"records":{${nodes.join(',')}}`);
    }
  }
  return `{${parts.join(',')}}`;
}

function recordNode(columns, row) {
  const parts = [];
  let i = 0;
  while (i < columns.length) {
    const place = columns[i].place;
    if (place.length === 3) {
      parts.push(`${JSON.stringify(place[2])}:${columns[i].cells[row]}`);
      i++;
      continue;
    }
    let j = i;
    const inner = [];
    while (j < columns.length && columns[j].place.length === 4 && columns[j].place[2] === place[2]) {
      inner.push(`${JSON.stringify(columns[j].place[3])}:${columns[j].cells[row]}`);
      j++;
    }
    parts.push(`${JSON.stringify(place[2])}:{${inner.join(',')}}`);
    i = j;
  }
  return `{${parts.join(',')}}`;
}

// The table's text in `form` ('csv', 'csv-safe', 'jsonl'), and what was
// left out: { text, rows, columns, left }.
export async function exportText(table, form, verified) {
  const names = [];
  const left = [];
  for (const column of table.columns) {
    const scan = scanColumns(column, verified);
    if (!scan.length && !column.thumb) left.push(column.full || column.label);
    for (const name of scan) if (!names.includes(name)) names.push(name);
  }
  const query = new URLSearchParams({ form: form === 'jsonl' ? 'json' : form, columns: names.join(',') });
  const reply = await getJSON(`/api/export?${query}`);
  const rows = table.order;
  let text;
  if (form === 'jsonl') {
    // A JSON line keeps the scan's order of members, whatever the table's.
    const columns = [...reply.columns].sort((a, b) => a.index - b.index);
    text = rows.map((row) => `${jsonLine(columns, row, reply.records_read)}\n`).join('');
  } else {
    text = csvText(reply.columns, rows);
  }
  return { text, rows: rows.length, columns: names.length, left };
}

// Offers `text` as the download `name`.
export function download(text, name, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Wires the toolbar's export controls to `table`; `verified()` says
// whether the set's pictures have been verified (then the picture columns
// go with the status).
export function setUpExport(table, verified, note) {
  const button = document.getElementById('export');
  const form = document.getElementById('export-form');
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const jsonl = form.value === 'jsonl';
      const made = await exportText(table(), form.value, verified());
      download(made.text, jsonl ? 'vxpng-view.jsonl' : 'vxpng-view.csv',
        jsonl ? 'application/x-ndjson' : 'text/csv');
      const left = made.left.length ? `; left out (not scan columns): ${made.left.join(', ')}` : '';
      note.textContent = `exported ${made.rows} rows, ${made.columns} columns${left}`;
      note.dataset.exported = String(made.rows);
    } catch (error) {
      note.textContent = `the export failed: ${error.message}`;
    } finally {
      button.disabled = false;
    }
  });
}
