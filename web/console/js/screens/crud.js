// The shape most screens share: a heading, a "new" button, the server's last answer, and a
// paged list whose rows can be edited and deleted through the API.
import { t } from '../i18n.js';
import { answerBox, confirmDelete, formDialog, h, pagedList, showAnswer } from '../ui.js';

// config: {title, columns, load, filters, fields(row|null) -> field list, values(row) -> form
// values, create(values), update(values, row), remove(row), name(row), goes(row) -> what a
// deletion takes along (texts, or a promise of them), checks (form checks), actions(row,
// screen) -> extra nodes, extra, intro, query, defaultSort}
// Answers {update(query)}: the screen shows what a new URL asks for.
export function crudScreen(container, config) {
  const answer = answerBox();
  answer.hidden = true;
  const screen = { answer, reload: () => list.reload(), report: (got) => showAnswer(answer, got) };

  const afterWrite = (got) => {
    showAnswer(answer, got);
    list.reload();
  };
  const openForm = (row) =>
    formDialog(row ? t('edit') : t('create'), config.fields(row),
      row ? (config.values ? config.values(row) : row) : config.defaults ?? {},
      (values) => (row ? config.update(values, row) : config.create(values)),
      { done: afterWrite, checks: config.checks, intro: config.formIntro?.(row),
        extra: config.extra ? (built) => config.extra(built, row) : undefined });

  const columns = [...config.columns];
  if (config.update || config.remove || config.actions) {
    columns.push({
      label: t('actions'),
      cell: (row) => h('div', { class: 'row-actions' },
        config.actions ? config.actions(row, screen) : null,
        config.update ? h('button', { type: 'button', class: 'edit', onclick: () => openForm(row) }, t('edit')) : null,
        config.remove ? h('button', { type: 'button', class: 'danger', onclick: async () => {
          if (!(await confirmDelete(config.name(row), config.goes?.(row) ?? []))) return;
          afterWrite(await config.remove(row));
        } }, t('delete')) : null),
    });
  }
  const list = pagedList({ columns, load: config.load, filters: config.filters ?? [], answer,
    caption: config.title, query: config.query, defaultSort: config.defaultSort });
  const create = config.create
    ? h('button', { type: 'button', class: 'primary new', onclick: () => openForm(null) }, t('create'))
    : null;
  const parts = [h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, config.title), create),
    config.intro, answer, list.element];
  container.replaceChildren(...parts.filter(Boolean));
  list.reload();
  screen.update = (query) => list.update(query);
  return screen;
}

// The answer of a write, shown in the screen and followed by a fresh page of the list.
export async function report(screen, pending) {
  const got = await pending;
  screen.report(got);
  screen.reload();
  return got;
}
