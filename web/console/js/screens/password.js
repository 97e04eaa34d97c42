// The signed-in administrator's own password.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, buildForm, h, showAnswer } from '../ui.js';

export function render(container) {
  const answer = answerBox();
  answer.hidden = true;
  const bytes = (text) => new TextEncoder().encode(text).length;
  const built = buildForm([
    { name: 'oldPass', label: t('oldPassword'), type: 'password', required: true, autocomplete: 'current-password' },
    { name: 'newPass', label: t('newPassword'), type: 'password', required: true, autocomplete: 'new-password', hint: t('newPasswordHint') },
    { name: 'newPass2', label: t('repeatPassword'), type: 'password', required: true, autocomplete: 'new-password' },
  ], {}, {
    checks: [
      (v) => (v.newPass !== v.newPass2 ? t('checkRepeat') : null),
      (v) => (v.newPass && v.newPass === v.oldPass ? t('checkSamePassword') : null),
      (v) => (bytes(v.newPass) > 72 ? t('checkPasswordLong') : null),
    ],
    onSubmit: async ({ oldPass, newPass }) => {
      const got = await api.post('/admin/editPass', { oldPass, newPass });
      showAnswer(answer, got);
      if (got.code === 0) built.set({});
    },
  });
  container.replaceChildren(h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, t('myPassword'))),
    h('section', { class: 'card' }, built.form), answer);
}
