// Page side of the client bridge: finds the client's web-channel server on the loopback
// address, subscribes to everything the client sends to pages, reports it to the demo
// service, and runs the commands that the service queues for this page.
var Bridge = (function () {
  "use strict";
  var PORTS = [34667, 34767, 34867];
  var ATTEMPT_MS = 2000;
  var RETRY_MS = 1000;
  var POLL_MS = 150;

  var page = location.pathname;
  var clientId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var seq = 0;
  var outbox = Promise.resolve();
  var listeners = {};
  var state = "starting";
  var bridge = { webobj: null, page: page, clientId: clientId };

  // Events go out one at a time, so the service logs them in the order they happened. Each
  // reply is read to its end: an unread reply keeps its loader alive in the engine until the
  // page's garbage collector happens to run, and a page reporting all day grows by that.
  function report(name, args) {
    var body = JSON.stringify({ page: page, clientId: clientId, name: name, args: args || [], seq: ++seq });
    outbox = outbox.then(function () {
      return fetch("/api/events", { method: "POST", headers: { "Content-Type": "application/json" },
                                     body: body, keepalive: true })
        .then(function (reply) { return reply.text(); });
    }).catch(function () {});
    return outbox;
  }

  // Listeners of page scripts: by signal name, or "*" for every signal (name, args).
  function fire(name, args) {
    (listeners[name] || []).forEach(function (fn) { fn.apply(null, args); });
    (listeners["*"] || []).forEach(function (fn) { fn(name, args); });
  }

  function isPageSignal(name, member) {
    return member && typeof member.connect === "function" &&
           (/InHtml$/.test(name) || name === "enableWebNotice");
  }

  function subscribe(webobj) {
    var names = [];
    Object.keys(webobj).forEach(function (name) {
      if (!isPageSignal(name, webobj[name]))
        return;
      names.push(name);
      webobj[name].connect(function () {
        var args = Array.prototype.slice.call(arguments);
        report(name, args);
        fire(name, args);
      });
    });
    return names;
  }

  function connect(index) {
    if (index >= PORTS.length) {
      if (state !== "failed")
        report("bridge:failed", PORTS);
      state = "failed";
      setTimeout(function () { connect(0); }, RETRY_MS);
      return;
    }
    var port = PORTS[index];
    var opened = false;
    var socket = new WebSocket("ws://127.0.0.1:" + port);
    var timer = setTimeout(function () { socket.close(); }, ATTEMPT_MS);
    socket.onopen = function () {
      opened = true;
      clearTimeout(timer);
      new QWebChannel(socket, function (channel) {
        bridge.webobj = channel.objects.webobj;
        window.webobj = bridge.webobj;
        var names = subscribe(bridge.webobj);
        state = "connected";
        report("bridge:connected", [port, names]);
        fire("bridge:connected", [port]);
      });
    };
    socket.onclose = function () {
      clearTimeout(timer);
      if (!opened) {
        connect(index + 1);
        return;
      }
      bridge.webobj = null;
      window.webobj = null;
      state = "closed";
      report("bridge:closed", [port]);
      setTimeout(function () { connect(0); }, RETRY_MS);
    };
  }

  // --- commands queued by the demo service's control API

  function done(command, ok, result) {
    return report("command:done", [command.id, ok, result === undefined ? null : result]);
  }

  function element(command) {
    var el = document.querySelector(command.selector || "");
    if (!el)
      throw new Error("no element matches " + command.selector);
    return el;
  }

  function run(command) {
    try {
      switch (command.action || "call") {
      case "call":
        var method = bridge.webobj && bridge.webobj[command.method];
        if (typeof method !== "function")
          return done(command, false, bridge.webobj ? "no such method" : "not connected");
        method.apply(bridge.webobj, (command.args || []).concat([function (result) { done(command, true, result); }]));
        return;
      case "navigate":
        return done(command, true).then(function () { location.href = command.url; });
      case "reload":
        return done(command, true).then(function () { location.reload(); });
      case "click":
        element(command).click();
        return done(command, true);
      case "fill":
        element(command).value = command.value;
        return done(command, true);
      case "check":
        element(command).checked = command.checked !== false;
        return done(command, true);
      case "visible":
        return done(command, true, element(command).getClientRects().length > 0);
      case "rect":
        var box = element(command).getBoundingClientRect();
        return done(command, true, { x: box.left, y: box.top, width: box.width, height: box.height,
                                     innerWidth: window.innerWidth, innerHeight: window.innerHeight });
      case "open":
        window.open(command.url, "_blank");
        return done(command, true);
      case "state":
        return done(command, true, { fullscreen: document.fullscreenElement !== null,
                                     innerWidth: window.innerWidth, innerHeight: window.innerHeight,
                                     title: document.title, historyLength: history.length,
                                     colorScheme: matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light" });
      default:
        return done(command, false, "unknown action");
      }
    } catch (e) {
      return done(command, false, String(e.message || e));
    }
  }

  function poll() {
    fetch("/api/commands?page=" + encodeURIComponent(page) + "&clientId=" + clientId)
      .then(function (reply) { return reply.json(); })
      .then(function (commands) { commands.forEach(run); })
      .catch(function () {})
      .then(function () { setTimeout(poll, POLL_MS); });
  }

  // "?bridgeDelay=MS": the page connects that long after its load has ended, as a slow page
  // of the service may; its load is not held for the bridge then.
  var bridgeDelayMs = Number(new URLSearchParams(location.search).get("bridgeDelay")) || 0;

  // Keeps the page's load open until the bridge is listening (the service answers then).
  document.addEventListener("DOMContentLoaded", function () {
    if (bridgeDelayMs > 0)
      return;
    var hold = document.createElement("img");
    hold.hidden = true;
    hold.alt = "";
    hold.src = "/api/bridge-wait?clientId=" + clientId;
    document.body.appendChild(hold);
  });

  if (bridgeDelayMs > 0)
    window.addEventListener("load", function () { setTimeout(function () { connect(0); }, bridgeDelayMs); });
  else
    connect(0);
  poll();

  bridge.report = report;
  bridge.on = function (name, fn) { (listeners[name] = listeners[name] || []).push(fn); };
  bridge.call = function (method) {
    var fn = bridge.webobj && bridge.webobj[method];
    if (typeof fn !== "function")
      return false;
    fn.apply(bridge.webobj, Array.prototype.slice.call(arguments, 1));
    return true;
  };
  return bridge;
})();
