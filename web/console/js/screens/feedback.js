// Readers' feedback and its handling: not handled (1), being handled (2), handled (3), and back.
import * as api from '../api.js';
import { t } from '../i18n.js';
import * as pick from '../pickers.js';
import { h, labelOf } from '../ui.js';
import { crudScreen, report } from './crud.js';

export const feedbackStatusOptions = () => [[1, t('feedbackStatus1')], [2, t('feedbackStatus2')], [3, t('feedbackStatus3')]];

// The moves offered from each state.
const MOVES = { 1: [2, 3], 2: [3, 1], 3: [1] };

export function render(container, { query }) {
  return crudScreen(container, {
    title: t('feedback'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('user'), cell: (row) => h('a', { href: `#/reader?id=${row.userId}` },
        `${row.user?.username || t('deletedAccount')}${row.user?.email ? ` · ${row.user.email}` : ''}`) },
      { label: t('content'), cell: (row) => h('span', { class: 'content' }, row.content) },
      { label: t('status'), cell: (row) => h('span', { class: `status status-${row.status}` }, labelOf(feedbackStatusOptions(), row.status)) },
      { label: t('createdAt'), cell: (row) => row.createdAt ?? '' },
    ],
    filters: [
      { name: 'userId', label: t('user'), type: 'picker', ...pick.readers },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...feedbackStatusOptions()] },
    ],
    load: (page, size, f) => api.get('/feedback', { page, size, userId: f.userId, status: f.status }),
    actions: (row, screen) => (MOVES[row.status] ?? [1]).map((to) =>
      h('button', { type: 'button', class: `move move-${to}`, 'data-status': String(to),
        onclick: () => report(screen, api.post('/feedback/set-status', { id: row.id, status: to })) },
      t(`feedbackMove${to}`))),
  });
}
