<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The engine's own texts (context menu, page dialogs) in Chinese: Debian 12 ships no
     qtwebengine_zh_CN.qm, so the client carries these until Qt's own file is installed. -->
<TS version="2.1" language="zh_CN">
<context>
    <name>RenderViewContextMenuQt</name>
    <message><source>Back</source><translation>后退</translation></message>
    <message><source>Forward</source><translation>前进</translation></message>
    <message><source>Reload</source><translation>重新加载</translation></message>
    <message><source>Cut</source><translation>剪切</translation></message>
    <message><source>Copy</source><translation>复制</translation></message>
    <message><source>Paste</source><translation>粘贴</translation></message>
    <message><source>Undo</source><translation>撤销</translation></message>
    <message><source>Redo</source><translation>重做</translation></message>
    <message><source>Select all</source><translation>全选</translation></message>
    <message><source>Paste and match style</source><translation>粘贴并匹配样式</translation></message>
    <message><source>Open link in new window</source><translation>在新窗口中打开链接</translation></message>
    <message><source>Open link in new tab</source><translation>在新标签页中打开链接</translation></message>
    <message><source>Copy link address</source><translation>复制链接地址</translation></message>
    <message><source>Save link</source><translation>链接另存为</translation></message>
    <message><source>Copy image</source><translation>复制图片</translation></message>
    <message><source>Copy image address</source><translation>复制图片地址</translation></message>
    <message><source>Save image</source><translation>图片另存为</translation></message>
    <message><source>Copy media address</source><translation>复制媒体地址</translation></message>
    <message><source>Show controls</source><translation>显示控件</translation></message>
    <message><source>Loop</source><translation>循环播放</translation></message>
    <message><source>Save media</source><translation>媒体另存为</translation></message>
    <message><source>Inspect</source><translation>检查</translation></message>
    <message><source>Exit full screen</source><translation>退出全屏</translation></message>
    <message><source>Save page</source><translation>网页另存为</translation></message>
    <message><source>View page source</source><translation>查看网页源代码</translation></message>
</context>
<context>
    <name>QWebEnginePage</name>
    <message><source>Stop</source><translation>停止</translation></message>
    <message><source>Open link in this window</source><translation>在此窗口中打开链接</translation></message>
    <message><source>Open link in new background tab</source><translation>在新的后台标签页中打开链接</translation></message>
    <message><source>Reload and Bypass Cache</source><translation>绕过缓存重新加载</translation></message>
    <message><source>Unselect</source><translation>取消选择</translation></message>
    <message><source>Toggle Play/Pause</source><translation>播放/暂停</translation></message>
    <message><source>Toggle Mute</source><translation>静音/取消静音</translation></message>
    <message><source>Close Page</source><translation>关闭网页</translation></message>
    <message><source>&amp;Bold</source><translation>粗体(&amp;B)</translation></message>
    <message><source>&amp;Italic</source><translation>斜体(&amp;I)</translation></message>
    <message><source>&amp;Underline</source><translation>下划线(&amp;U)</translation></message>
    <message><source>&amp;Strikethrough</source><translation>删除线(&amp;S)</translation></message>
    <message><source>Align &amp;Left</source><translation>左对齐(&amp;L)</translation></message>
    <message><source>Align &amp;Center</source><translation>居中(&amp;C)</translation></message>
    <message><source>Align &amp;Right</source><translation>右对齐(&amp;R)</translation></message>
    <message><source>Align &amp;Justified</source><translation>两端对齐(&amp;J)</translation></message>
    <message><source>&amp;Indent</source><translation>增加缩进(&amp;I)</translation></message>
    <message><source>&amp;Outdent</source><translation>减少缩进(&amp;O)</translation></message>
    <message><source>Insert &amp;Unordered List</source><translation>插入无序列表(&amp;U)</translation></message>
    <message><source>Insert &amp;Ordered List</source><translation>插入有序列表(&amp;O)</translation></message>
    <message><source>Select folder to upload</source><translation>选择要上传的文件夹</translation></message>
    <message><source>Are you sure you want to leave this page? Changes that you made may not be saved.</source><translation>确定要离开此网页吗？您所做的更改可能不会保存。</translation></message>
</context>
<context>
    <name>UIDelegatesManager</name>
    <message><source>Javascript Alert - %1</source><translation>网页提示 - %1</translation></message>
    <message><source>Javascript Confirm - %1</source><translation>网页确认 - %1</translation></message>
    <message><source>Javascript Prompt - %1</source><translation>网页输入 - %1</translation></message>
    <message><source>Are you sure you want to leave this page?</source><translation>确定要离开此网页吗？</translation></message>
    <message><source>Changes that you made may not be saved.</source><translation>您所做的更改可能不会保存。</translation></message>
    <message><source>Enter username and password for &quot;%1&quot; at %2://%3</source><translation>请输入 %2://%3 上“%1”的用户名和密码</translation></message>
    <message><source>Connect to proxy &quot;%1&quot; using:</source><translation>使用以下身份连接代理“%1”：</translation></message>
</context>
</TS>
