// The platform's figures per day over the last 7, 30 or 90 days (the range in the URL), drawn
// as charts beside a table of the same numbers, and the books bought most over 7 and 30 days.
import * as api from '../api.js';
import { dailyChart } from '../chart.js';
import { t } from '../i18n.js';
import { setParams } from '../nav.js';
import { answerBox, h, showAnswer } from '../ui.js';

export const RANGES = [7, 30, 90];
const FIGURES = ['newReaders', 'signIns', 'readersReading', 'purchases', 'pointsSpent', 'pointsBySignIn', 'pointsByAds'];

// Buttons for the range; the chosen one is pressed.
export function rangePicker(days) {
  return h('div', { class: 'ranges', role: 'group', 'aria-label': t('range') }, RANGES.map((n) =>
    h('button', { type: 'button', class: 'range', 'data-days': String(n), 'aria-pressed': n === days ? 'true' : 'false',
      onclick: () => setParams({ days: n }) }, t('lastDays', { n }))));
}

export function cards(items) {
  return h('div', { class: 'cards' }, items.map(([key, label, value]) =>
    h('div', { class: 'figure-card', 'data-figure': key }, h('span', { class: 'label' }, label), h('strong', { class: 'value' }, String(value)))));
}

function topTable(title, books) {
  const body = books.length
    ? books.map((b, i) => h('tr', {}, h('td', {}, String(i + 1)),
      h('td', {}, b.title ? `${b.title} · #${b.bookId}` : `${t('deletedBook')} · #${b.bookId}`),
      h('td', {}, String(b.purchases)), h('td', {}, String(b.points))))
    : [h('tr', {}, h('td', { colspan: 4, class: 'empty' }, t('empty')))];
  return h('section', { class: 'top-books', 'aria-label': title }, h('h2', {}, title),
    h('div', { class: 'table-wrap' }, h('table', {}, h('thead', {}, h('tr', {},
      [t('rank'), t('book'), t('purchases'), t('points')].map((l) => h('th', { scope: 'col' }, l)))), h('tbody', {}, body))));
}

function dailyTable(days) {
  const head = h('tr', {}, h('th', { scope: 'col' }, t('day')), FIGURES.map((f) => h('th', { scope: 'col' }, t(`fig_${f}`))));
  const rows = days.map((d) => h('tr', { 'data-day': d.day }, h('td', {}, d.day),
    FIGURES.map((f) => h('td', { 'data-figure': f }, String(d[f])))));
  const table = h('table', {}, h('thead', {}, head), h('tbody', {}, rows));
  return h('details', { class: 'daily-table' }, h('summary', {}, t('dailyTable')), h('div', { class: 'table-wrap' }, table));
}

export function render(container, { query }) {
  let days = 0;
  const answer = answerBox();
  answer.hidden = true;
  const body = h('div', { class: 'dashboard-body' });
  async function show(q) {
    const wanted = RANGES.includes(Number(q.get('days'))) ? Number(q.get('days')) : 7;
    if (wanted === days) return;
    days = wanted;
    body.replaceChildren(rangePicker(days), h('p', { class: 'list-status' }, t('loading')));
    const got = await api.get('/dashboard', { days });
    if (wanted !== days) return;
    if (got.code !== 0) {
      body.replaceChildren(rangePicker(days));
      showAnswer(answer, got);
      return;
    }
    const d = got.data;
    const list = d.daily ?? [];
    const sum = (key) => list.reduce((n, row) => n + Number(row[key] ?? 0), 0);
    body.replaceChildren(
      rangePicker(days),
      h('p', { class: 'muted computed' }, t('computedAt', { from: d.from, to: d.to, zone: d.zone, at: d.computedAt })),
      cards(FIGURES.map((f) => [f, t(`fig_${f}`), sum(f)])),
      h('div', { class: 'charts' },
        dailyChart(t('chartReaders'), list, [
          { key: 'newReaders', label: t('fig_newReaders') }, { key: 'signIns', label: t('fig_signIns') },
          { key: 'readersReading', label: t('fig_readersReading') }]),
        dailyChart(t('chartPurchases'), list, [{ key: 'purchases', label: t('fig_purchases') }]),
        dailyChart(t('chartPoints'), list, [
          { key: 'pointsSpent', label: t('fig_pointsSpent') }, { key: 'pointsBySignIn', label: t('fig_pointsBySignIn') },
          { key: 'pointsByAds', label: t('fig_pointsByAds') }])),
      dailyTable(list),
      h('div', { class: 'tops' }, topTable(t('top7'), d.topBooks7 ?? []), topTable(t('top30'), d.topBooks30 ?? [])));
    body.dataset.shownAt = String(performance.now());
  }
  container.replaceChildren(h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, t('dashboard'))), answer, body);
  show(query);
  return { update: (q) => show(q) };
}
