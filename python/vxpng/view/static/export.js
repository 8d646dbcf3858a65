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

// A cell's text, or the bytes of a path that is not UTF-8 ({ base64 }).
function cellPart(cell) {
  if (typeof cell === 'string') return cell;
  return Uint8Array.from(atob(cell.base64), (c) => c.charCodeAt(0));
}

// The CSV as parts of a Blob: texts, and the bytes of such paths.
function csvParts(columns, rows) {
  const parts = [];
  let text = `${columns.map((c) => c.header).join(',')}\n`;
  for (const row of rows) {
    const cells = columns.map((c) => c.cells[row]);
    if (cells.every((cell) => typeof cell === 'string')) {
      text += `${cells.join(',')}\n`;
      continue;
    }
    cells.forEach((cell, i) => {
      const part = cellPart(cell);
      if (typeof part === 'string') {
        text += i ? `,${part}` : part;
      } else {
        parts.push(text + (i ? ',' : ''), part);
        text = '';
      }
    });
    text += '\n';
  }
  parts.push(text);
  return parts;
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

// The table in `form` ('csv', 'csv-safe', 'jsonl') as the parts of a Blob,
// and what was left out: { parts, rows, columns, left }.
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
  let parts;
  if (form === 'jsonl') {
    // A JSON line keeps the scan's order of members, whatever the table's.
    const columns = [...reply.columns].sort((a, b) => a.index - b.index);
    parts = [rows.map((row) => `${jsonLine(columns, row, reply.records_read)}\n`).join('')];
  } else {
    parts = csvParts(reply.columns, rows);
  }
  return { parts, rows: rows.length, columns: names.length, left };
}

// Offers the Blob of `parts` as the download `name`.
export function download(parts, name, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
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
      download(made.parts, jsonl ? 'vxpng-view.jsonl' : 'vxpng-view.csv',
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
