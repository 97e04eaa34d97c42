// Small building blocks of the screens: elements, the server's answer, forms with a label on
// every field and checks before sending, search pickers for linked records, dialogs, and paged
// lists whose page, size, order and filters live in the URL.
import { t } from './i18n.js';
import { currentRoute, setParams } from './nav.js';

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

// The label of `value` among [value, label] options, or the value itself.
export function labelOf(options, value) {
  return options.find(([v]) => String(v) === String(value))?.[1] ?? String(value ?? '');
}

// Where the server's coded answer to a write is shown: its message in the request's language,
// and the code on a detail line below it. Only code 0 is shown as a success.
export function answerBox() {
  return h('div', { class: 'answer', role: 'status', 'aria-live': 'polite' });
}

export function showAnswer(box, answer) {
  box.hidden = false;
  box.dataset.code = String(answer.code);
  box.className = answer.code === 0 ? 'answer ok' : 'answer error';
  box.replaceChildren(h('span', { class: 'message' }, answer.message || (answer.code === 0 ? t('done') : '')),
    h('small', { class: 'detail' }, t('codeDetail', { code: answer.code })));
}

// --- Pickers ------------------------------------------------------------------------------------

// A search picker for a linked record: the person types, the server's matches are offered, one
// is chosen; the form sends its id. `field.search(text)` answers [{value, label}],
// `field.describe(value)` the label of a value given (a link, an edit).
function picker(field, value, id, label) {
  const listId = `${id}-list`;
  const hidden = h('input', { type: 'hidden', name: field.name });
  const text = h('input', {
    id, type: 'text', role: 'combobox', autocomplete: 'off', 'aria-autocomplete': 'list',
    'aria-expanded': 'false', 'aria-controls': listId, 'data-picker': field.name,
    placeholder: t('typeToSearch'), required: field.required,
  });
  const list = h('ul', { id: listId, role: 'listbox', class: 'picker-list', hidden: true });
  const clear = h('button', { type: 'button', class: 'picker-clear', 'aria-label': t('clearChoice'), title: t('clearChoice') }, '×');
  let shownLabel = '';
  let options = [];
  let active = -1;
  let timer = null;
  let asked = 0;

  const close = () => {
    list.hidden = true;
    text.setAttribute('aria-expanded', 'false');
    text.removeAttribute('aria-activedescendant');
  };
  const set = (v, l) => {
    hidden.value = v === undefined || v === null || v === '' || Number(v) === 0 ? '' : String(v);
    shownLabel = hidden.value ? (l ?? `#${hidden.value}`) : '';
    text.value = shownLabel;
    close();
    if (hidden.value && l === undefined && field.describe) {
      const wanted = hidden.value;
      field.describe(wanted).then((found) => {
        if (found && hidden.value === wanted && text.value === shownLabel) {
          shownLabel = found;
          text.value = found;
        }
      });
    }
  };
  const choose = (option) => {
    set(option.value, option.label);
    hidden.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const highlight = (index) => {
    active = index;
    [...list.children].forEach((li, i) => li.setAttribute('aria-selected', i === index ? 'true' : 'false'));
    if (index >= 0 && list.children[index]) text.setAttribute('aria-activedescendant', list.children[index].id);
  };
  const search = async () => {
    const words = text.value.trim();
    const mine = ++asked;
    const found = words ? await field.search(words) : [];
    if (mine !== asked) return;  // a later search is under way
    options = found;
    list.replaceChildren(...(found.length ? found.map((o, i) => h('li', {
      id: `${listId}-${i}`, role: 'option', 'data-value': String(o.value), 'aria-selected': 'false',
      onmousedown: (event) => { event.preventDefault(); choose(o); },
    }, o.label)) : [h('li', { class: 'none', role: 'option', 'aria-disabled': 'true' }, words ? t('noMatch') : t('typeToSearch'))]));
    list.hidden = false;
    text.setAttribute('aria-expanded', 'true');
    highlight(found.length ? 0 : -1);
  };
  text.addEventListener('input', () => {
    // What is typed is a search, not a choice: the id is set only by choosing.
    hidden.value = '';
    clearTimeout(timer);
    timer = setTimeout(search, 200);
  });
  text.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (list.hidden) { search(); return; }
      const n = options.length;
      if (n) highlight((active + (event.key === 'ArrowDown' ? 1 : n - 1)) % n);
    } else if (event.key === 'Enter' && !list.hidden) {
      event.preventDefault();
      if (options[active]) choose(options[active]);
    } else if (event.key === 'Escape' && !list.hidden) {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  text.addEventListener('blur', () => {
    close();
    if (!hidden.value) text.value = '';
  });
  clear.addEventListener('click', () => { choose({ value: '', label: '' }); text.focus(); });
  set(value, label);
  const element = h('div', { class: 'picker' }, text, clear, list, hidden);
  return { element, input: text, hidden, set };
}

// --- Forms --------------------------------------------------------------------------------------

// A form from field descriptions: {name, label, type (text, number, textarea, select, checkbox,
// date, password, email, url, picker), required, options [[value, label]], numeric, min, max,
// hint, dayEnd (a date sent as its day's last second), search/describe (pickers)}.
// read() answers the values to send: numbers as numbers (left out when empty), checkboxes as 1
// or 0, select values as numbers when `numeric`, picker ids as numbers (left out when none).
// Before `onSubmit` runs, every field is checked (required, number ranges) and then `checks`
// (functions of the values answering a message, or nothing); a form with a failed check shows
// why and sends nothing.
export function buildForm(fields, values = {}, { submitLabel = t('save'), onSubmit, checks = [] } = {}) {
  const inputs = {};
  const pickers = {};
  const rows = fields.map((field) => {
    const id = uid(field.name);
    const value = values[field.name];
    let input;
    let control;
    const common = { id, name: field.name, required: field.required, 'aria-describedby': field.hint ? `${id}-hint` : null };
    if (field.type === 'textarea') {
      input = h('textarea', { ...common, rows: field.rows ?? 6, value: value ?? '' });
    } else if (field.type === 'select') {
      input = h('select', common, field.options.map(([v, label]) => h('option', { value: String(v) }, label)));
      input.value = value === undefined || value === null ? String(field.options[0]?.[0] ?? '') : String(value);
    } else if (field.type === 'checkbox') {
      input = h('input', { ...common, type: 'checkbox', checked: Number(value) === 1 || value === true });
    } else if (field.type === 'picker') {
      const made = picker(field, value, id, values[`${field.name}Label`]);
      pickers[field.name] = made;
      input = made.input;
      control = made.element;
      if (field.hint) input.setAttribute('aria-describedby', `${id}-hint`);
    } else {
      const type = field.type ?? 'text';
      const shown = type === 'date' && typeof value === 'string' ? value.slice(0, 10) : value;
      input = h('input', { ...common, type, value: shown ?? '', min: field.min, max: field.max, step: field.step, autocomplete: field.autocomplete });
    }
    inputs[field.name] = input;
    const label = h('label', { for: id }, field.label, field.required ? h('span', { class: 'req', 'aria-hidden': 'true' }, ' *') : null);
    const hint = field.hint ? h('small', { id: `${id}-hint`, class: 'hint' }, field.hint) : null;
    const kind = field.type === 'checkbox' ? 'check' : field.type === 'picker' ? 'pick' : '';
    return h('div', { class: `field ${kind}` }, label, control ?? input, hint);
  });
  const read = () => {
    const out = {};
    for (const field of fields) {
      const input = inputs[field.name];
      if (field.type === 'checkbox') out[field.name] = input.checked ? 1 : 0;
      else if (field.type === 'picker') {
        const chosen = pickers[field.name].hidden.value;
        if (chosen !== '') out[field.name] = Number(chosen);
      } else if (field.type === 'number' || (field.type === 'select' && field.numeric)) {
        if (input.value !== '') out[field.name] = Number(input.value);
      } else if (field.type === 'date' && input.value) {
        out[field.name] = `${input.value} ${field.dayEnd ? '23:59:59' : '00:00:00'}`;
      } else out[field.name] = input.value;
    }
    return out;
  };
  const errors = h('ul', { class: 'form-errors', role: 'alert', hidden: true });
  const validate = () => {
    const problems = [];
    for (const field of fields) {
      const input = inputs[field.name];
      let problem = null;
      const raw = field.type === 'picker' ? pickers[field.name].hidden.value : input.value;
      if (field.required && field.type !== 'checkbox' && String(raw).trim() === '') {
        problem = t(field.type === 'picker' ? 'checkChoose' : 'checkRequired', { field: field.label });
      } else if (field.type === 'number' && raw !== '') {
        const n = Number(raw);
        if (!Number.isFinite(n) || (field.integer !== false && !Number.isInteger(n))) problem = t('checkNumber', { field: field.label });
        else if (field.min !== undefined && n < field.min) problem = t('checkMin', { field: field.label, min: field.min });
        else if (field.max !== undefined && n > field.max) problem = t('checkMax', { field: field.label, max: field.max });
      }
      input.setAttribute('aria-invalid', problem ? 'true' : 'false');
      if (problem) problems.push(problem);
    }
    if (!problems.length) {
      const values = read();
      for (const check of checks) {
        const problem = check(values);
        if (problem) problems.push(problem);
      }
    }
    errors.replaceChildren(...problems.map((p) => h('li', {}, p)));
    errors.hidden = problems.length === 0;
    return problems.length === 0;
  };
  const set = (next) => {
    for (const field of fields) {
      const input = inputs[field.name];
      const value = next[field.name];
      if (field.type === 'picker') pickers[field.name].set(value, next[`${field.name}Label`]);
      else if (field.type === 'checkbox') input.checked = Number(value) === 1;
      else if (field.type === 'select') input.value = value === undefined || value === null ? String(field.options[0]?.[0] ?? '') : String(value);
      else input.value = value ?? '';
    }
  };
  const submit = h('button', { type: 'submit', class: 'primary' }, submitLabel);
  const form = h('form', { class: 'form', novalidate: true }, rows, errors, h('div', { class: 'buttons' }, submit));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!onSubmit || !validate()) return;
    submit.disabled = true;
    try {
      await onSubmit(read());
    } finally {
      submit.disabled = false;
    }
  });
  return { form, inputs, pickers, read, set, validate, buttons: form.querySelector('.buttons') };
}

// --- Dialogs ------------------------------------------------------------------------------------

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
  const first = dialog.querySelector('input:not([type=hidden]), select, textarea');
  (first ?? close).focus();
  return dialog;
}

// A form in a dialog: `save(values)` sends it and answers the envelope. Code 0 closes the
// dialog and reports the answer to `done`; any other code stays in the dialog beside the form.
export function formDialog(title, fields, values, save, { done, extra, checks, intro } = {}) {
  const box = answerBox();
  box.hidden = true;
  let dialog;
  const built = buildForm(fields, values, {
    checks,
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
  dialog = openDialog(title, h('div', { class: 'dialog-body' }, intro, built.form, box));
  return { dialog, built, box };
}

// Asks before a deletion and says what goes with it: `goes` is a list of texts, or a promise of
// one (counts read from the server while the question is shown). Answers true to go ahead.
export function confirmDelete(name, goes = []) {
  return new Promise((resolve) => {
    let answered = false;
    const list = h('ul', { class: 'goes' });
    const fill = (items) => list.replaceChildren(...items.filter(Boolean).map((text) => h('li', {}, text)));
    const yes = h('button', { type: 'button', class: 'danger confirm' }, t('delete'));
    const no = h('button', { type: 'button', class: 'cancel' }, t('cancel'));
    const body = h('div', { class: 'dialog-body confirm-delete' },
      h('p', {}, t('confirmDelete', { name })), h('p', { class: 'muted' }, t('goesWithIt')), list,
      h('div', { class: 'buttons' }, yes, no));
    const dialog = openDialog(t('delete'), body, { onClose: () => { if (!answered) resolve(false); } });
    Promise.resolve(goes).then((items) => fill(items?.length ? items : [t('nothingElse')]));
    yes.addEventListener('click', () => { answered = true; resolve(true); dialog.close(); });
    no.addEventListener('click', () => dialog.close());
    no.focus();
  });
}

// --- Paged lists --------------------------------------------------------------------------------

// A paged list: the server's own paging (page, size), its total and, where the route takes an
// order, sorting by a column header. Page, size, order and filters are parameters of the URL
// (prefixed by `prefix` when a screen shows several lists): every change is a new history entry,
// and update(query) shows what a URL asks for (Back, Forward, a link). `load(page, size,
// filters, sort)` answers the envelope whose data holds {total, list}; `columns` are {label,
// cell(row), sort (the column name the route orders by)}.
export function pagedList({ columns, load, filters = [], answer, sizes = [10, 20, 50], caption, prefix = '', query, defaultSort = '' }) {
  const key = (name) => `${prefix}${name}`;
  const readState = (q) => {
    const size = Number(q.get(key('size')));
    const values = {};
    for (const f of filters) {
      const raw = q.get(key(f.name));
      if (raw === null || raw === '') continue;
      values[f.name] = f.type === 'number' || f.type === 'picker' || (f.type === 'select' && f.numeric) ? Number(raw) : raw;
    }
    return {
      page: Math.max(1, Math.floor(Number(q.get(key('page'))) || 1)),
      size: sizes.includes(size) ? size : sizes[0],
      sort: q.get(key('sort')) ?? defaultSort,
      filters: values,
    };
  };
  let state = readState(query ?? currentRoute().query);
  const status = h('p', { class: 'list-status', role: 'status', 'aria-live': 'polite' });
  const body = h('tbody');
  const headers = columns.map((c) => {
    if (!c.sort) return h('th', { scope: 'col' }, c.label);
    const button = h('button', { type: 'button', class: 'sort', 'data-sort': c.sort }, c.label, h('span', { class: 'arrow', 'aria-hidden': 'true' }));
    button.addEventListener('click', () => {
      const [column, direction] = state.sort.split(' ');
      const next = column === c.sort && direction === 'asc' ? `${c.sort} desc` : `${c.sort} asc`;
      setParams({ [key('sort')]: next, [key('page')]: '' });
    });
    return h('th', { scope: 'col', 'data-sort': c.sort }, button);
  });
  const table = h('table', {}, caption ? h('caption', { class: 'sr-only' }, caption) : null,
    h('thead', {}, h('tr', {}, headers)), body);
  const totalText = h('span', { class: 'total' });
  const pageText = h('span', { class: 'page' });
  const prev = h('button', { type: 'button', class: 'prev' }, t('previous'));
  const next = h('button', { type: 'button', class: 'next' }, t('next'));
  const sizeId = uid('size');
  const sizeSelect = h('select', { id: sizeId }, sizes.map((s) => h('option', { value: String(s) }, String(s))));
  const pager = h('nav', { class: 'pager', 'aria-label': t('pages') },
    totalText, prev, pageText, next, h('label', { for: sizeId }, t('pageSize')), sizeSelect);

  let filterForm = null;
  let filterBuilt = null;
  if (filters.length) {
    filterBuilt = buildForm(filters, state.filters, {
      submitLabel: t('search'),
      onSubmit: async (values) => {
        const changes = { [key('page')]: '' };
        for (const f of filters) changes[key(f.name)] = values[f.name] === 0 && f.zeroIsAll !== false ? '' : values[f.name];
        setParams(changes);
      },
    });
    filterForm = filterBuilt.form;
    filterForm.classList.add('filters');
  }

  const showState = () => {
    sizeSelect.value = String(state.size);
    const [column, direction] = state.sort.split(' ');
    for (const th of headers) {
      if (!th.dataset.sort) continue;
      const on = th.dataset.sort === column;
      th.setAttribute('aria-sort', on ? (direction === 'desc' ? 'descending' : 'ascending') : 'none');
      th.querySelector('.arrow').textContent = on ? (direction === 'desc' ? ' ▼' : ' ▲') : '';
    }
  };

  let loads = 0;
  async function reload() {
    const mine = ++loads;
    status.textContent = t('loading');
    element.removeAttribute('data-shown-at');
    showState();
    const got = await load(state.page, state.size, state.filters, state.sort);
    if (mine !== loads) return got;  // a later load replaced this one
    body.replaceChildren();
    if (got.code !== 0) {
      status.textContent = '';
      if (answer) showAnswer(answer, got);
      else status.textContent = got.message;
      totalText.textContent = '';
      totalText.removeAttribute('data-total');
      pageText.textContent = '';
      prev.disabled = next.disabled = true;
      return got;
    }
    const total = Number(got.data?.total ?? 0);
    const list = got.data?.list ?? [];
    const pages = Math.max(1, Math.ceil(total / state.size));
    if (state.page > pages && total > 0) {
      setParams({ [key('page')]: pages });
      return got;
    }
    for (const row of list) {
      body.append(h('tr', {}, columns.map((c) => h('td', { 'data-label': c.label }, c.cell(row)))));
    }
    if (!list.length) body.append(h('tr', {}, h('td', { colspan: columns.length, class: 'empty' }, got.hint ?? t('empty'))));
    status.textContent = '';
    totalText.textContent = t('total', { n: total });
    totalText.dataset.total = String(total);
    pageText.textContent = t('page', { page: state.page, pages });
    pageText.dataset.page = String(state.page);
    prev.disabled = state.page <= 1;
    next.disabled = state.page >= pages;
    // When the rows were shown (performance.now()), for the console's timing benchmark.
    element.dataset.shownAt = String(performance.now());
    return got;
  }
  prev.addEventListener('click', () => setParams({ [key('page')]: state.page - 1 > 1 ? state.page - 1 : '' }));
  next.addEventListener('click', () => setParams({ [key('page')]: state.page + 1 }));
  sizeSelect.addEventListener('change', () => setParams({ [key('size')]: sizeSelect.value, [key('page')]: '' }));

  // Shows what the URL asks for, when that differs from what is shown.
  function update(q) {
    const wanted = readState(q);
    if (JSON.stringify(wanted) === JSON.stringify(state)) return;
    state = wanted;
    filterBuilt?.set(state.filters);
    reload();
  }

  const element = h('section', { class: 'list' }, filterForm, status, h('div', { class: 'table-wrap' }, table), pager);
  return { element, reload, update };
}

// A cover image (or nothing when there is no URL).
export function thumb(url, alt, wide = false) {
  return url ? h('img', { class: wide ? 'thumb wide' : 'thumb', src: url, alt: alt ?? '', loading: 'lazy' }) : '';
}
