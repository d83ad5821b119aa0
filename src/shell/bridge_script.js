(function () {
  "use strict";
  if (window.__TL_IPC__) return;
  var callbacks = new Map();
  var next = 1;
  var ipc = Object.freeze({
    register: function (callback) {
      var id = next++;
      callbacks.set(id, callback);
      return id;
    },
    unregister: function (id) {
      callbacks.delete(id);
    },
    deliver: function (id, message) {
      var callback = callbacks.get(id);
      if (callback) callback(message);
    },
  });
  Object.defineProperty(window, "__TL_IPC__", { value: ipc, writable: false, configurable: false, enumerable: false });
})();
