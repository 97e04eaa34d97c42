// The signed-in session of this tab: the token a sign-in answered, the role it was asked for
// and the name the server reports. Kept in sessionStorage, so it ends with the tab. Nothing here
// grants anything: every request carries the token and the server decides.
const KEY = 'brimlet.console.session';

export function session() {
  try {
    const value = JSON.parse(sessionStorage.getItem(KEY));
    return value && typeof value.token === 'string' ? value : null;
  } catch {
    return null;
  }
}

export function saveSession(value) {
  sessionStorage.setItem(KEY, JSON.stringify(value));
}

export function clearSession() {
  sessionStorage.removeItem(KEY);
}

// The route that tells who the token belongs to, for the role the session signed in as.
export function infoPath(role) {
  return role === 'admin' ? '/admin/info' : '/author/info';
}
