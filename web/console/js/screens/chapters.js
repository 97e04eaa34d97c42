// Chapters of a book: list, create, edit with the text, delete, lock and price.
import * as api from '../api.js';
import { t } from '../i18n.js';
import * as pick from '../pickers.js';
import { crudScreen } from './crud.js';

export function render(container, { query, session }) {
  // The books this caller may pick: an author's own, every book for administrators.
  const books = pick.books(session.role === 'admin' ? {} : { authorId: session.id });
  const bookId = Number(query.get('bookId') ?? 0) || undefined;
  const fields = () => [
    { name: 'bookId', label: t('book'), type: 'picker', required: true, ...books },
    { name: 'title', label: t('title'), required: true },
    { name: 'content', label: t('content'), type: 'textarea', required: true, rows: 10 },
    { name: 'wordCount', label: t('wordCount'), type: 'number', min: 0, hint: t('wordCountHint') },
    { name: 'sort', label: t('sort'), type: 'number', min: 0 },
    { name: 'isLocked', label: t('locked'), type: 'checkbox' },
    { name: 'requiredScore', label: t('price'), type: 'number', min: 0, max: 2147483647 },
  ];
  // An empty word count is the length of the text.
  const withCount = (values) => ({ ...values, wordCount: values.wordCount ?? [...(values.content ?? '')].length });
  const lockedPrice = (values) => (values.isLocked === 1 && !(values.requiredScore > 0) ? t('checkPrice') : null);
  // An administrator lists the chapters of one chosen book: every chapter of the platform (some
  // millions) is no list anyone reads, and its count alone would cost the database a second.
  const chooseFirst = session.role === 'admin';
  return crudScreen(container, {
    title: t('chapters'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('book'), cell: (row) => `#${row.bookId}` },
      { label: t('sort'), cell: (row) => String(row.sort) },
      { label: t('title'), cell: (row) => row.title },
      { label: t('wordCount'), cell: (row) => String(row.wordCount) },
      { label: t('locked'), cell: (row) => (row.isLocked ? t('yes') : t('no')) },
      { label: t('price'), cell: (row) => String(row.requiredScore) },
    ],
    filters: [
      { name: 'bookId', label: t('book'), type: 'picker', ...books },
      { name: 'title', label: t('title') },
      { name: 'isLocked', label: t('locked'), type: 'select', numeric: true, options: [[0, t('lockedAll')], [1, t('lockedOnly')]] },
    ],
    load: (page, size, f) => (chooseFirst && !f.bookId
      ? Promise.resolve({ code: 0, data: { total: 0, list: null }, hint: t('chooseBookFirst') })
      : api.get('/chapter', { page, size, bookId: f.bookId, title: f.title, isLocked: f.isLocked })),
    fields,
    checks: [lockedPrice],
    defaults: { bookId, sort: 1 },
    create: (values) => api.post('/chapter', withCount(values)),
    update: (values, row) => api.put('/chapter', { ...withCount(values), id: row.id }),
    remove: (row) => api.del('/chapter', { id: row.id }),
    name: (row) => row.title,
    goes: () => [t('goesChapterRows')],
  });
}
