// The console: sign-in, then one screen per part of the back office, chosen by the URL's hash
// (#/books?title=x&page=2, #/reader?id=3, ...), which also holds each screen's filters, page and
// order: a link opens the same view, Back and Forward step through what was shown. The
// navigation offered follows the signed-in role; the server decides what each call may do and
// the console shows its answer.
import { whenSessionRefused } from './api.js';
import * as api from './api.js';
import { LANGUAGES, lang, setLang, t } from './i18n.js';
import { currentRoute } from './nav.js';
import { clearSession, session } from './session.js';
import { h } from './ui.js';
import * as activity from './screens/activity.js';
import * as authorDashboard from './screens/author_dashboard.js';
import * as authors from './screens/authors.js';
import * as books from './screens/books.js';
import * as categories from './screens/categories.js';
import * as chapters from './screens/chapters.js';
import * as dashboard from './screens/dashboard.js';
import * as feedback from './screens/feedback.js';
import * as password from './screens/password.js';
import * as reader from './screens/reader.js';
import * as readers from './screens/readers.js';
import * as recommend from './screens/recommend.js';
import * as settings from './screens/settings.js';
import * as signin from './screens/signin.js';
import * as tasks from './screens/tasks.js';

// Screens in the order of the navigation; `nav: false` ones are reached from another screen.
const SCREENS = {
  dashboard: { module: dashboard, roles: ['admin'] },
  'author-dashboard': { module: authorDashboard, roles: ['author'], label: 'myFigures' },
  books: { module: books, roles: ['admin', 'author'] },
  chapters: { module: chapters, roles: ['admin', 'author'] },
  categories: { module: categories, roles: ['admin', 'author'] },
  authors: { module: authors, roles: ['admin'] },
  readers: { module: readers, roles: ['admin'] },
  reader: { module: reader, roles: ['admin'], nav: false },
  feedback: { module: feedback, roles: ['admin'] },
  recommend: { module: recommend, roles: ['admin'] },
  activity: { module: activity, roles: ['admin'] },
  tasks: { module: tasks, roles: ['admin'] },
  settings: { module: settings, roles: ['admin'] },
  password: { module: password, roles: ['admin'], label: 'myPassword' },
};
// Administrators reach an author's figures from the authors' list.
const REACHABLE = { 'author-dashboard': ['admin', 'author'] };
const DEFAULT = 'books';

const app = document.getElementById('app');
let notice = null;
// The screen on show: its name and what it answered (update(query) to follow a new URL).
let shown = null;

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
  location.hash = `#/${DEFAULT}`;
  render();
}

const allowed = (name, role) => (REACHABLE[name] ?? SCREENS[name]?.roles ?? []).includes(role);

function render() {
  document.documentElement.lang = lang();
  document.title = t('appName');
  const current = session();
  shown = null;
  if (!current) {
    // The URL is kept: after sign-in the screen it names opens, with its filters.
    signin.render(app, { notice, languagePicker, onSignedIn: () => { notice = null; render(); } });
    return;
  }
  const route = currentRoute();
  const name = allowed(route.name, current.role) ? route.name : DEFAULT;
  const available = Object.entries(SCREENS).filter(([, s]) => s.nav !== false && s.roles.includes(current.role));
  const nav = h('nav', { class: 'nav', 'aria-label': t('nav') },
    h('ul', {}, available.map(([key, s]) => h('li', {},
      h('a', { href: `#/${key}`, 'aria-current': key === name ? 'page' : null }, t(s.label ?? key)))),
      h('li', {}, h('a', { href: '/docs/' }, t('docs')))));
  const who = h('p', { class: 'who' }, `${t('signedInAs')}: `,
    h('strong', { class: 'role' }, current.role), ' · ', h('span', { class: 'name' }, current.name));
  const header = h('header', { class: 'top' },
    h('a', { class: 'brand', href: `#/${DEFAULT}` }, t('appName')), who, languagePicker(),
    h('button', { type: 'button', class: 'signout', onclick: signOut }, t('signOut')));
  const main = h('main', { id: 'main', class: 'screen', 'data-screen': name });
  app.replaceChildren(header, nav, main);
  const entry = { name, handle: null };
  shown = entry;
  Promise.resolve(SCREENS[name].module.render(main, { session: current, query: route.query })).then((handle) => {
    entry.handle = handle ?? null;
    main.querySelector('h1')?.focus();
  });
}

// A new URL for the screen on show is handed to it (its lists follow their parameters); any
// other URL renders its screen.
window.addEventListener('hashchange', () => {
  const route = currentRoute();
  const current = session();
  if (current && shown && shown.handle?.update && (route.name || DEFAULT) === shown.name &&
      allowed(shown.name, current.role)) {
    if (shown.handle.update(route.query) !== false) return;
  }
  render();
});
whenSessionRefused((answer) => {
  notice = { code: answer.code, message: `${t('sessionEnded')} (${answer.message})` };
  render();
});
setLang(lang());
render();
