// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's data folder in the browser. The program works on a copy of it in Emscripten's
// memory file system; this keeps the folder in IndexedDB, one folder for all the site's
// tabs, by the native game's rules for two copies sharing a folder:
//
// - Every change to the stored files is made under one lock that the tabs share (the Web
//   Locks API), and a tab writes only the files it changed since it last saw them stored:
//   it never writes back or removes a file as it happens to hold it. A file removed here
//   is removed from storage only when it is still the one this tab saw.
// - What one call of the program's FilesChanged made is stored in one transaction, so a
//   rename is one step in storage too.
// - The folder lock the program takes for a ranked write and at its start is that lock,
//   and under it the folder is read again as stored; a file the program opens for reading
//   is first brought up to date. So a ranked result goes into the table as stored, and a
//   tab loads the game another tab saved.
// - A store that fails, for a full storage or a closed or deleted database, is told in
//   the page, the program goes on, and the page connects again and stores again; what the
//   tab holds of a folder that was deleted is stored again. A failed read at the start is
//   never taken for an empty folder: the program starts once the folder is read.
// - The temporary file of a rewrite left whole by a store that was cut off is finished
//   at the next start, as the native game finishes a cut-off conversion.
//
// Included at the start of stavrek.js (--pre-js), in the scope of Emscripten's runtime.

var StavrekFiles = (function () {
  var Folder = '/stavrek';
  // Where the page's earlier builds kept the folder (Emscripten's IDBFS), so that their
  // files are found: one record a file, its path the key.
  var DatabaseName = '/stavrek';
  var DatabaseVersion = 21;
  var StoreName = 'FILE_DATA';
  var FileKey = '/stavrek/';
  // The files the last import replaced, kept for Export until the next import.
  var ReplacedKey = '/replaced-by-import/';
  var LockName = 'stavrek-folder';
  // The native folder lock waits a few seconds for another copy, then goes on without.
  var LockPatience = 5000;
  // A store that has not ended by then counts as failed, and is tried again; the program
  // waits no longer, and not at all while an earlier store's failure stands.
  var StorePatience = 3000;
  // The game's temporary names, what each replaces and whether its bytes make a whole file.
  var Temporary = {
    'STAVREK.TMP': { target: 'STAVREK.HSC', whole: function (n) { return n >= 280; } },
    'STATE.$$$': { target: 'STATE.STV', whole: function (n) { return n === 226; } },
  };
  var RegularFile = 0x8000; // S_IFREG

  var database = null; // the open connection
  var lost = false; // the connection was closed under the page: restore what storage lacks
  var known = {}; // name -> { stamp, bytes, mode, time }: the stored files as this tab saw them
  var work = Promise.resolve(); // the storage's work, one piece after another
  var held = null; // ends the lock while the program holds it
  var failure = null; // why the last store failed, while changes wait
  var retry = null;
  var retryDelay = 1000;
  var started = false;
  var usable = typeof indexedDB !== 'undefined';
  var tabStamp = Math.random().toString(36).slice(2);
  var stamps = 0;

  function noop() {}

  function tell(text, kind) {
    StavrekPage.tell(text, kind);
  }

  function delay(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  function withPatience(promise, ms, what) {
    return Promise.race([
      promise,
      delay(ms).then(function () {
        throw new Error(what);
      }),
    ]);
  }

  // The next piece of work, once every earlier one has ended.
  function enqueue(job) {
    var result = work.then(job);
    work = result.then(noop, noop);
    return result;
  }

  // ---- The tab's copy ------------------------------------------------------------

  function pathOf(name) {
    return Folder + '/' + name;
  }

  function localFiles() {
    var out = {};
    if (!FS.analyzePath(Folder).exists) return out;
    FS.readdir(Folder).forEach(function (name) {
      var path = pathOf(name);
      var stat;
      try {
        stat = FS.stat(path);
      } catch (e) {
        return;
      }
      if (!FS.isFile(stat.mode)) return;
      out[name] = { bytes: FS.readFile(path), mode: stat.mode, time: stat.mtime.getTime() };
    });
    return out;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  // Whether the tab's file (or its absence) is the one it saw stored.
  function unchanged(local, seen) {
    if (!local || !seen) return !local && !seen;
    return local.mode === seen.mode && sameBytes(local.bytes, seen.bytes);
  }

  function writeLocal(name, entry) {
    var path = pathOf(name);
    if (FS.analyzePath(path).exists) FS.chmod(path, 438);
    FS.writeFile(path, entry.bytes);
    FS.chmod(path, entry.mode & 4095);
    FS.utime(path, entry.time, entry.time);
  }

  // Takes the stored files into the tab's copy where the tab has not changed its own.
  function adopt(stored, names) {
    var local = localFiles();
    names.forEach(function (name) {
      var seen = known[name];
      var now = stored[name];
      if (!unchanged(local[name], seen)) return; // this tab's change, still to be stored
      if (seen && now ? seen.stamp === now.stamp : !seen && !now) return;
      if (now) {
        writeLocal(name, now);
        known[name] = now;
      } else {
        FS.unlink(pathOf(name));
        delete known[name];
      }
    });
  }

  function changes() {
    var local = localFiles();
    var out = [];
    Object.keys(Object.assign({}, known, local)).forEach(function (name) {
      if (unchanged(local[name], known[name])) return;
      out.push({ name: name, local: local[name], seen: known[name] });
    });
    return out;
  }

  // ---- Storage -------------------------------------------------------------------

  function newStamp() {
    return tabStamp + '.' + ++stamps;
  }

  function entryOf(record) {
    var bytes = new Uint8Array(record.contents);
    var time = record.timestamp ? new Date(record.timestamp).getTime() : 0;
    return {
      // A file stored by an earlier build has no stamp: its time and size stand in.
      stamp: record.stamp || 'earlier.' + time + '.' + bytes.length,
      bytes: bytes,
      mode: record.mode || RegularFile | 438,
      time: time,
    };
  }

  function recordOf(entry) {
    return {
      contents: entry.bytes,
      mode: entry.mode,
      timestamp: new Date(entry.time),
      stamp: entry.stamp,
    };
  }

  // A file as this tab stores it now.
  function newEntry(bytes, mode, time) {
    return { stamp: newStamp(), bytes: bytes, mode: mode, time: time };
  }

  function describe(error) {
    var name = error && error.name;
    if (name === 'QuotaExceededError') return "the browser's storage for this site is full";
    if (name === 'InvalidStateError') return 'the connection to the storage was closed';
    if (name === 'UnknownError') return "the browser's storage failed";
    return String((error && error.message) || error);
  }

  // Another page deleting or upgrading the database, or the browser clearing the site's
  // data, closes this connection: the next piece of work connects again.
  function dropConnection(connection) {
    if (database !== connection) return;
    database = null;
    lost = true;
    failure = "The connection to the browser's storage was closed: storing Stavrek's files again.";
    tell(failure);
    scheduleRetry(0);
  }

  function connect() {
    if (database) return Promise.resolve(database);
    return new Promise(function (resolve, reject) {
      var request = indexedDB.open(DatabaseName, DatabaseVersion);
      request.onupgradeneeded = function () {
        var created = request.result;
        if (created.objectStoreNames.contains(StoreName)) return;
        // With the index the earlier builds look their files up by.
        var files = created.createObjectStore(StoreName);
        files.createIndex('timestamp', 'timestamp', { unique: false });
      };
      request.onsuccess = function () {
        var connection = request.result;
        connection.onversionchange = function () {
          connection.close();
          dropConnection(connection);
        };
        connection.onclose = function () {
          dropConnection(connection);
        };
        database = connection;
        resolve(connection);
      };
      request.onerror = function () {
        reject(request.error);
      };
    });
  }

  // Runs Body on the file store in one transaction, settled when the transaction is.
  function transact(mode, body) {
    return connect().then(function (connection) {
      return new Promise(function (resolve, reject) {
        var transaction;
        var result;
        try {
          transaction = connection.transaction(StoreName, mode, { durability: 'strict' });
          result = body(transaction.objectStore(StoreName));
        } catch (e) {
          if (transaction) {
            try {
              transaction.abort();
            } catch (ignored) {}
          }
          if (e && e.name === 'InvalidStateError') dropConnection(connection);
          reject(e);
          return;
        }
        transaction.oncomplete = function () {
          resolve(result);
        };
        transaction.onabort = function () {
          reject(transaction.error || new Error('the browser cut the store off'));
        };
      });
    });
  }

  // Reads the stored folder into Into, then calls Then (in the same transaction).
  function readFolder(store, into, then) {
    store.openCursor(IDBKeyRange.bound(FileKey, FileKey + '\uffff')).onsuccess = function (event) {
      var cursor = event.target.result;
      if (!cursor) {
        if (then) then();
        return;
      }
      var name = cursor.key.slice(FileKey.length);
      if (name.indexOf('/') < 0 && cursor.value && cursor.value.contents) {
        into[name] = entryOf(cursor.value);
      }
      cursor.continue();
    };
  }

  // Runs Job (which gives a promise) holding the lock the tabs share; after LockPatience
  // without it, as the native lock does, without.
  function underLock(job) {
    if (held || !navigator.locks) return job();
    return new Promise(function (resolve, reject) {
      var waiting = true;
      function run() {
        waiting = false;
        var running = job();
        running.then(resolve, reject);
        return running.then(noop, noop);
      }
      var timer = setTimeout(run, LockPatience);
      navigator.locks
        .request(LockName, function () {
          if (!waiting) return undefined; // gone on without it: ended at once
          clearTimeout(timer);
          return run();
        })
        .catch(function () {
          if (!waiting) return;
          clearTimeout(timer);
          run();
        });
    });
  }

  // ---- Start ----------------------------------------------------------------------

  // The start's read, under the lock: the stored folder, and any temporary file of a
  // rewrite that was cut off finished as the rewrite would have. A finish that cannot be
  // stored (a full storage) waits for the next start, its file kept.
  function readAtStart() {
    return underLock(function () {
      return withPatience(
        transact('readonly', function (store) {
          var stored = {};
          readFolder(store, stored);
          return stored;
        }),
        StorePatience,
        'the browser did not answer'
      ).then(function (stored) {
        var finished = [];
        Object.keys(Temporary).forEach(function (temp) {
          var left = stored[temp];
          var target = Temporary[temp].target;
          var old = stored[target];
          // A leftover older than the file it was to replace is no rewrite's last step.
          if (left && Temporary[temp].whole(left.bytes.length) && !(old && old.time > left.time)) {
            var entry = newEntry(left.bytes, old ? old.mode : left.mode, left.time);
            finished.push({ temp: temp, target: target, entry: entry });
          }
        });
        if (finished.length === 0) return stored;
        return withPatience(
          transact('readwrite', function (store) {
            finished.forEach(function (f) {
              store.put(recordOf(f.entry), FileKey + f.target);
              store.delete(FileKey + f.temp);
            });
          }),
          StorePatience,
          'the browser did not answer'
        ).then(
          function () {
            finished.forEach(function (f) {
              stored[f.target] = f.entry;
              delete stored[f.temp];
            });
            return stored;
          },
          function () {
            return stored;
          }
        );
      });
    });
  }

  // Reads the folder before the program starts, which Then does once it is read.
  function start(then) {
    FS.mkdir(Folder);
    // The program stands in its data folder; the saved game goes to the current one.
    FS.chdir(Folder);
    if (!usable) {
      started = true;
      tell("This browser gives the page no storage: Stavrek's files last only while it is open.");
      then();
      return;
    }
    var wait = 1000;
    function attempt() {
      readAtStart().then(
        function (stored) {
          Object.keys(stored).forEach(function (name) {
            writeLocal(name, stored[name]);
          });
          known = stored;
          started = true;
          // Files kept at an earlier visit: the browser is asked to keep them for good.
          if (Object.keys(stored).length) askToKeep();
          if (wait > 1000) tell('Stavrek\'s files are read.', 'good');
          then();
        },
        function (error) {
          tell('Stavrek could not read its files from the browser\'s storage (' + describe(error) +
               '). It starts once they are read: trying again in ' + wait / 1000 + ' s.');
          setTimeout(attempt, wait);
          wait = Math.min(wait * 2, 8000);
        }
      );
    }
    attempt();
  }

  // A folder of the page's memory alone, for a replay: it starts empty, as a session that
  // started without files, and nothing of it is stored or read from the storage, so that
  // a recording (a link another sent) never touches the player's own files.
  function startApart(then) {
    FS.mkdir(Folder);
    FS.chdir(Folder);
    then();
  }

  // Asks the browser to keep the files for good, once the player has kept something, not
  // at a first visit (where a browser may ask the player's leave before anything is to be
  // kept), and says when it will not.
  var askedToKeep = false;
  function askToKeep() {
    if (askedToKeep) return;
    askedToKeep = true;
    var storage = navigator.storage;
    var warn = function () {
      StavrekPage.note(
        "This browser has not promised to keep Stavrek's files (the high scores and the saved " +
          'game): it may clear them when it runs short of space or its site data is cleared, ' +
          'as a private window does when it closes. Export keeps a copy.'
      );
    };
    if (!storage || !storage.persist) {
      warn();
      return;
    }
    storage
      .persisted()
      .then(function (kept) {
        return kept || storage.persist();
      })
      .then(function (kept) {
        if (!kept) warn();
      }, warn);
  }

  // ---- Stores ---------------------------------------------------------------------

  // Stores every change of the tab's copy in one transaction.
  function storeNow() {
    var list = changes();
    var restoring = lost;
    if (list.length === 0 && !restoring) return Promise.resolve();
    // The table the program writes at its first start, before its first picture, is not
    // the player's: a file written later is.
    if (StavrekPage.running && list.some(function (change) {
      return change.local;
    })) {
      askToKeep();
    }
    var noted = {};
    var changed = {};
    list.forEach(function (change) {
      changed[change.name] = true;
    });
    return transact('readwrite', function (store) {
      if (restoring) {
        // The folder may have gone with its database: what storage lacks of what this tab
        // saw stored goes back, but for temporary files, which are no one's to finish now.
        Object.keys(known).forEach(function (name) {
          if (Temporary[name] || changed[name]) return;
          var seen = known[name];
          var request = store.get(FileKey + name);
          request.onsuccess = function () {
            if (!request.result) store.put(recordOf(seen), FileKey + name);
          };
        });
      }
      list.forEach(function (change) {
        var key = FileKey + change.name;
        if (change.local) {
          var entry = newEntry(change.local.bytes, change.local.mode, change.local.time);
          store.put(recordOf(entry), key);
          noted[change.name] = entry;
        } else {
          // Removed only when it is still the file this tab saw: another tab's is its own.
          var request = store.get(key);
          request.onsuccess = function () {
            var now = request.result;
            if (now && entryOf(now).stamp === change.seen.stamp) store.delete(key);
          };
          noted[change.name] = null;
        }
      });
    }).then(function () {
      Object.keys(noted).forEach(function (name) {
        if (noted[name]) {
          known[name] = noted[name];
        } else {
          delete known[name];
        }
      });
      if (restoring && database) lost = false;
    });
  }

  function notKept() {
    return changes()
      .map(function (change) {
        return change.name;
      })
      .join(', ');
  }

  function scheduleRetry(ms) {
    if (retry !== null) return;
    retry = setTimeout(function () {
      retry = null;
      store().catch(noop);
    }, ms === undefined ? retryDelay : ms);
  }

  // Stores every change so far, after any store under way; rejects when it could not, once
  // the page has said so. A store takes every change there is when it starts, so one that
  // waits to start serves every call until then.
  var waitingStore = null;
  function store() {
    if (!started) return Promise.resolve();
    if (waitingStore) return waitingStore;
    waitingStore = enqueue(function () {
      waitingStore = null;
      if (!usable) throw new Error('this browser gives the page no storage');
      return underLock(function () {
        // While a failure stands, an answer is no longer waited for as long.
        var patience = failure !== null ? 1000 : StorePatience;
        return withPatience(storeNow(), patience, 'the browser took too long to store them');
      });
    }).then(
      function () {
        retryDelay = 1000;
        if (failure !== null) {
          failure = null;
          tell('Stavrek\'s files are kept again.', 'good');
        }
      },
      function (error) {
        var what = notKept();
        failure = (what ? 'Not kept in the browser: ' + what + ' (' : 'Storing failed (') +
          describe(error) + ').';
        tell(failure + ' Stavrek goes on and tries again; Export saves a copy.');
        if (usable) {
          scheduleRetry();
          retryDelay = Math.min(retryDelay * 2, 8000);
        }
        throw new Error(failure);
      }
    );
    return waitingStore;
  }

  // ---- The program's calls --------------------------------------------------------

  // FilesChanged: returns once every change is stored or the page has said why not, and
  // after StorePatience at most, so that the program never freezes.
  function keep() {
    var storing = store().then(noop, noop);
    return failure !== null ? Promise.resolve() : Promise.race([storing, delay(StorePatience)]);
  }

  // How long the program waits for a read of the stored files.
  function readPatience() {
    return failure !== null ? 500 : StorePatience;
  }

  // A read that found no answer: the program goes on with the tab's copy, and later waits
  // are short until a store succeeds.
  function unanswered() {
    if (failure !== null) return;
    failure = "The browser's storage does not answer: Stavrek goes on with the page's copy.";
    tell(failure);
  }

  // LockFolder: the lock the tabs share, then the folder as stored.
  function lock() {
    if (!usable || !started) return Promise.resolve();
    return enqueue(function () {
      return new Promise(function (granted) {
        if (!navigator.locks) {
          granted();
          return;
        }
        var waiting = true;
        var timer = setTimeout(function () {
          waiting = false;
          granted();
        }, LockPatience);
        navigator.locks
          .request(LockName, function () {
            if (!waiting) return undefined;
            waiting = false;
            clearTimeout(timer);
            return new Promise(function (release) {
              held = release;
              granted();
            });
          })
          .catch(function () {
            if (!waiting) return;
            waiting = false;
            clearTimeout(timer);
            granted();
          });
      }).then(function () {
        return withPatience(refreshAll(), readPatience(), 'no answer').catch(unanswered);
      });
    });
  }

  function unlock() {
    var release = held;
    held = null;
    if (release) release();
  }

  function refreshAll() {
    return transact('readonly', function (store) {
      var stored = {};
      readFolder(store, stored);
      return stored;
    }).then(function (stored) {
      adopt(stored, Object.keys(Object.assign({}, known, stored)));
    });
  }

  // A file opened for reading: the stored one, if another tab changed it.
  function use(path) {
    var name = path.indexOf(Folder + '/') === 0 ? path.slice(Folder.length + 1) : path;
    if (!usable || !started || name.indexOf('/') >= 0) return Promise.resolve();
    return enqueue(function () {
      return withPatience(
        transact('readonly', function (store) {
          var stored = {};
          var request = store.get(FileKey + name);
          request.onsuccess = function () {
            if (request.result && request.result.contents) stored[name] = entryOf(request.result);
          };
          return stored;
        }),
        readPatience(),
        'no answer'
      ).then(function (stored) {
        adopt(stored, [name]);
      }, unanswered);
    }).catch(noop);
  }

  // ---- The page's calls -----------------------------------------------------------

  // The stored files, and those the last import replaced; the tab's copy where storage
  // cannot be read.
  function stored() {
    return enqueue(function () {
      return withPatience(
        transact('readonly', function (store) {
          var out = { folder: {}, replaced: {} };
          readFolder(store, out.folder);
          var replaced = store.openCursor(IDBKeyRange.bound(ReplacedKey, ReplacedKey + '\uffff'));
          replaced.onsuccess = function (event) {
            var cursor = event.target.result;
            if (!cursor) return;
            out.replaced[cursor.key.slice(ReplacedKey.length)] = entryOf(cursor.value).bytes;
            cursor.continue();
          };
          return out;
        }),
        StorePatience,
        'the browser did not answer'
      ).then(function (out) {
        Object.keys(out.folder).forEach(function (name) {
          out.folder[name] = out.folder[name].bytes;
        });
        return out;
      });
    });
  }

  // Replaces stored files with Files (name -> bytes) under the lock, after every change of
  // the tab's own is stored; the files replaced are kept aside until the next import.
  function replace(files) {
    askToKeep();
    return store().then(function () {
      return enqueue(function () {
        return underLock(function () {
          return withPatience(
            transact('readwrite', function (store) {
              store.delete(IDBKeyRange.bound(ReplacedKey, ReplacedKey + '\uffff'));
              Object.keys(files).forEach(function (name) {
                var request = store.get(FileKey + name);
                request.onsuccess = function () {
                  if (request.result) store.put(request.result, ReplacedKey + name);
                  var entry = newEntry(files[name], RegularFile | 438, Date.now());
                  store.put(recordOf(entry), FileKey + name);
                };
              });
            }),
            StorePatience,
            'the browser took too long to store them'
          );
        });
      });
    });
  }

  return {
    folder: Folder,
    start: start,
    startApart: startApart,
    keep: keep,
    lock: lock,
    unlock: unlock,
    use: use,
    store: store,
    stored: stored,
    replace: replace,
    pending: function () {
      return started && changes().length > 0;
    },
    local: localFiles,
  };
})();
