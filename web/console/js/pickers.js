// The searches behind the pickers of linked records: what the server finds for the words typed,
// as [{value, label}], and the label of an id a link or an edit names. Every label shows the
// record's name with its id, so two records of one name can be told apart.
import * as api from './api.js';
import { t } from './i18n.js';

const LIMIT = 10;
const labelled = (id, name, extra) => `${name || t('unnamed')} · #${id}${extra ? ` · ${extra}` : ''}`;

export const authors = {
  search: async (text) => {
    const got = await api.get('/author', { page: 1, size: LIMIT, penName: text });
    return (got.data?.list ?? []).map((a) => ({ value: a.id, label: labelled(a.id, a.penName, a.user?.email) }));
  },
  describe: async (id) => {
    // The author list has no id filter; an author's public page names them.
    const got = await api.get('/author/detail', { authorId: id });
    return got.code === 0 ? labelled(id, got.data?.penName) : null;
  },
};

export const categories = {
  search: async (text) => {
    const got = await api.get('/category', { page: 1, size: LIMIT, name: text });
    return (got.data?.list ?? []).map((c) => ({ value: c.id, label: labelled(c.id, c.name) }));
  },
  describe: async (id) => {
    const got = await api.get('/category', { page: 1, size: 0 });
    const found = (got.data?.list ?? []).find((c) => c.id === Number(id));
    return found ? labelled(found.id, found.name) : null;
  },
};

// Books; `own` narrows them to one author's (an author's own books).
export function books(own = {}) {
  return {
    search: async (text) => {
      const got = await api.get('/book', { page: 1, size: LIMIT, title: text, ...own });
      return (got.data?.list ?? []).map((b) => ({ value: b.id, label: labelled(b.id, b.title, b.author?.penName) }));
    },
    describe: async (id) => {
      const got = await api.get('/book/app/detail', { id });
      return got.code === 0 ? labelled(id, got.data?.title) : null;
    },
  };
}

export const readers = {
  search: async (text) => {
    const got = await api.get('/reader', { page: 1, size: LIMIT, keyword: text });
    return (got.data?.list ?? []).map((r) => ({ value: r.id, label: labelled(r.id, r.username, r.email) }));
  },
  describe: async (id) => {
    const got = await api.get('/reader/detail', { id });
    return got.code === 0 ? labelled(id, got.data?.username, got.data?.email) : null;
  },
};
