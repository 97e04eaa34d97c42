// Tasks readers earn points with, and their rewards.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { labelOf } from '../ui.js';
import { crudScreen } from './crud.js';

const typeOptions = () => [[1, t('taskType1')], [2, t('taskType2')], [3, t('taskType3')]];
const statusOptions = () => [[1, t('taskStatus1')], [2, t('taskStatus2')]];

export function render(container, { query }) {
  return crudScreen(container, {
    title: t('tasks'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('title'), cell: (row) => row.title },
      { label: t('taskType'), cell: (row) => labelOf(typeOptions(), row.taskType) },
      { label: t('rewardPoints'), cell: (row) => String(row.rewardPoints) },
      { label: t('status'), cell: (row) => labelOf(statusOptions(), row.status) },
    ],
    filters: [
      { name: 'title', label: t('title') },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...statusOptions()] },
    ],
    load: (page, size, f) => api.get('/task', { page, size, title: f.title, status: f.status }),
    fields: () => [
      { name: 'title', label: t('title'), required: true },
      { name: 'description', label: t('description'), type: 'textarea', rows: 3 },
      { name: 'taskType', label: t('taskType'), type: 'select', numeric: true, options: typeOptions() },
      { name: 'rewardPoints', label: t('rewardPoints'), type: 'number', min: 0, max: 2147483647, required: true },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
    ],
    create: (values) => api.post('/task', values),
    update: (values, row) => api.put('/task', { ...values, id: row.id }),
    remove: (row) => api.del('/task', { id: row.id }),
    name: (row) => row.title,
    goes: () => [t('goesTaskLogsKept')],
  });
}
