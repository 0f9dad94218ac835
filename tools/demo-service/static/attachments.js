// Exports built in the page, as a web application does: a blob: URL and a data: URL.
(function () {
  "use strict";

  var TASKS_CSV = "任务,截止\n整理第三季度项目周报,17:00\n审核新版客户合同,周四\n";
  var SCHEDULE_TEXT = "09:30 团队晨会\n14:00 产品评审\n";

  function save(href, name) {
    var link = document.createElement("a");
    link.href = href;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("export-blob").addEventListener("click", function () {
      var url = URL.createObjectURL(new Blob([TASKS_CSV], { type: "text/csv;charset=utf-8" }));
      save(url, "任务导出.csv");
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    });
    document.getElementById("export-data").addEventListener("click", function () {
      save("data:text/plain;charset=utf-8," + encodeURIComponent(SCHEDULE_TEXT), "日程导出.txt");
    });
  });
})();
