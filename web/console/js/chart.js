// Line charts of figures per day, drawn by uPlot (npm uplot, copied into vendor/uplot by
// scripts/install-deps). Each chart sits beside a table of the same figures, so nothing is
// only in the picture; without the library the table alone is shown.
import { t } from './i18n.js';
import { h } from './ui.js';

const COLOURS = ['#1f5f8b', '#c8553d', '#2e8b57', '#8e6c8a', '#b8860b'];
let library = null;

async function uPlot() {
  if (!library) library = import('../vendor/uplot/uPlot.esm.js').then((m) => m.default).catch(() => null);
  return library;
}

// The day "YYYY-MM-DD" as the seconds of its midnight (UTC, so every day is drawn once).
const secondsOf = (day) => Date.parse(`${day}T00:00:00Z`) / 1000;

// A chart of `series` ([{key, label}]) over `days` (rows with `day` and the keys); answers the
// element at once and draws into it when the library has loaded.
export function dailyChart(title, days, series) {
  const box = h('figure', { class: 'chart', 'data-chart': title },
    h('figcaption', {}, title), h('div', { class: 'plot', role: 'img', 'aria-label': title }));
  const plot = box.querySelector('.plot');
  uPlot().then((Plot) => {
    if (!Plot) {
      plot.remove();
      return;
    }
    const data = [days.map((d) => secondsOf(d.day)), ...series.map((s) => days.map((d) => Number(d[s.key] ?? 0)))];
    const width = Math.max(260, Math.min(plot.clientWidth || 560, 900));
    const options = {
      width,
      height: 200,
      tzDate: (ts) => Plot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      scales: { x: { time: true }, y: { range: (u, min, max) => [0, Math.max(1, max)] } },
      axes: [{}, { size: 50 }],
      series: [{ label: t('day') }, ...series.map((s, i) => ({ label: s.label, stroke: COLOURS[i % COLOURS.length], width: 2, points: { show: days.length <= 31 } }))],
    };
    // eslint-disable-next-line no-new
    new Plot(options, data, plot);
    box.dataset.drawn = String(days.length);
  });
  return box;
}
