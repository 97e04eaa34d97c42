// An author's figures: followers, books, purchases and the points readers spent on them, the
// readers who shelved them, purchases per day, and each own book's figures (paged). An author
// sees their own; an administrator picks the author (or comes from the authors' list).
import * as api from '../api.js';
import { dailyChart } from '../chart.js';
import { t } from '../i18n.js';
import { setParams } from '../nav.js';
import * as pick from '../pickers.js';
import { answerBox, buildForm, h, pagedList, showAnswer } from '../ui.js';
import { RANGES, cards, rangePicker } from './dashboard.js';

export function render(container, { query, session }) {
  const admin = session.role === 'admin';
  const answer = answerBox();
  answer.hidden = true;
  const summary = h('div', { class: 'author-summary' });
  const state = () => {
    const q = new URLSearchParams(location.hash.split('?')[1] ?? '');
    return { authorId: Number(q.get('authorId')) || 0, days: RANGES.includes(Number(q.get('days'))) ? Number(q.get('days')) : 30 };
  };
  let shown = '';
  const showSummary = (data, days) => {
    const key = JSON.stringify([data.authorId, days, data.purchases, data.shelved, data.followers]);
    if (key === shown) return;
    shown = key;
    summary.replaceChildren(
      h('h2', {}, data.penName),
      rangePicker(days),
      cards([['followers', t('followers'), data.followers], ['books', t('books'), data.books],
        ['purchases', t('purchases'), data.purchases], ['pointsEarned', t('pointsEarned'), data.pointsEarned],
        ['shelved', t('shelved'), data.shelved]]),
      h('div', { class: 'charts' }, dailyChart(t('chartAuthorDaily'), data.daily ?? [], [
        { key: 'purchases', label: t('purchases') }, { key: 'points', label: t('points') }])));
  };
  const list = pagedList({
    caption: t('ownBooks'),
    query,
    columns: [
      { label: t('book'), cell: (row) => `${row.title} · #${row.bookId}` },
      { label: t('chapterCount'), cell: (row) => String(row.chaptersCount) },
      { label: t('purchases'), cell: (row) => String(row.purchases) },
      { label: t('pointsEarned'), cell: (row) => String(row.pointsEarned) },
      { label: t('shelved'), cell: (row) => String(row.shelved) },
    ],
    load: async (page, size) => {
      const { authorId, days } = state();
      if (admin && !authorId) return { code: 0, data: { total: 0, list: null } };
      const got = await api.get('/dashboard/author', { page, size, days, authorId: admin ? authorId : undefined });
      if (got.code === 0) showSummary(got.data, days);
      else showAnswer(answer, got);
      return got;
    },
  });
  let chooser = null;
  if (admin) {
    const built = buildForm([{ name: 'authorId', label: t('author'), type: 'picker', required: true, ...pick.authors }],
      { authorId: state().authorId || undefined }, { submitLabel: t('show'), onSubmit: async (v) => setParams({ authorId: v.authorId, page: '' }) });
    chooser = built.form;
    chooser.classList.add('filters');
  }
  const heading = admin ? t('authorFigures') : t('myFigures');
  container.replaceChildren(h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, heading)), chooser, answer, summary,
    h('h2', {}, t('ownBooks')), list.element);
  list.reload();
  let last = JSON.stringify(state());
  return {
    update: (q) => {
      const now = JSON.stringify(state());
      if (now !== last) {
        last = now;
        shown = '';
        list.reload();
      } else list.update(q);
    },
  };
}
