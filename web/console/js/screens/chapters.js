// Chapters of a book: list, create, edit with the text, delete, lock and price.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { h } from '../ui.js';
import { crudScreen } from './crud.js';

export async function render(container, { query, session }) {
  const bookId = Number(query.get('bookId') ?? 0) || '';
  // The books this caller may list, offered as choices for the book id.
  const own = session.role === 'admin' ? {} : { authorId: session.id };
  const books = await api.get('/book', { page: 1, size: 100, ...own });
  const listId = 'chapter-books';
  const choices = h('datalist', { id: listId },
    (books.data?.list ?? []).map((b) => h('option', { value: String(b.id) }, `${b.id} · ${b.title}`)));
  const fields = () => [
    { name: 'bookId', label: t('bookId'), type: 'number', required: true, min: 1, list: listId },
    { name: 'title', label: t('title'), required: true },
    { name: 'content', label: t('content'), type: 'textarea', required: true, rows: 10 },
    { name: 'wordCount', label: t('wordCount'), type: 'number', min: 0 },
    { name: 'sort', label: t('sort'), type: 'number' },
    { name: 'isLocked', label: t('locked'), type: 'checkbox' },
    { name: 'requiredScore', label: t('price'), type: 'number', min: 0 },
  ];
  // An empty word count is the length of the text.
  const withCount = (values) => ({ ...values, wordCount: values.wordCount ?? [...(values.content ?? '')].length });
  crudScreen(container, {
    title: t('chapters'),
    intro: choices,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('bookId'), cell: (row) => String(row.bookId) },
      { label: t('sort'), cell: (row) => String(row.sort) },
      { label: t('title'), cell: (row) => row.title },
      { label: t('wordCount'), cell: (row) => String(row.wordCount) },
      { label: t('locked'), cell: (row) => (row.isLocked ? t('yes') : t('no')) },
      { label: t('price'), cell: (row) => String(row.requiredScore) },
    ],
    filters: [
      { name: 'bookId', label: t('bookId'), type: 'number', min: 0, list: listId },
      { name: 'title', label: t('title') },
      { name: 'isLocked', label: t('locked'), type: 'select', numeric: true, options: [[0, t('lockedAll')], [1, t('lockedOnly')]] },
    ],
    initialFilters: bookId ? { bookId } : {},
    load: (page, size, f) => api.get('/chapter', { page, size, bookId: f.bookId, title: f.title, isLocked: f.isLocked }),
    fields,
    defaults: { bookId, sort: 1 },
    create: (values) => api.post('/chapter', withCount(values)),
    update: (values, row) => api.put('/chapter', { ...withCount(values), id: row.id }),
    remove: (row) => api.del('/chapter', { id: row.id }),
    name: (row) => row.title,
  });
}
