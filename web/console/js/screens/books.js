// Books: the list with the filters and paging of GET /book, create, edit, delete, the cover
// upload with a preview, and the promotion switches. The server limits an author's writes to
// their own books; the list shown to an author is their own books.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { h, thumb } from '../ui.js';
import { attachCoverUpload } from './cover.js';
import { crudScreen, report } from './crud.js';

const FLAGS = [
  ['isFeatured', 'featured', '/book/set-featured'],
  ['isRecommended', 'recommended', '/book/set-recommended'],
  ['isHot', 'hot', '/book/set-hot'],
];

async function categoryOptions() {
  const got = await api.get('/category', { page: 1, size: 0 });
  return (got.data?.list ?? []).map((c) => [c.id, `${c.id} · ${c.name}`]);
}

export async function render(container, { session }) {
  const categories = await categoryOptions();
  const admin = session.role === 'admin';
  const fields = () => [
    { name: 'title', label: t('title'), required: true },
    { name: 'authorId', label: t('authorId'), type: 'number', required: true, min: 1 },
    categories.length
      ? { name: 'categoryId', label: t('category'), type: 'select', numeric: true, options: categories }
      : { name: 'categoryId', label: t('categoryId'), type: 'number', required: true, min: 1 },
    { name: 'coverUrl', label: t('coverUrl'), type: 'url' },
    { name: 'description', label: t('description'), type: 'textarea', rows: 4 },
    { name: 'status', label: t('status'), type: 'number' },
    { name: 'tags', label: t('tags') },
    { name: 'language', label: t('language') },
    { name: 'isRecommended', label: t('recommended'), type: 'checkbox' },
    { name: 'isFeatured', label: t('featured'), type: 'checkbox' },
  ];
  const flagCell = (row) =>
    h('div', { class: 'flags' }, FLAGS.map(([key, label, path]) => {
      const id = `flag-${key}-${row.id}`;
      const box = h('input', { id, type: 'checkbox', checked: row[key] === 1, 'data-flag': key });
      box.addEventListener('change', () => report(screen, api.post(path, { id: row.id, [key]: box.checked ? 1 : 0 })));
      return h('span', { class: 'flag' }, box, h('label', { for: id }, t(label)));
    }));
  const screen = crudScreen(container, {
    title: t('books'),
    columns: [
      { label: t('cover'), cell: (row) => thumb(row.coverUrl, row.title) },
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('title'), cell: (row) => row.title },
      { label: t('author'), cell: (row) => `${row.authorId}${row.author?.penName ? ` · ${row.author.penName}` : ''}` },
      { label: t('category'), cell: (row) => row.category?.name ?? String(row.categoryId) },
      { label: t('status'), cell: (row) => String(row.status) },
      { label: t('chapterCount'), cell: (row) => String(row.chaptersCount) },
      { label: t('flags'), cell: (row) => (admin ? flagCell(row) : FLAGS.filter(([k]) => row[k] === 1).map(([, l]) => t(l)).join(', ')) },
    ],
    filters: [
      { name: 'title', label: t('title') },
      { name: 'categoryId', label: t('category'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...categories] },
      admin ? { name: 'authorId', label: t('authorId'), type: 'number', min: 0 } : null,
      { name: 'status', label: t('status'), type: 'number' },
      { name: 'isRecommended', label: t('recommended'), type: 'select', numeric: true, options: [[0, t('statusAll')], [1, t('yes')]] },
      { name: 'sort', label: t('sortText') },
    ].filter(Boolean),
    // The back-office list answers every book to authors as well; an author's view is their
    // own books (the server refuses their writes to any other).
    load: (page, size, f) => api.get('/book', { page, size, ...f, ...(admin ? {} : { authorId: session.id }) }),
    fields,
    defaults: { authorId: admin ? '' : session.id, status: 1, language: 'zh' },
    create: (values) => api.post('/book', values),
    update: (values, row) => api.put('/book', { ...values, id: row.id }),
    remove: (row) => api.del('/book', { id: row.id }),
    name: (row) => row.title,
    extra: (built) => attachCoverUpload(built, '/book/coverImage'),
    actions: (row) => h('a', { class: 'button', href: `#/chapters?bookId=${row.id}` }, t('chapters')),
  });
}
