// Calls and desktop notifications of the main page: "加入通话" asks for the microphone and
// camera, "共享屏幕" asks to share the screen, "开启桌面通知" asks to show notifications and shows one. Each outcome is shown on
// the page and reported to the service.
(function () {
  "use strict";

  function say(id, text) { document.getElementById(id).textContent = text; }

  function joinCall() {
    say("call-state", "正在请求麦克风和摄像头…");
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      say("call-state", "无法加入通话：浏览器不支持");
      Bridge.report("call:failed", ["NotSupportedError"]);
      return;
    }
    navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(function (stream) {
      var kinds = stream.getTracks().map(function (track) { return track.kind; }).sort();
      stream.getTracks().forEach(function (track) { track.stop(); });
      say("call-state", "已加入通话（麦克风和摄像头已开启）");
      Bridge.report("call:joined", kinds);
    }, function (error) {
      say("call-state", "无法加入通话：" + error.name);
      Bridge.report("call:failed", [error.name]);
    });
  }

  var sharing = null;

  function shareScreen() {
    say("call-state", "正在请求共享屏幕…");
    if (!navigator.mediaDevices || !navigator.mediaDevices.getDisplayMedia) {
      say("call-state", "无法共享屏幕：浏览器不支持");
      Bridge.report("screen:failed", ["NotSupportedError"]);
      return;
    }
    navigator.mediaDevices.getDisplayMedia({ video: true }).then(function (stream) {
      var tracks = stream.getTracks();
      var kinds = tracks.map(function (track) { return track.kind; }).sort();
      var settings = tracks[0].getSettings();
      var size = settings.width + "x" + settings.height;
      // The share runs until the user stops it, as in a meeting; a new share replaces it.
      if (sharing)
        sharing.getTracks().forEach(function (track) { track.stop(); });
      sharing = stream;
      tracks[0].addEventListener("ended", function () {
        if (sharing === stream)
          sharing = null;
        say("call-state", "屏幕共享已停止");
        Bridge.report("screen:ended", [kinds.join(",")]);
      });
      say("call-state", "正在共享屏幕（" + size + "）");
      Bridge.report("screen:shared", [kinds.join(","), size]);
    }, function (error) {
      say("call-state", "无法共享屏幕：" + error.name);
      Bridge.report("screen:failed", [error.name]);
    });
  }

  function showNotification() {
    if (!("Notification" in window)) {
      say("notify-state", "不支持桌面通知");
      Bridge.report("notification:permission", ["unsupported"]);
      return;
    }
    Notification.requestPermission().then(function (permission) {
      say("notify-state", permission === "granted" ? "桌面通知已开启" : "桌面通知未获允许");
      Bridge.report("notification:permission", [permission]);
      if (permission !== "granted")
        return;
      var notification = new Notification("新消息", { body: "王芳：评审改到 15:00", tag: "review" });
      notification.onshow = function () { Bridge.report("notification:shown", [notification.title]); };
      notification.onclick = function () {
        say("notify-state", "已打开通知");
        Bridge.report("notification:click", [notification.title]);
      };
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("join-call").addEventListener("click", joinCall);
    document.getElementById("share-screen").addEventListener("click", shareScreen);
    document.getElementById("web-notify").addEventListener("click", showNotification);
  });
})();
