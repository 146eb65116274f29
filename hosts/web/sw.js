// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's service worker: after one visit the page loads and plays with no network.
// web/publish.cmake fills in the page's files with their contents' hash and names the
// cache after all of them, so that a new build is a new cache, filled whole before it
// takes over, and the old caches go once it has: a page never mixes two builds.

var Cache = 'stavrek-@STAVREK_VERSION@';
// [name, the first 16 hex digits of its SHA-256]; '' is the page itself.
var Files = @STAVREK_FILES@;

// The first 16 hex digits of the SHA-256 of a response's body.
function hashOf(response) {
  return response.clone().arrayBuffer().then(function (bytes) {
    return crypto.subtle.digest('SHA-256', bytes);
  }).then(function (digest) {
    return Array.from(new Uint8Array(digest).slice(0, 8), function (b) {
      return (b < 16 ? '0' : '') + b.toString(16);
    }).join('');
  });
}

// A file of this build: what the browser's cache holds of it, which the page fetched on
// its way to starting the worker (start.js), so that a first visit fetches each file once;
// else, or when the cache holds another build's (the page itself, revalidated only when
// the page asks), from the server past the cache. A file of no build's hash fails the
// install, which the next visit tries again.
function fetchKept(file) {
  var url = file[0] || './';
  function fetched(response) {
    if (!response.ok) return Promise.resolve(null);
    return hashOf(response).then(function (hash) {
      return hash === file[1] ? response : null;
    });
  }
  return fetch(new Request(url, { cache: 'force-cache' })).then(fetched, function () {
    return null;
  }).then(function (kept) {
    return kept || fetch(new Request(url, { cache: 'reload' })).then(fetched);
  }).then(function (kept) {
    if (!kept) throw new Error(url + ' is not the file this build lists');
    return kept;
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(
    // Every file first, then the cache: a cache holds a whole build or none.
    Promise.all(Files.map(fetchKept)).then(function (responses) {
      return caches.open(Cache).then(function (cache) {
        return Promise.all(responses.map(function (response, i) {
          return cache.put(Files[i][0] || './', response);
        }));
      });
    }).then(function () {
      return self.skipWaiting();
    })
  );
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches.keys().then(function (names) {
      return Promise.all(names.filter(function (name) {
        return name.indexOf('stavrek-') === 0 && name !== Cache;
      }).map(function (name) {
        return caches.delete(name);
      }));
    }).then(function () {
      return self.clients.claim();
    })
  );
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== location.origin) return;
  var scope = new URL(self.registration.scope);
  var name = url.pathname.slice(scope.pathname.length);
  if (name === 'index.html') name = '';
  if (!Files.some(function (f) { return f[0] === name; })) return;
  event.respondWith(
    caches.open(Cache).then(function (cache) {
      return cache.match(name || './', { ignoreSearch: true }).then(function (kept) {
        return kept || fetch(request);
      });
    })
  );
});
