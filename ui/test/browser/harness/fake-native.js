// A fake of the native side at the page's lowest transport, for the browser tests. It
// provides the callback registry the window shell injects (`window.__TL_IPC__`) and answers
// the command fetches to ipc://localhost/<name> from the test's scenario
// (window.__TL_SCENARIO__, served just before this script). Every call is recorded in order;
// shell commands pass the per-window permission table first, as natively.
(function () {
  "use strict";
  var scenario = window.__TL_SCENARIO__ || { answers: {} };
  var nativeFetch = window.fetch.bind(window);

  // Window label of this page: each window loads its own page.
  var page = location.pathname.replace(/\/+$/, "").split("/").pop() || "";
  var label = /^overlay(\.html)?$/.test(page) ? "overlay" : /^selection(\.html)?$/.test(page) ? "selection" : "main";

  function set(list) {
    var out = {};
    list.forEach(function (name) {
      out[name] = true;
    });
    return out;
  }
  var eventCommands = ["event|listen", "event|unlisten", "event|emit", "event|emit_to", "event|ready"];
  var mainOnly = [
    "app|version", "app|name", "app|identifier", "app|bundle_type",
    "app|register_listener", "app|remove_listener", "app|supports_multiple_windows",
    "store|load", "store|get_store", "store|set", "store|get", "store|has", "store|delete",
    "store|clear", "store|reset", "store|keys", "store|values", "store|entries", "store|length",
    "store|reload", "store|save",
    "updater|check", "updater|download", "updater|install", "updater|download_and_install",
    "process|exit", "process|restart",
    "window-state|filename", "window-state|restore_state", "window-state|save_window_state",
    "window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
    "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized",
    "window|is_maximized", "window|is_focused", "window|is_decorated", "window|is_resizable",
    "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_visible",
    "window|is_enabled", "window|title", "window|current_monitor", "window|primary_monitor",
    "window|monitor_from_point", "window|available_monitors", "window|cursor_position", "window|theme",
    "window|is_always_on_top", "window|activity_name", "window|scene_identifier", "window|internal_toggle_maximize",
  ];
  var grants = {
    main: set(eventCommands.concat(mainOnly)),
    overlay: set(eventCommands.concat([
      "window|show", "window|hide", "window|set_focusable", "window|set_ignore_cursor_events",
      "store|get", "store|load",
    ])),
    selection: set(eventCommands),
  };

  var callbacks = new Map();
  var nextCallback = 1;
  var ipc = Object.freeze({
    register: function (callback) {
      var id = nextCallback++;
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
  Object.defineProperty(window, "__TL_IPC__", { value: ipc });

  var calls = [];
  var listeners = [];
  var nextListener = 1;
  var pending = [];
  var served = {};

  function jsonResponse(value, status) {
    return new Response(JSON.stringify(value === undefined ? null : value), {
      status: status,
      headers: { "Content-Type": "application/json" },
    });
  }

  function bytesResponse(base64) {
    var binary = atob(base64);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new Response(bytes.buffer, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
  }

  function respond(answer) {
    if (answer.networkError) return Promise.reject(new TypeError(answer.networkError));
    if (answer.bytesBase64 !== undefined) return Promise.resolve(bytesResponse(answer.bytesBase64));
    if ("reject" in answer) return Promise.resolve(jsonResponse(answer.reject, answer.status || 400));
    return Promise.resolve(jsonResponse(answer.value, 200));
  }

  function handlerId(handler) {
    if (typeof handler === "number") return handler;
    var match = /^__CHANNEL__:(\d+)$/.exec(String(handler));
    return match ? Number(match[1]) : NaN;
  }

  function builtIn(name, args) {
    if (name === "plugin:event|listen") {
      var id = nextListener++;
      listeners.push({ id: id, event: args.event, target: args.target || { kind: "Any" }, handler: handlerId(args.handler) });
      return { value: id };
    }
    if (name === "plugin:event|unlisten") {
      listeners = listeners.filter(function (l) {
        return !(l.id === args.eventId && l.event === args.event);
      });
      return { value: null };
    }
    if (name === "plugin:event|emit" || name === "plugin:event|emit_to" || name === "plugin:event|ready") return { value: null };
    return null;
  }

  function byArgument(answer, call) {
    if (!answer || answer.byArg === undefined) return answer;
    var key = String(call.args[answer.byArg]);
    return Object.prototype.hasOwnProperty.call(answer.cases, key) ? answer.cases[key] : answer.otherwise;
  }

  function nextAnswer(name, call) {
    var configured = scenario.answers[name];
    if (configured === undefined) return builtIn(name, call.args) || { reject: "Command " + name + " not found", status: 404 };
    if (Array.isArray(configured)) {
      var index = served[name] || 0;
      served[name] = index + 1;
      return byArgument(configured[Math.min(index, configured.length - 1)], call);
    }
    return byArgument(configured, call);
  }

  window.fetch = function (input, init) {
    var url = typeof input === "string" ? input : input && input.url;
    if (typeof url !== "string" || url.indexOf("ipc://localhost/") !== 0) return nativeFetch(input, init);
    var name = decodeURIComponent(url.slice("ipc://localhost/".length));
    var args;
    try {
      args = JSON.parse((init && init.body) || "{}");
    } catch (e) {
      args = { unparsable: String(init && init.body) };
    }
    var call = { name: name, args: args, method: (init && init.method) || "GET" };
    calls.push(call);
    if (name.indexOf("plugin:") === 0) {
      var command = name.slice("plugin:".length);
      if (!grants[label][command]) return respond({ reject: "Command " + name + " not allowed by ACL", status: 403 });
    }
    var answer = nextAnswer(name, call);
    if (answer.defer) {
      return new Promise(function (resolve, reject) {
        pending.push({ index: calls.length - 1, name: name, resolve: resolve, reject: reject });
      });
    }
    return respond(answer);
  };

  function emit(event, payload, to) {
    var delivered = 0;
    listeners.slice().forEach(function (l) {
      if (l.event !== event) return;
      if (to && to !== label) return;
      if (to && l.target.kind === "WebviewWindow" && l.target.label !== to) return;
      ipc.deliver(l.handler, { event: event, id: l.id, payload: payload });
      delivered++;
    });
    return delivered;
  }

  Object.defineProperty(window, "__TL_FAKE__", {
    value: Object.freeze({
      label: label,
      calls: function () {
        return calls;
      },
      listeners: function () {
        return listeners.slice();
      },
      /** Sends an event: to this page's window when `to` is its label, to every window without `to`. */
      emit: emit,
      /** Sends one channel message. */
      send: function (channel, message) {
        ipc.deliver(handlerId(channel), message);
      },
      /** Settles the deferred call of `name` that came first and is still open. */
      settle: function (name, answer) {
        var index = pending.findIndex(function (p) {
          return p.name === name;
        });
        if (index < 0) return false;
        var entry = pending.splice(index, 1)[0];
        respond(answer).then(entry.resolve, entry.reject);
        return true;
      },
      pendingCalls: function () {
        return pending.map(function (p) {
          return p.name;
        });
      },
    }),
  });
})();
