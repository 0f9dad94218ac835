// Login page: the client may remember logins; it hands them back as a JSON array text.
(function () {
  "use strict";

  function byId(id) { return document.getElementById(id); }

  function fill(login) {
    byId("telephone").value = login.telephone;
    byId("password").value = login.password;
  }

  function showSaved(logins) {
    var list = byId("saved");
    list.textContent = "";
    logins.forEach(function (login) {
      var item = document.createElement("li");
      var name = document.createElement("a");
      name.href = "#";
      name.textContent = login.telephone;
      name.addEventListener("click", function (event) { event.preventDefault(); fill(login); });
      var remove = document.createElement("button");
      remove.type = "button";
      remove.className = "plain delete";
      remove.dataset.telephone = login.telephone;
      remove.textContent = "删除";
      remove.addEventListener("click", function () {
        Bridge.call("deleteLoginInfoFromHtml", login.telephone);
        item.remove();
      });
      item.append(name, " ", remove);
      list.appendChild(item);
    });
  }

  Bridge.on("enableSaveLoginInfoInHtml", function (on) { byId("remember-row").hidden = !on; });
  Bridge.on("recvLoginInfoInHtml", function (text) {
    var logins;
    try {
      logins = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!Array.isArray(logins))
      return;
    showSaved(logins);
    if (logins.length > 0)
      fill(logins[0]);
  });

  document.addEventListener("DOMContentLoaded", function () {
    byId("login-form").addEventListener("submit", function (event) {
      event.preventDefault();
      var tel = byId("telephone").value;
      var pwd = byId("password").value;
      if (byId("remember").checked)
        Bridge.call("saveLoginInfoFromHtml", tel, pwd);
      byId("login-result").textContent = "登录成功：" + tel;
    });
    byId("clear-all").addEventListener("click", function () {
      Bridge.call("clearLoginInfoFromHtml");
      showSaved([]);
    });
  });
})();
