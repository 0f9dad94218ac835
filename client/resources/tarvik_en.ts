<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutBox</name>
    <message>
        <source>&lt;p&gt;&lt;b&gt;塔维克&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;构建：Qt %2（运行于 Qt %3）&lt;/p&gt;&lt;p&gt;所用组件及其许可：&lt;/p&gt;&lt;ul&gt;%4&lt;/ul&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Tarvik&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Built with Qt %2 (running on Qt %3)&lt;/p&gt;&lt;p&gt;Components and their licences:&lt;/p&gt;&lt;ul&gt;%4&lt;/ul&gt;</translation>
    </message>
    <message>
        <source>关于塔维克</source>
        <translation>About Tarvik</translation>
    </message>
</context>
<context>
    <name>CaptureSigns</name>
    <message>
        <source>正在共享屏幕</source>
        <translation>Sharing your screen</translation>
    </message>
    <message>
        <source>正在使用麦克风和摄像头</source>
        <translation>Using your microphone and camera</translation>
    </message>
    <message>
        <source>正在使用麦克风</source>
        <translation>Using your microphone</translation>
    </message>
    <message>
        <source>正在使用摄像头</source>
        <translation>Using your camera</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>停止共享</source>
        <translation>Stop sharing</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
</context>
<context>
    <name>DesktopOpen</name>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>系统未能在浏览器中打开此链接，请确认已安装浏览器。</source>
        <translation>The system could not open this link in a browser. Please make sure a browser is installed.</translation>
    </message>
</context>
<context>
    <name>DownloadAcceptance</name>
    <message>
        <source>页面中的一个无来源框架</source>
        <translation>A frame of this page without an origin</translation>
    </message>
    <message>
        <source>%1 想要下载文件 %2</source>
        <translation>%1 wants to download the file %2</translation>
    </message>
    <message>
        <source>%1 想要下载多个文件</source>
        <translation>%1 wants to download several files</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>无法创建下载文件夹 %1</source>
        <translation>Can’t create the download folder %1</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>无法连接到服务器</source>
        <translation>the server could not be reached</translation>
    </message>
    <message>
        <source>服务器未能提供该文件</source>
        <translation>the server did not provide the file</translation>
    </message>
    <message>
        <source>磁盘空间已满</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>无法写入文件</source>
        <translation>the file could not be written</translation>
    </message>
    <message>
        <source>无法保存为 %1</source>
        <translation>Can’t save as %1</translation>
    </message>
    <message>
        <source>网络连接中断</source>
        <translation>Network connection lost</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>失败 - %1</source>
        <translation>Failed - %1</translation>
    </message>
</context>
<context>
    <name>DownloadName</name>
    <message>
        <source>下载</source>
        <translation>download</translation>
    </message>
</context>
<context>
    <name>DownloadsWindow</name>
    <message>
        <source>下载</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消所选的下载 (Delete)</source>
        <translation>Cancel the selected downloads (Delete)</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Show in Folder</translation>
    </message>
    <message>
        <source>保存到：%1</source>
        <translation>Saved to: %1</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1/秒</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>正在下载</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>再次下载同一地址，保存为同一名称</source>
        <translation>Download the same address again, under the same name</translation>
    </message>
    <message>
        <source>清除列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>从列表中删除所有已结束的下载（文件保留）</source>
        <translation>Remove every finished download from the list (the files stay)</translation>
    </message>
    <message>
        <source>已删除</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>Cannot open</translation>
    </message>
    <message>
        <source>没有程序能打开 %1。请检查桌面的默认打开方式（xdg-open）。</source>
        <translation>No program could open %1. Check the desktop&apos;s default applications (xdg-open).</translation>
    </message>
    <message>
        <source>复制下载链接</source>
        <translation>Copy download link</translation>
    </message>
    <message>
        <source>从列表中删除</source>
        <translation>Remove from list</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>在页面中查找</source>
        <translation>Find in page</translation>
    </message>
    <message>
        <source>上一个 (Shift+Enter)</source>
        <translation>Previous (Shift+Enter)</translation>
    </message>
    <message>
        <source>下一个 (Enter)</source>
        <translation>Next (Enter)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>关闭查找 (Esc)</source>
        <translation>Close find bar (Esc)</translation>
    </message>
    <message>
        <source>无匹配</source>
        <translation>No matches</translation>
    </message>
</context>
<context>
    <name>GlobalHotkeys</name>
    <message>
        <source>打开软件</source>
        <translation>Open Tarvik</translation>
    </message>
    <message>
        <source>快捷搜索</source>
        <translation>Quick search</translation>
    </message>
    <message>
        <source>“%1”的热键 %2 已被其他程序占用，未能注册。</source>
        <translation>The hotkey %2 for “%1” is already used by another program and could not be registered.</translation>
    </message>
    <message>
        <source>“%1”的热键 %2 不能用作全局热键，未能注册。</source>
        <translation>%2 cannot be used as a global hotkey, so the hotkey for “%1” could not be registered.</translation>
    </message>
    <message>
        <source>请重新设置热键组合。</source>
        <translation>Please choose another key combination.</translation>
    </message>
    <message>
        <source>在此桌面上需要在系统设置中设置快捷键…</source>
        <translation>On this desktop, shortcuts are set in the system settings…</translation>
    </message>
    <message>
        <source>打开软件：%1 --show</source>
        <translation>Open the client: %1 --show</translation>
    </message>
    <message>
        <source>快捷搜索：%1 --quick-search</source>
        <translation>Quick search: %1 --quick-search</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>隐藏菜单栏</source>
        <translation>Hide Menu Bar</translation>
    </message>
    <message>
        <source>检查版本</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>调试工具</source>
        <translation>Developer Tools</translation>
    </message>
    <message>
        <source>关闭调试</source>
        <translation>Close Developer Tools</translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation>Navigation</translation>
    </message>
    <message>
        <source>后退</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>重新加载页面</source>
        <translation>Reload page</translation>
    </message>
    <message>
        <source>停止加载当前页面</source>
        <translation>Stop loading this page</translation>
    </message>
    <message>
        <source>重新加载当前页面</source>
        <translation>Reload this page</translation>
    </message>
    <message>
        <source>下载 (Ctrl+J)</source>
        <translation>Downloads (Ctrl+J)</translation>
    </message>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>重新加载</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>切换全屏</source>
        <translation>Toggle Full Screen</translation>
    </message>
    <message>
        <source>转到最新提醒</source>
        <translation>Go to Latest Reminder</translation>
    </message>
    <message>
        <source>关于塔维克</source>
        <translation>About Tarvik</translation>
    </message>
</context>
<context>
    <name>NoticeCenter</name>
    <message>
        <source>暂无通知</source>
        <translation>No notifications</translation>
    </message>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>接受</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>查看详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>NotifyWindow</name>
    <message>
        <source>日程邀请</source>
        <translation>Event Invitation</translation>
    </message>
    <message>
        <source>15分钟后</source>
        <translation>In 15 minutes</translation>
    </message>
    <message>
        <source>查看详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>知道啦</source>
        <translation>Got It</translation>
    </message>
    <message>
        <source>任务提醒</source>
        <translation>Task Reminder</translation>
    </message>
    <message>
        <source>日程提醒</source>
        <translation>Event Reminder</translation>
    </message>
    <message>
        <source>接受</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>提醒你 </source>
        <translation> reminds you: </translation>
    </message>
    <message>
        <source>后</source>
        <translation> from now</translation>
    </message>
</context>
<context>
    <name>PagePermissions</name>
    <message>
        <source>网站权限</source>
        <translation>Site Permissions</translation>
    </message>
    <message>
        <source>允许</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Block</translation>
    </message>
</context>
<context>
    <name>PagePrinting</name>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>页面未能打印。</source>
        <translation>The page could not be printed.</translation>
    </message>
</context>
<context>
    <name>PageRecovery</name>
    <message>
        <source>塔维克 - 未连接到服务</source>
        <translation>Tarvik - Not connected to the service</translation>
    </message>
    <message>
        <source>塔维克 - 正在连接服务…</source>
        <translation>Tarvik - Connecting to the service…</translation>
    </message>
    <message>
        <source>塔维克 - 正在重新连接服务…</source>
        <translation>Tarvik - Reconnecting to the service…</translation>
    </message>
    <message>
        <source>%1 秒后自动重试…</source>
        <translation>Retrying in %1 s…</translation>
    </message>
    <message>
        <source>正在连接服务…</source>
        <translation>Connecting to the service…</translation>
    </message>
    <message>
        <source>zh-CN</source>
        <extracomment>The language code of the page that says the service cannot be reached.</extracomment>
        <translation>en</translation>
    </message>
    <message>
        <source>无法连接到塔维克服务</source>
        <translation>Can’t connect to the Tarvik service</translation>
    </message>
    <message>
        <source>立即重试</source>
        <translation>Retry now</translation>
    </message>
    <message>
        <source>重新加载</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>页面多次崩溃，已暂停自动重新加载。
请点击“重新加载”再试一次。</source>
        <translation>The page crashed several times; automatic reloading is paused.
Click “Reload” to try again.</translation>
    </message>
    <message>
        <source>页面已崩溃，正在重新加载…</source>
        <translation>The page crashed. Reloading…</translation>
    </message>
</context>
<context>
    <name>PageSession</name>
    <message>
        <source>登录信息文件或其文件夹不可写</source>
        <translation>the login file or its folder is not writable</translation>
    </message>
    <message>
        <source>磁盘空间已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>无法取得加密密钥，密钥环可能未解锁</source>
        <translation>the encryption key is not available; the keyring may be locked</translation>
    </message>
    <message>
        <source>登录信息文件已损坏</source>
        <translation>the login file is damaged</translation>
    </message>
    <message>
        <source>无法打开登录信息文件</source>
        <translation>the login file can’t be opened</translation>
    </message>
    <message>
        <source>写入登录信息文件出错</source>
        <translation>writing the login file failed</translation>
    </message>
    <message>
        <source>保存登录信息失败</source>
        <translation>Login not saved</translation>
    </message>
    <message>
        <source>登录信息未能保存：%1。</source>
        <translation>The login could not be saved: %1.</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>下载进度</source>
        <translation>Download Progress</translation>
    </message>
    <message>
        <source>下载 %1.</source>
        <translation>Downloading %1.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>代理服务器登录</source>
        <translation>Proxy Login</translation>
    </message>
    <message>
        <source>代理服务器 %1 要求输入用户名和密码。</source>
        <translation>The proxy server %1 requires a user name and password.</translation>
    </message>
    <message>
        <source>代理服务器 %1 要求输入用户名和密码（%2）。</source>
        <translation>The proxy server %1 requires a user name and password (%2).</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>代理服务器拒绝了该用户名或密码，请重新输入。</source>
        <translation>The proxy server refused this user name or password. Please enter them again.</translation>
    </message>
    <message>
        <source>保存的代理用户名或密码被拒绝，请重新输入。</source>
        <translation>The saved proxy user name or password was refused. Please enter them again.</translation>
    </message>
</context>
<context>
    <name>ServiceProbe</name>
    <message>
        <source>服务已响应</source>
        <translation>The service answered</translation>
    </message>
    <message>
        <source>网络不可用，请检查网络连接</source>
        <translation>The network is unavailable. Please check your network connection.</translation>
    </message>
    <message>
        <source>服务拒绝了连接，服务可能未启动或正在维护</source>
        <translation>The service refused the connection. It may be down or under maintenance.</translation>
    </message>
    <message>
        <source>连接服务超时，网络可能很慢或服务无响应</source>
        <translation>The connection to the service timed out. The network may be slow or the service is not responding.</translation>
    </message>
    <message>
        <source>服务的安全证书无效，连接已被中止</source>
        <translation>The service’s security certificate is invalid, so the connection was stopped.</translation>
    </message>
    <message>
        <source>找不到服务器地址，请检查网络或域名解析</source>
        <translation>The server address could not be found. Please check your network or DNS settings.</translation>
    </message>
    <message>
        <source>无法连接到服务</source>
        <translation>Can’t connect to the service</translation>
    </message>
</context>
<context>
    <name>SitePermissionList</name>
    <message>
        <source>删除所选</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>已保存的网站权限</source>
        <translation>Saved site permissions</translation>
    </message>
    <message>
        <source>网站</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>许可</source>
        <translation>Permission</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>允许</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Deny</translation>
    </message>
    <message>
        <source>没有保存的网站权限</source>
        <translation>No saved site permissions</translation>
    </message>
    <message>
        <source>清除网站权限</source>
        <translation>Clear site permissions</translation>
    </message>
    <message>
        <source>无法修改网站权限文件：%1</source>
        <translation>Cannot change the site permissions file: %1</translation>
    </message>
</context>
<context>
    <name>SitePermissions</name>
    <message>
        <source>%1 想要使用你的麦克风</source>
        <translation>%1 wants to use your microphone</translation>
    </message>
    <message>
        <source>%1 想要使用你的摄像头</source>
        <translation>%1 wants to use your camera</translation>
    </message>
    <message>
        <source>%1 想要使用你的麦克风和摄像头</source>
        <translation>%1 wants to use your microphone and camera</translation>
    </message>
    <message>
        <source>%1 想要共享你的屏幕（将共享整个屏幕）</source>
        <translation>%1 wants to share your screen (the entire screen will be shared)</translation>
    </message>
    <message>
        <source>%1 想要共享你的屏幕和系统声音（将共享整个屏幕）</source>
        <translation>%1 wants to share your screen and system audio (the entire screen will be shared)</translation>
    </message>
</context>
<context>
    <name>SysSettingWindow</name>
    <message>
        <source>系统设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>通用设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>网络代理</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>隐私</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>热键</source>
        <translation>Hotkeys</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>开机自动启动</source>
        <translation>Start automatically at login</translation>
    </message>
    <message>
        <source>启用消息通知</source>
        <translation>Enable notifications</translation>
    </message>
    <message>
        <source>启用消息通知声音</source>
        <translation>Enable notification sound</translation>
    </message>
    <message>
        <source>启用多标签模式(重启软件后生效)</source>
        <translation>Enable tabs (takes effect after restart)</translation>
    </message>
    <message>
        <source>启用浏览器和多标签模式(重启软件后生效)</source>
        <translation>Enable browser mode with tabs (takes effect after restart)</translation>
    </message>
    <message>
        <source>启用兼容模式(重启软件后生效)</source>
        <translation>Enable compatibility mode (takes effect after restart)</translation>
    </message>
    <message>
        <source>关闭主窗口时退出软件</source>
        <translation>Quit when the main window is closed</translation>
    </message>
    <message>
        <source>不使用代理</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>使用浏览器设置</source>
        <translation>System proxy</translation>
    </message>
    <message>
        <source>手动配置</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>重启后生效</source>
        <translation>Restart to apply</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>端口: </source>
        <translation>Port: </translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码: </source>
        <translation>Password: </translation>
    </message>
    <message>
        <source>内置浏览器不支持 SOCKS5 代理认证，仅客户端自身的请求使用用户名和密码</source>
        <translation>The built-in browser can’t log in to a SOCKS5 proxy; only the client’s own requests use the user name and password.</translation>
    </message>
    <message>
        <source>下载目录</source>
        <translation>Download folder</translation>
    </message>
    <message>
        <source>请选择保存下载文件所在的目录文件夹</source>
        <translation>Choose the folder where downloads are saved</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>清除浏览数据</source>
        <translation>Clear browsing data</translation>
    </message>
    <message>
        <source>浏览记录</source>
        <translation>Browsing history</translation>
    </message>
    <message>
        <source>缓存的图片和文件</source>
        <translation>Cached images and files</translation>
    </message>
    <message>
        <source>Cookie及网站数据</source>
        <translation>Cookies and site data</translation>
    </message>
    <message>
        <source>忘记网站使用麦克风、摄像头和屏幕共享的许可，下次使用时重新询问</source>
        <translation>Forget which sites may use the microphone, camera and screen sharing; they will be asked again next time</translation>
    </message>
    <message>
        <source>清除网站权限</source>
        <translation>Clear site permissions</translation>
    </message>
    <message>
        <source>全局热键</source>
        <translation>Global hotkeys</translation>
    </message>
    <message>
        <source>打开软件</source>
        <translation>Open Tarvik</translation>
    </message>
    <message>
        <source>请按下快捷键</source>
        <translation>Press a shortcut</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>快捷搜索</source>
        <translation>Quick search</translation>
    </message>
    <message>
        <source>更新策略</source>
        <translation>Update policy</translation>
    </message>
    <message>
        <source>不检查更新</source>
        <translation>Don’t check for updates</translation>
    </message>
    <message>
        <source>仅提示更新</source>
        <translation>Notify me only</translation>
    </message>
    <message>
        <source>自动下载并更新</source>
        <translation>Download and update automatically</translation>
    </message>
    <message>
        <source>自动填充选项</source>
        <translation>Autofill</translation>
    </message>
    <message>
        <source>允许保存密码</source>
        <translation>Allow saving passwords</translation>
    </message>
    <message>
        <source>软件语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>自动检查</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose Folder</translation>
    </message>
    <message>
        <source>清除 Cookie 及网站数据后将退出当前登录。确定清除所选的浏览数据吗？</source>
        <translation>Clearing cookies and site data will sign you out. Clear the selected browsing data?</translation>
    </message>
    <message>
        <source>确定清除所选的浏览数据吗？</source>
        <translation>Clear the selected browsing data?</translation>
    </message>
    <message>
        <source>清除成功！</source>
        <translation>Browsing data cleared.</translation>
    </message>
    <message>
        <source>清除后，网站再次使用麦克风、摄像头或屏幕共享时会重新询问。确定清除吗？</source>
        <translation>After clearing, sites will be asked again before they use the microphone, camera or screen sharing. Clear now?</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>网站权限已清除。</source>
        <translation>Site permissions cleared.</translation>
    </message>
    <message>
        <source>无法删除网站权限文件：%1</source>
        <translation>Can’t delete the site permissions file: %1</translation>
    </message>
    <message>
        <source>全局热键提醒</source>
        <translation>Global Hotkey</translation>
    </message>
    <message>
        <source>代理类型:</source>
        <translation>Proxy type:</translation>
    </message>
    <message>
        <source>代理类型</source>
        <translation>Proxy type</translation>
    </message>
    <message>
        <source>代理服务器地址:</source>
        <translation>Proxy server address:</translation>
    </message>
    <message>
        <source>代理服务器地址</source>
        <translation>Proxy server address</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>选择下载文件夹</source>
        <translation>Choose download folder</translation>
    </message>
    <message>
        <source>启用打开软件快捷键</source>
        <translation>Enable the open-Tarvik shortcut</translation>
    </message>
    <message>
        <source>启用快捷搜索</source>
        <translation>Enable quick search</translation>
    </message>
    <message>
        <source>已保存的网站权限</source>
        <translation>Saved site permissions</translation>
    </message>
</context>
<context>
    <name>TabWidget</name>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>新标签</source>
        <translation>New Tab</translation>
    </message>
    <message>
        <source>复制标签</source>
        <translation>Duplicate Tab</translation>
    </message>
    <message>
        <source>关闭标签</source>
        <translation>Close Tab</translation>
    </message>
    <message>
        <source>关闭其他标签</source>
        <translation>Close Other Tabs</translation>
    </message>
    <message>
        <source>刷新标签</source>
        <translation>Reload Tab</translation>
    </message>
    <message>
        <source>重新加载所有标签</source>
        <translation>Reload All Tabs</translation>
    </message>
    <message>
        <source>确定关闭当前标签页后退出吗？</source>
        <translation>Close the open tabs and quit?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>最近通知</source>
        <translation>Recent Notifications</translation>
    </message>
    <message>
        <source>显示主窗口</source>
        <translation>Show Main Window</translation>
    </message>
    <message>
        <source>转到最新提醒</source>
        <translation>Go to Latest Reminder</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>隐藏菜单栏</source>
        <translation>Hide Menu Bar</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>检查版本</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>塔维克 - 未连接到服务</source>
        <translation>Tarvik - Not connected to the service</translation>
    </message>
    <message>
        <source>塔维克 - %1 条未读</source>
        <translation>Tarvik - %1 unread</translation>
    </message>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>显示菜单栏</source>
        <translation>Show Menu Bar</translation>
    </message>
    <message>
        <source>塔维克仍在运行</source>
        <translation>Tarvik is still running</translation>
    </message>
    <message>
        <source>全局热键提醒</source>
        <translation>Global Hotkey</translation>
    </message>
    <message>
        <source>全局热键注册失败，可能和已有软件冲突，请重新设置热键组合</source>
        <translation>The global hotkey could not be registered; another program may be using it. Please choose a different key combination.</translation>
    </message>
    <message>
        <source>塔维克 - %1</source>
        <translation>Tarvik - %1</translation>
    </message>
    <message>
        <source>已隐藏到系统托盘，可从托盘图标重新打开。</source>
        <translation>Hidden to the system tray; open it again from the tray icon.</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>只能从网络地址下载</source>
        <translation>Downloads must come from a web address</translation>
    </message>
    <message>
        <source>文件名无效</source>
        <translation>Invalid file name</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无效的下载链接: %1: %2</source>
        <translation>Invalid download link: %1: %2</translation>
    </message>
    <message>
        <source>升级提醒</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>10秒后自动下载新版本 %1 安装升级</source>
        <translation>The new version %1 will be downloaded and installed in 10 seconds</translation>
    </message>
    <message>
        <source>是否覆盖已存在的 %1 文件</source>
        <translation>Overwrite the existing file %1?</translation>
    </message>
    <message>
        <source>此处已存在一个文件名为  %1.
覆盖?</source>
        <translation>A file named %1 already exists here.
Overwrite it?</translation>
    </message>
    <message>
        <source>无法保存到该文件 %1: %2.</source>
        <translation>Can’t save to the file %1: %2.</translation>
    </message>
    <message>
        <source>新版本 %1 下载进度</source>
        <translation>Downloading version %1</translation>
    </message>
    <message>
        <source>下载 </source>
        <translation>Downloading </translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>重定向</source>
        <translation>Redirect</translation>
    </message>
    <message>
        <source>重定向到 %1 ？</source>
        <translation>Follow the redirect to %1?</translation>
    </message>
    <message>
        <source>无法验证下载的安装程序 %1 是否来自发布者，未启动安装。</source>
        <translation>The downloaded installer %1 could not be verified as coming from the publisher, so it was not started.</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>The connection timed out</translation>
    </message>
    <message>
        <source>版本检查失败</source>
        <translation>Update check failed</translation>
    </message>
    <message>
        <source>失败原因:</source>
        <translation>Reason: </translation>
    </message>
    <message>
        <source>
 请退出后重新打开或重新安装最新版客户端</source>
        <translation>
Please quit and restart Tarvik, or reinstall the latest version.</translation>
    </message>
    <message>
        <source>检查版本</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>获取版本信息出错</source>
        <translation>Couldn’t get version information</translation>
    </message>
    <message>
        <source>当前版本 </source>
        <translation>Version </translation>
    </message>
    <message>
        <source> 已经是最新版本！</source>
        <translation> is the latest version.</translation>
    </message>
    <message>
        <source>发现新版本 </source>
        <translation>A new version </translation>
    </message>
    <message>
        <source> ，是否下载升级？</source>
        <translation> is available. Download and update now?</translation>
    </message>
    <message>
        <source>新版本 %1 已下载，是否现在重启升级？</source>
        <translation>Version %1 has been downloaded. Restart now to update?</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>客户端没有有效的发布者公钥</source>
        <translation>the client has no valid publisher key</translation>
    </message>
    <message>
        <source>签名不是发布者的</source>
        <translation>the signature is not the publisher&apos;s</translation>
    </message>
    <message>
        <source>无法读取下载的安装程序</source>
        <translation>the downloaded installer cannot be read</translation>
    </message>
    <message>
        <source>安装程序与签名不符</source>
        <translation>the installer does not match its signature</translation>
    </message>
    <message>
        <source>签名的可信注释被改动</source>
        <translation>the signature&apos;s trusted comment was altered</translation>
    </message>
    <message>
        <source>签名属于另一个文件</source>
        <translation>the signature is for another file</translation>
    </message>
    <message>
        <source>签名文件无效</source>
        <translation>the signature file is not valid</translation>
    </message>
    <message>
        <source>下载链接无效（%1）</source>
        <translation>the download link is not valid (%1)</translation>
    </message>
    <message>
        <source>无法保存安装程序（%1）</source>
        <translation>the installer cannot be saved (%1)</translation>
    </message>
    <message>
        <source>自动更新失败</source>
        <translation>Automatic update failed</translation>
    </message>
    <message>
        <source>新版本 %1 未能自动更新：%2。</source>
        <translation>The new version %1 was not updated automatically: %2.</translation>
    </message>
    <message>
        <source>签名文件无法下载</source>
        <translation>the signature file could not be downloaded</translation>
    </message>
</context>
<context>
    <name>WindowDownloads</name>
    <message>
        <source>下载完成</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>下载已取消</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>塔维克</source>
        <translation>Tarvik</translation>
    </message>
    <message>
        <source>有下载正在进行，确定退出吗？</source>
        <translation>Downloads are still in progress. Quit anyway?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>WindowFullScreen</name>
    <message>
        <source>按 Esc 退出全屏</source>
        <translation>Press Esc to exit full screen</translation>
    </message>
</context>
<context>
    <name>WindowZoom</name>
    <message>
        <source>放大</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset Zoom</translation>
    </message>
    <message>
        <source>缩放：%1</source>
        <translation>Zoom: %1</translation>
    </message>
</context>
</TS>
