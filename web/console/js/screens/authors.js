// Authors: the back office creates them (for an existing account or a new one, with the e-mail
// the author signs in with), reviews the readers' applications, edits and deletes them.
import * as api from '../api.js';
import { t } from '../i18n.js';
import * as pick from '../pickers.js';
import { h, labelOf } from '../ui.js';
import { crudScreen, report } from './crud.js';

export const authorStatusOptions = () => [[1, t('authorStatus1')], [2, t('authorStatus2')], [3, t('authorStatus3')]];

// What an author's deletion takes along: their books (counted now) and the books' chapters.
async function authorGoes(author) {
  const got = await api.get('/book', { page: 1, size: 1, authorId: author.id });
  return [t('goesBooks', { n: got.data?.total ?? '?' }), t('goesFollows')];
}

export function render(container, { query }) {
  const common = [
    { name: 'penName', label: t('penName'), required: true },
    { name: 'bio', label: t('bio'), type: 'textarea', rows: 3 },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: authorStatusOptions() },
  ];
  const createFields = [
    { name: 'userId', label: t('account'), type: 'picker', ...pick.readers, hint: t('accountHint') },
    { name: 'email', label: t('authorEmail'), type: 'email', hint: t('authorEmailHint') },
    ...common,
  ];
  // An account is either chosen or made: the e-mail is for a new one.
  const oneWay = (values) => (values.userId && values.email ? t('checkAccountOrEmail') : null);
  const email = (values) => (values.email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(values.email) ? t('checkEmail') : null);
  return crudScreen(container, {
    title: t('authors'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('penName'), cell: (row) => row.penName },
      { label: t('account'), cell: (row) => h('a', { href: `#/reader?id=${row.userId}` },
        `${row.user?.username || ''}${row.user?.email ? ` · ${row.user.email}` : ''} · #${row.userId}`) },
      { label: t('followers'), cell: (row) => String(row.followerCount) },
      { label: t('status'), cell: (row) => labelOf(authorStatusOptions(), row.status) },
    ],
    filters: [
      { name: 'penName', label: t('penName') },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...authorStatusOptions()] },
    ],
    load: (page, size, f) => api.get('/author', { page, size, penName: f.penName, status: f.status }),
    fields: (row) => (row ? common : createFields),
    checks: [oneWay, email],
    defaults: { status: 1 },
    // Without a chosen account the server makes one (userId 0 names none).
    create: (values) => api.post('/author', { ...values, userId: values.userId ?? 0, email: values.email || undefined }),
    update: (values, row) => api.put('/author', { ...values, id: row.id }),
    remove: (row) => api.del('/author', { id: row.id }),
    name: (row) => row.penName,
    goes: authorGoes,
    actions: (row, screen) => [
      h('a', { class: 'button', href: `#/author-dashboard?authorId=${row.id}` }, t('figures')),
      row.status === 1 ? null : h('button', { type: 'button', class: 'approve', onclick: () => report(screen, api.post('/author/review', { authorId: row.id, status: 1 })) }, t('approve')),
      row.status === 1 || row.status === 3 ? null : h('button', { type: 'button', class: 'reject', onclick: () => report(screen, api.post('/author/review', { authorId: row.id, status: 3 })) }, t('reject')),
    ],
  });
}
