// Readers: the list, searched by id, e-mail or user name and ordered by a column header; each
// reader opens their own screen (reader.js).
import * as api from '../api.js';
import { t } from '../i18n.js';
import { h, labelOf, pagedList } from '../ui.js';
import { authorStatusOptions } from './authors.js';

export const authorLabel = (row) => (row.authorId ? `${labelOf(authorStatusOptions(), row.authorStatus)}${row.penName ? ` · ${row.penName}` : ''}` : t('notAuthor'));

export function render(container, { query }) {
  const list = pagedList({
    caption: t('readers'),
    query,
    columns: [
      { label: t('id'), sort: 'id', cell: (row) => String(row.id) },
      { label: t('username'), sort: 'username', cell: (row) => h('a', { href: `#/reader?id=${row.id}`, class: 'reader-link' }, row.username || `#${row.id}`) },
      { label: t('email'), sort: 'email', cell: (row) => row.email },
      { label: t('points'), sort: 'points', cell: (row) => String(row.points) },
      { label: t('registeredAt'), sort: 'created_at', cell: (row) => row.createdAt ?? '' },
      { label: t('authorState'), cell: authorLabel },
    ],
    filters: [{ name: 'keyword', label: t('readerSearch'), hint: t('readerSearchHint') }],
    load: (page, size, f, sort) => api.get('/reader', { page, size, keyword: f.keyword, sort }),
  });
  container.replaceChildren(h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, t('readers'))), list.element);
  list.reload();
  return { update: (q) => list.update(q) };
}
