// Readers' feedback, newest as the server lists it; read-only here.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { crudScreen } from './crud.js';

const statusOptions = () => [[1, t('feedbackStatus1')], [2, t('feedbackStatus2')], [3, t('feedbackStatus3')]];

export function render(container) {
  crudScreen(container, {
    title: t('feedback'),
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('user'), cell: (row) => `${row.userId}${row.user?.username ? ` · ${row.user.username}` : ''}` },
      { label: t('content'), cell: (row) => row.content },
      { label: t('status'), cell: (row) => statusOptions().find(([v]) => v === row.status)?.[1] ?? String(row.status) },
      { label: t('createdAt'), cell: (row) => row.createdAt ?? '' },
    ],
    filters: [
      { name: 'userId', label: t('userId'), type: 'number', min: 0 },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...statusOptions()] },
    ],
    load: (page, size, f) => api.get('/feedback', { page, size, userId: f.userId, status: f.status }),
  });
}
