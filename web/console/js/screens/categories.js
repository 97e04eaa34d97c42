// Categories: everyone may list them; creating, renaming and deleting is for administrators.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { crudScreen } from './crud.js';

const channelOptions = () => [[1, t('channelMale')], [2, t('channelFemale')]];
const channelName = (channel) => ({ 1: t('channelMale'), 2: t('channelFemale') })[channel] ?? String(channel);

export function render(container) {
  const fields = () => [
    { name: 'name', label: t('name'), required: true },
    { name: 'channel', label: t('channel'), type: 'select', numeric: true, options: channelOptions() },
  ];
  crudScreen(container, {
    title: t('categories'),
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('name'), cell: (row) => row.name },
      { label: t('channel'), cell: (row) => channelName(row.channel) },
    ],
    filters: [{ name: 'channel', label: t('channel'), type: 'select', numeric: true, options: [[0, t('channelAll')], ...channelOptions()] }],
    load: (page, size, f) => api.get('/category', { page, size, channel: f.channel }),
    fields,
    create: (values) => api.post('/category', values),
    update: (values, row) => api.put('/category', { ...values, id: row.id }),
    remove: (row) => api.del('/category', { id: row.id }),
    name: (row) => row.name,
  });
}
