// Swagger UI over the server's own API document. "Authorize" takes the token a sign-in route
// answers (bearer scheme); it is kept in this page only, never stored.
window.addEventListener('load', () => {
  if (typeof window.SwaggerUIBundle !== 'function') {
    document.getElementById('swagger-ui').textContent =
      'Swagger UI is not installed (scripts/install-deps copies it into web/docs/swagger-ui/). ' +
      'The API document is at /api.json.';
    return;
  }
  window.ui = window.SwaggerUIBundle({
    url: '/api.json',
    dom_id: '#swagger-ui',
    deepLinking: true,
    docExpansion: 'none',
    filter: true,
    displayRequestDuration: true,
    persistAuthorization: false,
    presets: [window.SwaggerUIBundle.presets.apis],
    layout: 'BaseLayout',
  });
});
