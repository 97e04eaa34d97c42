// Categories: everyone may list them; creating, renaming and deleting is for administrators.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { labelOf } from '../ui.js';
import { crudScreen } from './crud.js';

const channelOptions = () => [[1, t('channelMale')], [2, t('channelFemale')]];

export function render(container, { query, session }) {
  const admin = session.role === 'admin';
  const fields = () => [
    { name: 'name', label: t('name'), required: true },
    { name: 'channel', label: t('channel'), type: 'select', numeric: true, options: channelOptions() },
  ];
  return crudScreen(container, {
    title: t('categories'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('name'), cell: (row) => row.name },
      { label: t('channel'), cell: (row) => labelOf(channelOptions(), row.channel) },
    ],
    filters: [
      { name: 'name', label: t('name') },
      { name: 'channel', label: t('channel'), type: 'select', numeric: true, options: [[0, t('channelAll')], ...channelOptions()] },
    ],
    load: (page, size, f) => api.get('/category', { page, size, name: f.name, channel: f.channel }),
    fields,
    create: admin ? (values) => api.post('/category', values) : undefined,
    update: admin ? (values, row) => api.put('/category', { ...values, id: row.id }) : undefined,
    remove: admin ? (row) => api.del('/category', { id: row.id }) : undefined,
    name: (row) => row.name,
    // The server refuses to delete a category that still has books.
    goes: async (row) => {
      const got = await api.get('/book', { page: 1, size: 1, categoryId: row.id });
      const n = got.data?.total ?? 0;
      return [n ? t('goesCategoryInUse', { n }) : null];
    },
  });
}
