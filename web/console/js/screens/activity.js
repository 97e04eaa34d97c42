// Sign-in reward rules and the daily rewards of each rule.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, confirmDelete, formDialog, h, openDialog, showAnswer } from '../ui.js';
import { crudScreen, report } from './crud.js';

const statusOptions = () => [[1, t('ruleStatus1')], [0, t('ruleStatus0')]];

function detailFields() {
  return [
    { name: 'dayNumber', label: t('dayNumber'), type: 'number', required: true, min: 1 },
    { name: 'rewardType', label: t('rewardType'), type: 'number', required: true, min: 0 },
    { name: 'quantity', label: t('quantity'), type: 'number', required: true, min: 0 },
    { name: 'status', label: t('status'), type: 'number', required: true },
  ];
}

// The daily rewards of one rule (the server answers them all at once, by day).
function openDetails(rule) {
  const answer = answerBox();
  answer.hidden = true;
  const body = h('tbody');
  const count = h('p', { class: 'total' });
  const load = async () => {
    const got = await api.get('/activity/items', { ruleId: rule.id });
    body.replaceChildren();
    if (got.code !== 0) {
      showAnswer(answer, got);
      return;
    }
    const list = got.data?.list ?? [];
    count.textContent = t('count', { n: list.length });
    for (const item of list) {
      body.append(h('tr', {},
        h('td', { 'data-label': t('dayNumber') }, String(item.dayNumber)),
        h('td', { 'data-label': t('rewardType') }, String(item.rewardType)),
        h('td', { 'data-label': t('quantity') }, String(item.quantity)),
        h('td', { 'data-label': t('status') }, String(item.status)),
        h('td', { 'data-label': t('actions') }, h('div', { class: 'row-actions' },
          h('button', { type: 'button', onclick: () => formDialog(t('edit'), detailFields(), item,
            (values) => api.put(`/activity/item/${item.id}`, { ...values, ruleId: rule.id }),
            { done: (a) => { showAnswer(answer, a); load(); } }) }, t('edit')),
          h('button', { type: 'button', class: 'danger', onclick: async () => {
            if (!confirmDelete(`${t('dayNumber')} ${item.dayNumber}`)) return;
            showAnswer(answer, await api.del(`/activity/item/${item.id}`));
            load();
          } }, t('delete'))))));
    }
  };
  const add = h('button', { type: 'button', class: 'primary', onclick: () => formDialog(t('create'), detailFields(),
    { rewardType: 1, quantity: 0, status: 0 },
    (values) => api.post('/activity/item', { ...values, ruleId: rule.id }),
    { done: (a) => { showAnswer(answer, a); load(); } }) }, t('create'));
  const table = h('table', {}, h('thead', {}, h('tr', {},
    [t('dayNumber'), t('rewardType'), t('quantity'), t('status'), t('actions')].map((l) => h('th', { scope: 'col' }, l)))), body);
  openDialog(t('detailsOf', { name: rule.ruleName }), h('div', { class: 'dialog-body' }, add, answer, count, h('div', { class: 'table-wrap' }, table)));
  load();
}

export function render(container) {
  const fields = () => [
    { name: 'ruleName', label: t('ruleName'), required: true },
    { name: 'cycleDays', label: t('cycleDays'), type: 'number', required: true, min: 0 },
    { name: 'startDate', label: t('startDate'), type: 'date', required: true },
    { name: 'endDate', label: t('endDate'), type: 'date', required: true },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
  ];
  crudScreen(container, {
    title: t('activity'),
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('ruleName'), cell: (row) => row.ruleName },
      { label: t('cycleDays'), cell: (row) => String(row.cycleDays) },
      { label: t('startDate'), cell: (row) => row.startDate },
      { label: t('endDate'), cell: (row) => row.endDate },
      { label: t('status'), cell: (row) => statusOptions().find(([v]) => v === row.status)?.[1] ?? String(row.status) },
    ],
    filters: [
      { name: 'ruleName', label: t('ruleName') },
      { name: 'status', label: t('status'), type: 'number' },
    ],
    load: (page, size, f) => api.get('/activity', { page, size, ...f }),
    fields,
    defaults: { cycleDays: 7, status: 1 },
    create: (values) => api.post('/activity', values),
    update: (values, row) => api.put(`/activity/${row.id}`, values),
    remove: (row) => api.del(`/activity/${row.id}`),
    name: (row) => row.ruleName,
    actions: (row, screen) => [
      h('button', { type: 'button', onclick: () => openDetails(row) }, t('details')),
      h('button', { type: 'button', onclick: () => report(screen, api.patch(`/activity/${row.id}/status`, { status: row.status === 1 ? 0 : 1 })) },
        row.status === 1 ? t('ruleStatus0') : t('ruleStatus1')),
    ],
  });
}
