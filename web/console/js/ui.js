// Small building blocks of the screens: elements, the server's answer, forms with a label on
// every field, dialogs and paged lists.
import { t } from './i18n.js';

let nextId = 0;
const uid = (name) => `f-${name}-${++nextId}`;

// An element with attributes (on* functions become listeners) and children.
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false || key === 'value') continue;
    if (key === 'class') el.className = value;
    else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  if (props && props.value !== undefined && props.value !== null) el.value = props.value;
  return el;
}

// Where the server's coded answer to a write is shown: its code and its message, in the
// request's language. Only code 0 is shown as a success.
export function answerBox() {
  return h('p', { class: 'answer', role: 'status', 'aria-live': 'polite' });
}

export function showAnswer(box, answer) {
  box.hidden = false;
  box.dataset.code = String(answer.code);
  box.className = answer.code === 0 ? 'answer ok' : 'answer error';
  box.textContent = `${t('code')} ${answer.code}: ${answer.message}`;
}

// A form from field descriptions: {name, label, type (text, number, textarea, select,
// checkbox, date, password, email), required, options [[value, label]], numeric, hint}.
// read() answers the values to send: numbers as numbers (left out when empty), checkboxes as
// 1 or 0, select values as numbers when the field is `numeric`.
export function buildForm(fields, values = {}, { submitLabel = t('save'), onSubmit } = {}) {
  const inputs = {};
  const rows = fields.map((field) => {
    const id = uid(field.name);
    const value = values[field.name];
    let input;
    const common = { id, name: field.name, required: field.required, 'aria-describedby': field.hint ? `${id}-hint` : null };
    if (field.type === 'textarea') {
      input = h('textarea', { ...common, rows: field.rows ?? 6, value: value ?? '' });
    } else if (field.type === 'select') {
      input = h('select', common, field.options.map(([v, label]) => h('option', { value: String(v) }, label)));
      input.value = value === undefined || value === null ? String(field.options[0]?.[0] ?? '') : String(value);
    } else if (field.type === 'checkbox') {
      input = h('input', { ...common, type: 'checkbox', checked: Number(value) === 1 || value === true });
    } else {
      const type = field.type ?? 'text';
      const shown = type === 'date' && typeof value === 'string' ? value.slice(0, 10) : value;
      input = h('input', { ...common, type, value: shown ?? '', min: field.min, step: field.step, list: field.list, autocomplete: field.autocomplete });
    }
    inputs[field.name] = input;
    const label = h('label', { for: id }, field.label, field.required ? h('span', { class: 'req', 'aria-hidden': 'true' }, ' *') : null);
    const hint = field.hint ? h('small', { id: `${id}-hint`, class: 'hint' }, field.hint) : null;
    return h('div', { class: `field ${field.type === 'checkbox' ? 'check' : ''}` }, label, input, hint);
  });
  const read = () => {
    const out = {};
    for (const field of fields) {
      const input = inputs[field.name];
      if (field.type === 'checkbox') out[field.name] = input.checked ? 1 : 0;
      else if (field.type === 'number' || (field.type === 'select' && field.numeric)) {
        if (input.value !== '') out[field.name] = Number(input.value);
      } else out[field.name] = input.value;
    }
    return out;
  };
  const submit = h('button', { type: 'submit', class: 'primary' }, submitLabel);
  const form = h('form', { class: 'form', novalidate: false }, rows, h('div', { class: 'buttons' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!onSubmit) return;
    submit.disabled = true;
    try {
      await onSubmit(read());
    } finally {
      submit.disabled = false;
    }
  });
  return { form, inputs, read, buttons: form.querySelector('.buttons') };
}

// A modal dialog (Escape closes it, focus stays inside) holding `content`.
export function openDialog(title, content, { onClose } = {}) {
  const heading = h('h2', { id: uid('dialog') }, title);
  const close = h('button', { type: 'button', class: 'close', 'aria-label': t('close') }, '×');
  const dialog = h('dialog', { 'aria-labelledby': heading.id }, h('header', {}, heading, close), content);
  close.addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => {
    dialog.remove();
    onClose?.();
  });
  document.body.append(dialog);
  dialog.showModal();
  const first = dialog.querySelector('input, select, textarea');
  (first ?? close).focus();
  return dialog;
}

// A form in a dialog: `save(values)` sends it and answers the envelope. Code 0 closes the
// dialog and reports the answer to `done`; any other code stays in the dialog beside the form.
export function formDialog(title, fields, values, save, { done, extra } = {}) {
  const box = answerBox();
  box.hidden = true;
  let dialog;
  const built = buildForm(fields, values, {
    onSubmit: async (data) => {
      const answer = await save({ ...built.extraValues?.(), ...data });
      showAnswer(box, answer);
      if (answer.code === 0) {
        dialog.close();
        done?.(answer);
      }
    },
  });
  if (extra) extra(built);
  dialog = openDialog(title, h('div', { class: 'dialog-body' }, built.form, box));
  return { dialog, built, box };
}

// Asks before a deletion; a native confirm is keyboard-usable and says what goes.
export function confirmDelete(name) {
  return window.confirm(t('confirmDelete', { name }));
}

// A paged list: the server's own paging (page, size) and its total. `load(page, size, filters)`
// answers the envelope whose data holds {total, list}; `columns` are {label, cell(row)}.
export function pagedList({ columns, load, filters = [], initial = {}, answer, sizes = [10, 20, 50], caption }) {
  let page = 1;
  let size = sizes[0];
  let filterValues = { ...initial };
  const status = h('p', { class: 'list-status', role: 'status', 'aria-live': 'polite' });
  const body = h('tbody');
  const table = h('table', {}, caption ? h('caption', { class: 'sr-only' }, caption) : null,
    h('thead', {}, h('tr', {}, columns.map((c) => h('th', { scope: 'col' }, c.label)))), body);
  const totalText = h('span', { class: 'total' });
  const pageText = h('span', { class: 'page' });
  const prev = h('button', { type: 'button', class: 'prev' }, t('previous'));
  const next = h('button', { type: 'button', class: 'next' }, t('next'));
  const sizeId = uid('size');
  const sizeSelect = h('select', { id: sizeId }, sizes.map((s) => h('option', { value: String(s) }, String(s))));
  const pager = h('nav', { class: 'pager', 'aria-label': t('page', { page: '', pages: '' }).trim() },
    totalText, prev, pageText, next, h('label', { for: sizeId }, t('pageSize')), sizeSelect);

  let filterForm = null;
  if (filters.length) {
    const built = buildForm(filters, initial, {
      submitLabel: t('search'),
      onSubmit: async (values) => {
        filterValues = values;
        page = 1;
        await reload();
      },
    });
    filterForm = built.form;
    filterForm.classList.add('filters');
  }

  async function reload() {
    status.textContent = t('loading');
    const got = await load(page, size, filterValues);
    body.replaceChildren();
    if (got.code !== 0) {
      status.textContent = '';
      if (answer) showAnswer(answer, got);
      else status.textContent = `${t('code')} ${got.code}: ${got.message}`;
      totalText.textContent = '';
      pageText.textContent = '';
      prev.disabled = next.disabled = true;
      return got;
    }
    const total = Number(got.data?.total ?? 0);
    const list = got.data?.list ?? [];
    const pages = Math.max(1, Math.ceil(total / size));
    if (page > pages && total > 0) {
      page = pages;
      return reload();
    }
    for (const row of list) {
      body.append(h('tr', {}, columns.map((c) => h('td', { 'data-label': c.label }, c.cell(row)))));
    }
    if (!list.length) body.append(h('tr', {}, h('td', { colspan: columns.length, class: 'empty' }, t('empty'))));
    status.textContent = '';
    totalText.textContent = t('total', { n: total });
    totalText.dataset.total = String(total);
    pageText.textContent = t('page', { page, pages });
    pageText.dataset.page = String(page);
    prev.disabled = page <= 1;
    next.disabled = page >= pages;
    return got;
  }
  prev.addEventListener('click', () => { page -= 1; reload(); });
  next.addEventListener('click', () => { page += 1; reload(); });
  sizeSelect.addEventListener('change', () => { size = Number(sizeSelect.value); page = 1; reload(); });

  const element = h('section', { class: 'list' }, filterForm, status, h('div', { class: 'table-wrap' }, table), pager);
  return { element, reload };
}

// A cover image (or nothing when there is no URL).
export function thumb(url, alt, wide = false) {
  return url ? h('img', { class: wide ? 'thumb wide' : 'thumb', src: url, alt: alt ?? '', loading: 'lazy' }) : '';
}
