// One reader: the profile with their counts, their points ledger and their purchases, each list
// paged on its own (its page and filters in the URL with a prefix of its own).
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, h, pagedList, showAnswer } from '../ui.js';
import { authorLabel } from './readers.js';

const changeTypes = () => [[1, t('changeType1')], [2, t('changeType2')]];

function profile(data) {
  const item = (label, value) => [h('dt', {}, label), h('dd', {}, value)];
  return h('dl', { class: 'facts' },
    item(t('id'), String(data.id)), item(t('username'), data.username), item(t('email'), data.email || '—'),
    item(t('points'), String(data.points)), item(t('registeredAt'), data.createdAt ?? ''),
    item(t('authorState'), authorLabel(data)), item(t('purchasesCount'), String(data.purchasesCount)),
    item(t('shelfCount'), String(data.shelfCount)), item(t('attentionCount'), String(data.attentionCount)));
}

export function render(container, { query }) {
  const id = Number(query.get('id')) || 0;
  const answer = answerBox();
  answer.hidden = true;
  const head = h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, t('reader')),
    h('a', { class: 'button', href: '#/readers' }, t('backToReaders')));
  const facts = h('section', { class: 'card wide', 'aria-label': t('profile') }, t('loading'));
  const ledger = pagedList({
    caption: t('ledger'), prefix: 'l', query,
    columns: [
      { label: t('time'), cell: (row) => row.createdAt ?? '' },
      { label: t('changeType'), cell: (row) => (row.changeType === 1 ? t('changeType1') : t('changeType2')) },
      { label: t('pointsChange'), cell: (row) => h('span', { class: row.pointsChange < 0 ? 'minus' : 'plus' }, `${row.pointsChange > 0 ? '+' : ''}${row.pointsChange}`) },
      { label: t('ledgerNote'), cell: (row) => row.description },
    ],
    filters: [{ name: 'changeType', label: t('changeType'), type: 'select', numeric: true, options: [[0, t('statusAll')], ...changeTypes()] }],
    load: (page, size, f) => api.get('/reader/points', { userId: id, page, size, changeType: f.changeType }),
  });
  const purchases = pagedList({
    caption: t('purchases'), prefix: 'p', query,
    columns: [
      { label: t('time'), cell: (row) => row.purchaseTime ?? '' },
      { label: t('book'), cell: (row) => `${row.bookTitle || t('deletedBook')} · #${row.bookId}` },
      { label: t('chapter'), cell: (row) => `${row.chapterTitle || t('deletedChapter')} · #${row.chapterId}` },
      { label: t('pointsUsed'), cell: (row) => String(row.pointsUsed) },
    ],
    load: (page, size) => api.get('/reader/purchases', { userId: id, page, size }),
  });
  ledger.element.classList.add('ledger');
  purchases.element.classList.add('purchases');
  container.replaceChildren(head, answer, facts,
    h('h2', {}, t('ledger')), ledger.element, h('h2', {}, t('purchases')), purchases.element);
  api.get('/reader/detail', { id }).then((got) => {
    if (got.code !== 0) {
      facts.replaceChildren();
      showAnswer(answer, got);
      return;
    }
    facts.replaceChildren(profile(got.data));
  });
  ledger.reload();
  purchases.reload();
  return {
    update: (q) => {
      // Another reader is another screen; the same reader's lists follow their parameters.
      if (Number(q.get('id')) !== id) return false;
      ledger.update(q);
      purchases.update(q);
      return true;
    },
  };
}
