// The console: sign-in, then one screen per part of the back office, chosen by the URL's hash
// (#/books, #/chapters?bookId=3, ...). The navigation offered follows the signed-in role; the
// server decides what each call may do and the console shows its answer.
import { whenSessionRefused } from './api.js';
import * as api from './api.js';
import { LANGUAGES, lang, setLang, t } from './i18n.js';
import { clearSession, session } from './session.js';
import { h } from './ui.js';
import * as activity from './screens/activity.js';
import * as authors from './screens/authors.js';
import * as books from './screens/books.js';
import * as categories from './screens/categories.js';
import * as chapters from './screens/chapters.js';
import * as feedback from './screens/feedback.js';
import * as recommend from './screens/recommend.js';
import * as signin from './screens/signin.js';
import * as tasks from './screens/tasks.js';

const SCREENS = {
  books: { module: books, roles: ['admin', 'author'] },
  chapters: { module: chapters, roles: ['admin', 'author'] },
  categories: { module: categories, roles: ['admin', 'author'] },
  authors: { module: authors, roles: ['admin'] },
  recommend: { module: recommend, roles: ['admin'] },
  activity: { module: activity, roles: ['admin'] },
  tasks: { module: tasks, roles: ['admin'] },
  feedback: { module: feedback, roles: ['admin'] },
};

const app = document.getElementById('app');
let notice = null;

function route() {
  const [path, search] = location.hash.replace(/^#\/?/, '').split('?');
  return { name: path || 'books', query: new URLSearchParams(search ?? '') };
}

function languagePicker() {
  const id = 'language-picker';
  const select = h('select', { id }, LANGUAGES.map(([tag, name]) => h('option', { value: tag }, name)));
  select.value = lang();
  select.addEventListener('change', () => {
    setLang(select.value);
    render();
  });
  return h('span', { class: 'language' }, h('label', { for: id }, t('language')), select);
}

async function signOut() {
  // Revokes the token on the server; the session ends here whatever the answer.
  await api.post('/user/logout', {});
  clearSession();
  notice = null;
  location.hash = '#/books';
  render();
}

function render() {
  document.documentElement.lang = lang();
  document.title = t('appName');
  const current = session();
  if (!current) {
    signin.render(app, { notice, languagePicker, onSignedIn: () => { notice = null; render(); } });
    return;
  }
  const { name, query } = route();
  const available = Object.entries(SCREENS).filter(([, s]) => s.roles.includes(current.role));
  const nav = h('nav', { class: 'nav', 'aria-label': t('nav') },
    h('ul', {}, available.map(([key]) => h('li', {},
      h('a', { href: `#/${key}`, 'aria-current': key === name ? 'page' : null }, t(key)))),
      h('li', {}, h('a', { href: '/docs/' }, t('docs')))));
  const who = h('p', { class: 'who' }, `${t('signedInAs')}: `,
    h('strong', { class: 'role' }, current.role), ' · ', h('span', { class: 'name' }, current.name));
  const header = h('header', { class: 'top' },
    h('a', { class: 'brand', href: '#/books' }, t('appName')), who, languagePicker(),
    h('button', { type: 'button', class: 'signout', onclick: signOut }, t('signOut')));
  const main = h('main', { id: 'main', class: 'screen' });
  app.replaceChildren(header, nav, main);
  const screen = SCREENS[name]?.module ?? books;
  Promise.resolve(screen.render(main, { session: current, query })).then(() => main.querySelector('h1')?.focus());
}

whenSessionRefused((answer) => {
  notice = { code: answer.code, message: `${t('sessionEnded')} (${answer.message})` };
  render();
});
window.addEventListener('hashchange', () => render());
setLang(lang());
render();
