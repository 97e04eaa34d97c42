// Sign-in as administrator (user name) or author (e-mail); the answer of a refused sign-in is
// the server's own message in the chosen language. When the server asks for a one-time code
// (code 1004: many wrong passwords were tried on the account), a code field appears: the code
// mailed to the author, or an administrator's authenticator code; it goes with the next try.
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
  const codeHint = () => (role.value === 'admin' ? t('signInCodeApp') : t('signInCodeMailed'));
  const built = buildForm([
    { name: 'identity', label: identityLabel(), required: true, autocomplete: 'username' },
    { name: 'password', label: t('password'), type: 'password', required: true, autocomplete: 'current-password' },
    { name: 'code', label: t('signInCode'), autocomplete: 'one-time-code', hint: codeHint() },
  ], {}, {
    submitLabel: t('signIn'),
    onSubmit: async ({ identity, password, code }) => {
      const got = await api.signIn(role.value, identity, password, codeRow.hidden ? '' : code.trim());
      showAnswer(answer, got);
      if (got.code === 1004) showCode();
      if (got.code === 0 && got.session) {
        saveSession(got.session);
        onSignedIn();
      }
    },
  });
  // The code field stays hidden until the server asks for one.
  const codeRow = built.inputs.code.closest('.field');
  codeRow.hidden = true;
  const showCode = () => {
    codeRow.querySelector('.hint').textContent = codeHint();
    codeRow.hidden = false;
    built.inputs.code.required = true;
    built.inputs.code.focus();
  };
  role.addEventListener('change', () => {
    built.form.querySelector(`label[for="${built.inputs.identity.id}"]`).firstChild.textContent = identityLabel();
    built.inputs.identity.type = role.value === 'admin' ? 'text' : 'email';
    codeRow.hidden = true;
    built.inputs.code.required = false;
    built.inputs.code.value = '';
  });
  built.form.prepend(h('div', { class: 'field' }, h('label', { for: roleId }, t('signInAs')), role));
  container.replaceChildren(h('main', { id: 'main', class: 'signin' },
    h('section', { class: 'card' },
      h('div', { class: 'signin-head' }, h('h1', { tabindex: '-1' }, t('signInTitle')), languagePicker()),
      built.form, answer,
      h('p', { class: 'muted' }, h('a', { href: '/docs/' }, t('docs'))))));
  built.inputs.identity.focus();
}
