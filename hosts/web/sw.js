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

self.addEventListener('install', function (event) {
  event.waitUntil(
    caches.open(Cache).then(function (cache) {
      // Past the browser's own cache, so that the worker keeps what this build serves.
      return cache.addAll(Files.map(function (f) {
        return new Request(f[0] || './', { cache: 'reload' });
      }));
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
