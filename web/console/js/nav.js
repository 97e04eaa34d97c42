// The open screen and its state live in the URL's hash (#/books?title=x&page=2&sort=id+desc), so
// a link opens the same view and Back and Forward step through what was shown. Every change of
// state is a new history entry made through here; main.js renders whatever the hash says.

// The screen name and the parameters of the current hash.
export function currentRoute() {
  const [path, search] = location.hash.replace(/^#\/?/, '').split('?');
  return { name: path || '', query: new URLSearchParams(search ?? '') };
}

// The hash of a screen with parameters (empty values are left out).
export function hashOf(name, params = {}) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    query.set(key, String(value));
  }
  const text = query.toString();
  return `#/${name}${text ? `?${text}` : ''}`;
}

// Opens a screen.
export function go(name, params = {}) {
  location.hash = hashOf(name, params);
}

// Sets some parameters of the current screen (an empty value removes it) and keeps the others:
// one history entry, then main.js hands the new parameters to the screen.
export function setParams(changes) {
  const { name, query } = currentRoute();
  const params = Object.fromEntries(query.entries());
  for (const [key, value] of Object.entries(changes)) {
    if (value === undefined || value === null || value === '') delete params[key];
    else params[key] = String(value);
  }
  const next = hashOf(name, params);
  if (next !== location.hash) location.hash = next;
}
