// Sign-in as administrator (user name) or author (e-mail); the answer of a refused sign-in is
// the server's own message in the chosen language.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, buildForm, h, showAnswer } from '../ui.js';
import { saveSession } from '../session.js';

export function render(container, { notice, onSignedIn, languagePicker }) {
  const answer = answerBox();
  answer.hidden = true;
  if (notice) showAnswer(answer, notice);
  const roleId = 'signin-role';
  const role = h('select', { id: roleId, name: 'role' },
    h('option', { value: 'admin' }, t('asAdmin')), h('option', { value: 'author' }, t('asAuthor')));
  const identityLabel = () => (role.value === 'admin' ? t('username') : t('email'));
  const built = buildForm([
    { name: 'identity', label: identityLabel(), required: true, autocomplete: 'username' },
    { name: 'password', label: t('password'), type: 'password', required: true, autocomplete: 'current-password' },
  ], {}, {
    submitLabel: t('signIn'),
    onSubmit: async ({ identity, password }) => {
      const got = await api.signIn(role.value, identity, password);
      showAnswer(answer, got);
      if (got.code === 0 && got.session) {
        saveSession(got.session);
        onSignedIn();
      }
    },
  });
  role.addEventListener('change', () => {
    built.form.querySelector(`label[for="${built.inputs.identity.id}"]`).firstChild.textContent = identityLabel();
    built.inputs.identity.type = role.value === 'admin' ? 'text' : 'email';
  });
  built.form.prepend(h('div', { class: 'field' }, h('label', { for: roleId }, t('signInAs')), role));
  container.replaceChildren(h('main', { id: 'main', class: 'signin' },
    h('section', { class: 'card' },
      h('div', { class: 'signin-head' }, h('h1', { tabindex: '-1' }, t('signInTitle')), languagePicker()),
      built.form, answer,
      h('p', { class: 'muted' }, h('a', { href: '/docs/' }, t('docs'))))));
  built.inputs.identity.focus();
}
