// Books: the list with the filters, paging and orders of GET /book, create, edit, delete, the
// cover upload with a preview, and the promotion switches. The server limits an author's writes
// to their own books; the list shown to an author is their own books.
import * as api from '../api.js';
import { t } from '../i18n.js';
import * as pick from '../pickers.js';
import { h, labelOf, thumb } from '../ui.js';
import { attachCoverUpload } from './cover.js';
import { crudScreen, report } from './crud.js';

const FLAGS = [
  ['isFeatured', 'featured', '/book/set-featured'],
  ['isRecommended', 'recommended', '/book/set-recommended'],
  ['isHot', 'hot', '/book/set-hot'],
];

export const bookStatusOptions = () => [[1, t('bookStatus1')], [2, t('bookStatus2')]];
const statusLabel = (status) => (status === 0 ? t('bookStatus0') : labelOf(bookStatusOptions(), status));

// What a book's deletion takes along: its chapters (counted now) and what readers attached.
export async function bookGoes(book) {
  const got = await api.get('/chapter', { page: 1, size: 1, bookId: book.id });
  return [t('goesChapters', { n: got.data?.total ?? '?' }), t('goesReaderRows')];
}

export function render(container, { session, query }) {
  const admin = session.role === 'admin';
  const own = admin ? {} : { authorId: session.id };
  const fields = () => [
    { name: 'title', label: t('title'), required: true },
    admin ? { name: 'authorId', label: t('author'), type: 'picker', required: true, ...pick.authors } : null,
    { name: 'categoryId', label: t('category'), type: 'picker', required: true, ...pick.categories },
    { name: 'coverUrl', label: t('coverUrl'), type: 'url' },
    { name: 'description', label: t('description'), type: 'textarea', rows: 4 },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: bookStatusOptions() },
    { name: 'tags', label: t('tags') },
    // Only administrators set the promotion flags; the server keeps an author's out.
    admin ? { name: 'isRecommended', label: t('recommended'), type: 'checkbox' } : null,
    admin ? { name: 'isFeatured', label: t('featured'), type: 'checkbox' } : null,
  ].filter(Boolean);
  const flagCell = (row) =>
    h('div', { class: 'flags' }, FLAGS.map(([key, label, path]) => {
      const id = `flag-${key}-${row.id}`;
      const box = h('input', { id, type: 'checkbox', checked: row[key] === 1, 'data-flag': key });
      box.addEventListener('change', () => report(screen, api.post(path, { id: row.id, [key]: box.checked ? 1 : 0 })));
      return h('span', { class: 'flag' }, box, h('label', { for: id }, t(label)));
    }));
  const send = (values) => ({ ...values, ...own });
  const screen = crudScreen(container, {
    title: t('books'),
    query,
    columns: [
      { label: t('cover'), cell: (row) => thumb(row.coverUrl, row.title) },
      { label: t('id'), sort: 'id', cell: (row) => String(row.id) },
      { label: t('title'), sort: 'title', cell: (row) => row.title },
      { label: t('author'), cell: (row) => row.author?.penName || `#${row.authorId}` },
      { label: t('category'), cell: (row) => row.category?.name || `#${row.categoryId}` },
      { label: t('status'), sort: 'status', cell: (row) => statusLabel(row.status) },
      { label: t('chapterCount'), sort: 'chapters_count', cell: (row) => String(row.chaptersCount) },
      { label: t('words'), sort: 'words_count', cell: (row) => String(row.wordsCount ?? 0) },
      { label: t('rating'), sort: 'rating', cell: (row) => String(row.rating ?? 0) },
      { label: t('flags'), cell: (row) => (admin ? flagCell(row) : FLAGS.filter(([k]) => row[k] === 1).map(([, l]) => t(l)).join(', ')) },
    ],
    filters: [
      { name: 'title', label: t('title') },
      { name: 'categoryId', label: t('category'), type: 'picker', ...pick.categories },
      admin ? { name: 'authorId', label: t('author'), type: 'picker', ...pick.authors } : null,
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...bookStatusOptions()] },
      { name: 'isRecommended', label: t('recommended'), type: 'select', numeric: true, options: [[0, t('statusAll')], [1, t('yes')]] },
    ].filter(Boolean),
    load: (page, size, f, sort) => api.get('/book', { page, size, ...f, sort, ...own }),
    fields,
    values: (row) => ({ ...row, authorIdLabel: row.author?.penName ? `${row.author.penName} · #${row.authorId}` : undefined,
      categoryIdLabel: row.category?.name ? `${row.category.name} · #${row.categoryId}` : undefined }),
    defaults: { status: 1 },
    create: (values) => api.post('/book', send(values)),
    update: (values, row) => api.put('/book', { ...send(values), id: row.id }),
    remove: (row) => api.del('/book', { id: row.id }),
    name: (row) => row.title,
    goes: bookGoes,
    extra: (built) => attachCoverUpload(built, '/book/coverImage'),
    actions: (row) => h('a', { class: 'button', href: `#/chapters?bookId=${row.id}` }, t('chapters')),
  });
  return screen;
}
