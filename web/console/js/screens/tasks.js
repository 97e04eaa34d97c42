// Tasks readers earn points with, and their rewards.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { crudScreen } from './crud.js';

const typeOptions = () => [[1, t('taskType1')], [2, t('taskType2')], [3, t('taskType3')]];
const statusOptions = () => [[1, t('taskStatus1')], [2, t('taskStatus2')]];
const nameOf = (options, value) => options.find(([v]) => v === value)?.[1] ?? String(value);

export function render(container) {
  crudScreen(container, {
    title: t('tasks'),
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('title'), cell: (row) => row.title },
      { label: t('taskType'), cell: (row) => nameOf(typeOptions(), row.taskType) },
      { label: t('rewardPoints'), cell: (row) => String(row.rewardPoints) },
      { label: t('status'), cell: (row) => nameOf(statusOptions(), row.status) },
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
      { name: 'rewardPoints', label: t('rewardPoints'), type: 'number', min: 0, required: true },
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
    ],
    create: (values) => api.post('/task', values),
    update: (values, row) => api.put('/task', { ...values, id: row.id }),
    remove: (row) => api.del('/task', { id: row.id }),
    name: (row) => row.title,
  });
}
