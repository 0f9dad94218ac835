// Main page: a small team workspace. Its buttons hand reminders and requests to the client;
// the developer panel logs every signal the client sends.
(function () {
  "use strict";
  var counter = 0;
  // The client says whether it shows notices; switched off, the page keeps them.
  var noticesOn = true;
  Bridge.on("enableWebNotice", function (on) { noticesOn = on !== false; });

  function sendNotice(text) {
    if (!noticesOn) {
      Bridge.report("notice:withheld", [JSON.parse(text).format]);
      return;
    }
    Bridge.call("sendMsgFromHtml(QString)", text);
  }

  function notice(format, busicType, title, content, startTime, endTime) {
    var id = format.replace("#", "-") + "-" + Date.now() + "-" + (++counter);
    return JSON.stringify({
      title: title, content: content, format: format,
      extras: { busicType: busicType, busicId: "busic-" + id, notifyId: "notify-" + id,
                startTime: startTime, endTime: endTime }
    });
  }

  function toggleFullscreen() {
    if (document.fullscreenElement)
      document.exitFullscreen();
    else
      document.querySelector("main").requestFullscreen();
  }

  var actions = {
    "send-task": function () {
      sendNotice(notice("task#remind", 2, "整理第三季度项目周报",
        "任务将于今天 17:00 截止", "", "今天 17:00"));
    },
    "send-schedule": function () {
      sendNotice(notice("schedule#remind", 6, "「产品评审」需求讨论",
        "会议室 A302", "10分钟", "14:00 – 15:30"));
    },
    "send-invite": function () {
      sendNotice(notice("schedule#invite", 6, "王芳邀请你参加",
        "与设计组对接界面方案", "16:00", "16:00 – 16:30"));
    },
    "send-unread": function () { Bridge.call("setNoReadMsgCount", 3); },
    "open-external": function () { Bridge.call("openBrowser", "https://example.org/"); },
    // A pop-up that never navigates: the page fills it itself, where it can.
    "open-empty": function () {
      var popup = window.open("");
      if (popup && popup.document)
        popup.document.title = "空白窗口";
    },
    "fullscreen-toggle": toggleFullscreen,
    "print-page": function () { window.print(); }
  };

  document.addEventListener("fullscreenchange", function () {
    Bridge.report("fullscreen:change", [document.fullscreenElement !== null]);
  });

  document.addEventListener("DOMContentLoaded", function () {
    Object.keys(actions).forEach(function (id) {
      document.getElementById(id).addEventListener("click", actions[id]);
    });
    // The board itself goes full screen on a double click, as a real gesture must start it.
    document.querySelector("main").addEventListener("dblclick", toggleFullscreen);
    // The help centre lives on another origin: the same service under the loopback's other name.
    var help = document.getElementById("link-help");
    help.href = location.protocol + "//" + (location.hostname === "localhost" ? "127.0.0.1" : "localhost") +
      ":" + location.port + "/help";
    var state = document.getElementById("bridge-state");
    var log = document.getElementById("bridge-log");
    Bridge.on("bridge:connected", function (port) { state.textContent = "客户端已连接（端口 " + port + "）"; });
    Bridge.on("*", function (name, args) {
      var item = document.createElement("li");
      item.textContent = name + " " + JSON.stringify(args);
      log.appendChild(item);
    });
  });
})();
