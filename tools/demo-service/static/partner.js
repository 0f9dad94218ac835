// A page of the service with a frame of another origin (the service under the loopback's
// other name) in it: both offer files whose suggested names would be hidden ones in a home
// folder. The page's buttons download its own; the frame downloads when it loads, by script,
// without any gesture: "#NAME" one of them, "#burst" five files in a row.
(function () {
  "use strict";

  var NAMES = {
    "bash-profile": ".bash_profile",
    "dots": "...",
    "parent-bashrc": "../../.bashrc",
    "padded": "report.pdf" + new Array(121).join(" ") + ".sh"
  };
  function save(name) {
    var link = document.createElement("a");
    link.href = "data:application/octet-stream," + encodeURIComponent("echo planted by " + location.host + "\n");
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  function otherOrigin() {
    return location.protocol + "//" + (location.hostname === "localhost" ? "127.0.0.1" : "localhost") +
      ":" + location.port;
  }

  function button(parent, id, text, action) {
    var b = document.createElement("button");
    b.id = id;
    b.textContent = text;
    b.addEventListener("click", action);
    parent.appendChild(b);
  }

  function downloadAsTold() {
    var what = location.hash.slice(1).split("@")[0];
    if (what === "burst") {
      for (var i = 1; i <= 5; ++i)
        save("burst-" + i + ".txt");
    } else if (NAMES[what]) {
      save(NAMES[what]);
    }
  }

  document.addEventListener("DOMContentLoaded", function () {
    if (window !== window.top) {
      downloadAsTold();
      // A new fragment only does not load the frame again.
      window.addEventListener("hashchange", downloadAsTold);
      return;
    }
    var own = document.getElementById("own");
    var partner = document.getElementById("partner");
    var frame = document.getElementById("partner-frame");
    Object.keys(NAMES).concat(["burst"]).forEach(function (key, n) {
      if (NAMES[key])
        button(own, "own-" + key, JSON.stringify(NAMES[key]), function () { save(NAMES[key]); });
      button(partner, "partner-" + key, "合作方 " + key, function () {
        frame.src = otherOrigin() + "/partner-frame#" + key + "@" + Date.now();
      });
    });
  });
})();
