// Every exchange with the server: its JSON API only, same origin, the session's token as a
// bearer token, the chosen language as the request's language. Each call answers the envelope
// as the server sent it ({code, message, data}); a transport failure becomes code -1 with a
// description, never a success.
import { clearSession, infoPath, session } from './session.js';
import { lang, t } from './i18n.js';

// Codes with which the server refuses a token (a failed parse answers 2, a malformed or revoked
// token 3, a missing caller 5, an expired token 8). Code 2 also names other failures, so on
// any of them the session is checked once against the role's info route before it is ended.
const TOKEN_CODES = new Set([2, 3, 5, 8]);

let onSessionRefused = () => {};
export function whenSessionRefused(handler) {
  onSessionRefused = handler;
}

function urlOf(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === '') continue;
    params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

async function exchange(method, path, { query, body, form } = {}) {
  const headers = { Accept: 'application/json', 'Accept-Language': lang() };
  const current = session();
  if (current) headers.Authorization = `Bearer ${current.token}`;
  let payload;
  if (form) {
    payload = form;
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(urlOf(path, query), { method, headers, body: payload });
  } catch (error) {
    return { code: -1, message: `${t('networkError')} (${error.message})`, data: null };
  }
  const text = await response.text();
  let answer = null;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  if (!answer || typeof answer.code !== 'number') {
    return { code: -1, message: `HTTP ${response.status}: ${text.slice(0, 200)}`, data: null };
  }
  return answer;
}

export async function call(method, path, options = {}) {
  const answer = await exchange(method, path, options);
  const current = session();
  if (current && TOKEN_CODES.has(answer.code) && path !== infoPath(current.role)) {
    const check = await exchange('GET', infoPath(current.role));
    if (check.code !== 0) {
      clearSession();
      onSessionRefused(check);
    }
  }
  return answer;
}

export const get = (path, query) => call('GET', path, { query });
export const post = (path, body) => call('POST', path, { body });
export const put = (path, body) => call('PUT', path, { body });
export const patch = (path, body) => call('PATCH', path, { body });
export const del = (path, query) => call('DELETE', path, { query });

// Uploads one image as the multipart field `file`.
export function upload(path, file) {
  const form = new FormData();
  form.append('file', file, file.name);
  return call('POST', path, { form });
}

// Signs in and answers the envelope of the sign-in, plus the caller's name on success.
// `code`: the one-time code a sign-in past the account's ceiling of wrong passwords asks for
// (answer code 1004), else empty.
export async function signIn(role, identity, password, code = '') {
  const answer =
    role === 'admin'
      ? await exchange('POST', '/admin/login', { body: { username: identity, password, code } })
      : await exchange('POST', '/author/login', { body: { email: identity, password, code } });
  if (answer.code !== 0) return answer;
  const token = answer.data?.token;
  const headers = { Accept: 'application/json', 'Accept-Language': lang(), Authorization: `Bearer ${token}` };
  const info = await fetch(infoPath(role), { headers })
    .then((r) => r.json())
    .catch((error) => ({ code: -1, message: error.message, data: null }));
  if (info.code !== 0) return info;
  const name = role === 'admin' ? info.data.username : info.data.penName;
  return { ...answer, session: { token, role: info.data.role || role, name, id: info.data.id } };
}
