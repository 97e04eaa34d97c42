// Recommendation slots: a book, its own cover, a type, a position and a status (1 shown in the
// reader app). Covers are uploaded through the book cover upload, whose answer is the URL.
import * as api from '../api.js';
import { t } from '../i18n.js';
import * as pick from '../pickers.js';
import { h, thumb } from '../ui.js';
import { attachCoverUpload } from './cover.js';
import { crudScreen, report } from './crud.js';

const statusOptions = () => [[1, t('recStatus1')], [2, t('recStatus2')]];

export function render(container, { query }) {
  const books = pick.books();
  const orderCell = (row, screen) => {
    const id = `order-${row.id}`;
    const input = h('input', { id, type: 'number', class: 'narrow', value: String(row.sortOrder) });
    return h('span', { class: 'inline' }, h('label', { for: id, class: 'sr-only' }, t('sortOrder')), input,
      h('button', { type: 'button', onclick: () => {
        if (input.value === '' || !Number.isInteger(Number(input.value))) { input.setAttribute('aria-invalid', 'true'); return; }
        report(screen, api.post('/recommend/sort-order', { id: row.id, sortOrder: Number(input.value) }));
      } }, t('setOrder')));
  };
  const statusCell = (row, screen) => {
    const id = `status-${row.id}`;
    const select = h('select', { id }, statusOptions().map(([v, l]) => h('option', { value: String(v) }, l)));
    select.value = String(row.status);
    select.addEventListener('change', () => report(screen, api.post('/recommend/set-status', { id: row.id, status: Number(select.value) })));
    return h('span', { class: 'inline' }, h('label', { for: id, class: 'sr-only' }, t('status')), select);
  };
  let screen = null;
  screen = crudScreen(container, {
    title: t('recommend'),
    query,
    columns: [
      { label: t('cover'), cell: (row) => thumb(row.coverUrl, row.book?.title, true) },
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('book'), cell: (row) => `${row.book?.title || ''} · #${row.bookId}` },
      { label: t('type'), cell: (row) => String(row.type) },
      { label: t('sortOrder'), cell: (row) => orderCell(row, screen) },
      { label: t('status'), cell: (row) => statusCell(row, screen) },
    ],
    filters: [
      { name: 'type', label: t('type'), type: 'number', min: 0 },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...statusOptions()] },
      { name: 'bookId', label: t('book'), type: 'picker', ...books },
    ],
    load: (page, size, f) => api.get('/recommend', { page, size, ...f }),
    fields: () => [
      { name: 'bookId', label: t('book'), type: 'picker', required: true, ...books },
      { name: 'type', label: t('type'), type: 'number', required: true, min: 1 },
      { name: 'coverUrl', label: t('coverUrl'), type: 'url', required: true },
      { name: 'sortOrder', label: t('sortOrder'), type: 'number', required: true },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
    ],
    values: (row) => ({ ...row, bookIdLabel: row.book?.title ? `${row.book.title} · #${row.bookId}` : undefined }),
    defaults: { type: 1, sortOrder: 1, status: 1 },
    create: (values) => api.post('/recommend', values),
    update: (values, row) => api.put('/recommend', { ...values, id: row.id }),
    remove: (row) => api.del('/recommend', { id: row.id }),
    name: (row) => row.book?.title || String(row.id),
    goes: () => [t('goesSlotOnly')],
    extra: (built) => attachCoverUpload(built, '/book/coverImage'),
  });
  return screen;
}
