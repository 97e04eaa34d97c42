// A cover field in a form: the URL text, an image upload through `uploadPath` that fills it,
// and a preview of the chosen file, then of the stored image.
import * as api from '../api.js';
import { t } from '../i18n.js';
import { answerBox, h, showAnswer } from '../ui.js';

export function attachCoverUpload(built, uploadPath, urlField = 'coverUrl', answerKey = 'imageUrl') {
  const url = built.inputs[urlField];
  const preview = h('img', { class: 'cover-preview', alt: t('coverPreview'), hidden: !url.value });
  if (url.value) preview.src = url.value;
  const fileId = `${url.id}-file`;
  const file = h('input', { id: fileId, type: 'file', accept: 'image/png,image/jpeg,image/gif,image/webp', class: 'cover-file' });
  const box = answerBox();
  box.hidden = true;
  file.addEventListener('change', async () => {
    const chosen = file.files?.[0];
    if (!chosen) return;
    preview.src = URL.createObjectURL(chosen);
    preview.hidden = false;
    const got = await api.upload(uploadPath, chosen);
    showAnswer(box, got);
    const stored = got.code === 0 ? got.data?.[answerKey] : '';
    if (stored) {
      url.value = stored;
      preview.src = stored;
    }
  });
  url.addEventListener('change', () => {
    preview.hidden = !url.value;
    if (url.value) preview.src = url.value;
  });
  url.closest('.field').after(
    h('div', { class: 'field cover' }, h('label', { for: fileId }, t('uploadCover')), file, box, preview),
  );
}
