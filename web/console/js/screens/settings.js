// System settings: the app versions the reader app checks (the setting `version`, read by GET
// /system/version and saved whole by POST /system/save as its JSON text).
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, buildForm, h, showAnswer } from '../ui.js';

const PLATFORMS = ['ios', 'android'];
const KEYS = ['version', 'minVersion', 'url', 'note'];
const VERSION = /^\d+(\.\d+){0,3}$/;

// Compares dotted version numbers: negative when a < b.
const compare = (a, b) => {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i += 1) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) - (y[i] ?? 0);
  }
  return 0;
};

export async function render(container) {
  const answer = answerBox();
  answer.hidden = true;
  const head = h('div', { class: 'screen-head' }, h('h1', { tabindex: '-1' }, t('settings')));
  container.replaceChildren(head, answer, h('p', { class: 'list-status' }, t('loading')));
  const current = await api.get('/system/version');
  if (current.code !== 0) showAnswer(answer, current);
  const data = current.code === 0 ? current.data ?? {} : {};
  const values = {};
  const fields = [];
  for (const platform of PLATFORMS) {
    for (const key of KEYS) {
      const name = `${platform}_${key}`;
      values[name] = data[platform]?.[key] ?? '';
      fields.push({
        name, label: `${t(`platform_${platform}`)} · ${t(`setting_${key}`)}`,
        type: key === 'url' ? 'url' : key === 'note' ? 'textarea' : 'text', rows: 2,
        required: key === 'version' || key === 'minVersion',
        hint: key === 'version' || key === 'minVersion' ? t('versionHint') : null,
      });
    }
  }
  const checks = PLATFORMS.flatMap((p) => [
    (v) => (v[`${p}_version`] && !VERSION.test(v[`${p}_version`]) ? t('checkVersion', { field: t(`platform_${p}`) }) : null),
    (v) => (v[`${p}_minVersion`] && !VERSION.test(v[`${p}_minVersion`]) ? t('checkVersion', { field: t(`platform_${p}`) }) : null),
    (v) => (VERSION.test(v[`${p}_version`]) && VERSION.test(v[`${p}_minVersion`]) && compare(v[`${p}_minVersion`], v[`${p}_version`]) > 0
      ? t('checkMinVersion', { field: t(`platform_${p}`) }) : null),
  ]);
  const built = buildForm(fields, values, {
    checks,
    onSubmit: async (v) => {
      // Keys the setting holds beyond the four edited here are kept as they are.
      const value = {};
      for (const p of PLATFORMS) {
        value[p] = { ...(data[p] ?? {}) };
        for (const key of KEYS) value[p][key] = v[`${p}_${key}`];
      }
      showAnswer(answer, await api.post('/system/save', { key: 'version', value: JSON.stringify(value) }));
    },
  });
  built.form.classList.add('settings');
  // Saving only changes a setting the database holds: without the row nothing would be stored.
  const missing = current.code !== 0 ? h('p', { class: 'answer error' }, t('settingsMissing')) : null;
  container.replaceChildren(head, h('p', { class: 'muted' }, t('settingsIntro')), answer, missing, built.form);
}
