// Sign-in reward rules and the daily rewards of each rule.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, confirmDelete, formDialog, h, labelOf, openDialog, showAnswer } from '../ui.js';
import { crudScreen, report } from './crud.js';

const statusOptions = () => [[1, t('ruleStatus1')], [0, t('ruleStatus0')]];
const rewardTypes = () => [[1, t('rewardType1')]];

function detailFields(rule) {
  return [
    { name: 'dayNumber', label: t('dayNumber'), type: 'number', required: true, min: 1, max: rule.cycleDays || undefined },
    { name: 'rewardType', label: t('rewardType'), type: 'select', numeric: true, options: rewardTypes() },
    { name: 'quantity', label: t('quantity'), type: 'number', required: true, min: 0, max: 2147483647 },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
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
        h('td', { 'data-label': t('rewardType') }, labelOf(rewardTypes(), item.rewardType)),
        h('td', { 'data-label': t('quantity') }, String(item.quantity)),
        h('td', { 'data-label': t('status') }, labelOf(statusOptions(), item.status)),
        h('td', { 'data-label': t('actions') }, h('div', { class: 'row-actions' },
          // The form opens with the reward as stored now (GET /activity/item/{id}).
          h('button', { type: 'button', class: 'edit', onclick: async () => {
            const fresh = await api.get(`/activity/item/${item.id}`);
            if (fresh.code !== 0) { showAnswer(answer, fresh); load(); return; }
            formDialog(t('edit'), detailFields(rule), fresh.data ?? item,
              (values) => api.put(`/activity/item/${item.id}`, { ...values, ruleId: rule.id }),
              { done: (a) => { showAnswer(answer, a); load(); } });
          } }, t('edit')),
          h('button', { type: 'button', class: 'toggle', onclick: async () => {
            showAnswer(answer, await api.patch(`/activity/item/${item.id}/status`, { status: item.status === 1 ? 0 : 1 }));
            load();
          } }, item.status === 1 ? t('deactivate') : t('activate')),
          h('button', { type: 'button', class: 'danger', onclick: async () => {
            if (!(await confirmDelete(`${t('dayNumber')} ${item.dayNumber}`, [t('goesClaimsKept')]))) return;
            showAnswer(answer, await api.del(`/activity/item/${item.id}`));
            load();
          } }, t('delete'))))));
    }
  };
  const add = h('button', { type: 'button', class: 'primary', onclick: () => formDialog(t('create'), detailFields(rule),
    { rewardType: 1, quantity: 0, status: 1 },
    (values) => api.post('/activity/item', { ...values, ruleId: rule.id }),
    { done: (a) => { showAnswer(answer, a); load(); } }) }, t('create'));
  const table = h('table', {}, h('thead', {}, h('tr', {},
    [t('dayNumber'), t('rewardType'), t('quantity'), t('status'), t('actions')].map((l) => h('th', { scope: 'col' }, l)))), body);
  openDialog(t('detailsOf', { name: rule.ruleName }), h('div', { class: 'dialog-body' }, add, answer, count, h('div', { class: 'table-wrap' }, table)));
  load();
}

export function render(container, { query }) {
  const fields = () => [
    { name: 'ruleName', label: t('ruleName'), required: true },
    { name: 'cycleDays', label: t('cycleDays'), type: 'number', required: true, min: 1, max: 366 },
    { name: 'startDate', label: t('startDate'), type: 'date', required: true },
    // The end date covers its whole day.
    { name: 'endDate', label: t('endDate'), type: 'date', required: true, dayEnd: true, hint: t('endDateHint') },
    { name: 'status', label: t('status'), type: 'select', numeric: true, options: statusOptions() },
  ];
  const ordered = (values) => (values.startDate && values.endDate && values.endDate < values.startDate ? t('checkEndBeforeStart') : null);
  return crudScreen(container, {
    title: t('activity'),
    query,
    columns: [
      { label: t('id'), cell: (row) => String(row.id) },
      { label: t('ruleName'), cell: (row) => row.ruleName },
      { label: t('cycleDays'), cell: (row) => String(row.cycleDays) },
      { label: t('startDate'), cell: (row) => row.startDate },
      { label: t('endDate'), cell: (row) => row.endDate },
      { label: t('status'), cell: (row) => labelOf(statusOptions(), row.status) },
    ],
    filters: [
      { name: 'ruleName', label: t('ruleName') },
      // The list reads a status of 0 as "every status", so only active rules can be singled out.
      { name: 'status', label: t('status'), type: 'select', numeric: true, options: [[0, t('statusAll')], [1, t('ruleStatus1')]] },
    ],
    load: (page, size, f) => api.get('/activity', { page, size, ruleName: f.ruleName, status: f.status }),
    fields,
    checks: [ordered],
    defaults: { cycleDays: 7, status: 1 },
    create: (values) => api.post('/activity', values),
    update: (values, row) => api.put(`/activity/${row.id}`, values),
    remove: (row) => api.del(`/activity/${row.id}`),
    name: (row) => row.ruleName,
    goes: () => [t('goesRuleDetails')],
    actions: (row, screen) => [
      h('button', { type: 'button', onclick: () => openDetails(row) }, t('details')),
      h('button', { type: 'button', onclick: () => report(screen, api.patch(`/activity/${row.id}/status`, { status: row.status === 1 ? 0 : 1 })) },
        row.status === 1 ? t('deactivate') : t('activate')),
    ],
  });
}
