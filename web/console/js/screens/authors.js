// Authors: the back office creates them (for an existing account or a new one), reviews the
// readers' applications, edits and deletes them.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { h } from '../ui.js';
import { crudScreen, report } from './crud.js';

const statusOptions = () => [[1, t('authorStatus1')], [2, t('authorStatus2')], [3, t('authorStatus3')]];

export function render(container) {
  const common = [
    { name: 'penName', label: t('penName'), required: true },
    { name: 'bio', label: t('bio'), type: 'textarea', rows: 3 },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
  ];
  crudScreen(container, {
    title: t('authors'),
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('penName'), cell: (row) => row.penName },
      { label: t('userId'), cell: (row) => `${row.userId}${row.user?.email ? ` · ${row.user.email}` : ''}` },
      { label: t('followers'), cell: (row) => String(row.followerCount) },
      { label: t('status'), cell: (row) => statusOptions().find(([v]) => v === row.status)?.[1] ?? String(row.status) },
    ],
    filters: [
      { name: 'penName', label: t('penName') },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...statusOptions()] },
    ],
    load: (page, size, f) => api.get('/author', { page, size, penName: f.penName, status: f.status }),
    fields: (row) => (row ? common : [{ name: 'userId', label: t('userId'), type: 'number', required: true, min: 0,
      hint: t('userIdHint') }, ...common]),
    defaults: { status: 1 },
    create: (values) => api.post('/author', values),
    update: (values, row) => api.put('/author', { ...values, id: row.id }),
    remove: (row) => api.del('/author', { id: row.id }),
    name: (row) => row.penName,
    actions: (row, screen) => (row.status === 1 ? null : [
      h('button', { type: 'button', class: 'approve', onclick: () => report(screen, api.post('/author/review', { authorId: row.id, status: 1 })) }, t('approve')),
      row.status === 3 ? null : h('button', { type: 'button', class: 'reject', onclick: () => report(screen, api.post('/author/review', { authorId: row.id, status: 3 })) }, t('reject')),
    ]),
  });
}
