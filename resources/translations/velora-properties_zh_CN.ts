<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CockpitPage</name>
    <message>
        <source>Show token</source>
        <translation>显示令牌</translation>
    </message>
    <message>
        <source>Hide token</source>
        <translation>隐藏令牌</translation>
    </message>
    <message>
        <source>Show changes</source>
        <translation>显示更改</translation>
    </message>
    <message>
        <source>These settings would change:</source>
        <translation>将更改以下设置：</translation>
    </message>
    <message>
        <source>Nothing would change.</source>
        <translation>没有任何更改。</translation>
    </message>
    <message>
        <source>Not authorized</source>
        <translation>未获授权</translation>
    </message>
    <message>
        <source>Loading options.ini…</source>
        <translation>正在读取 options.ini…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>正在保存…</translation>
    </message>
    <message>
        <source>Still waiting for the velora-properties service: polkit decides whether you may save, and may be asking for a password.</source>
        <translation>仍在等待 velora-properties 服务：polkit 正在决定您是否可以保存，可能正在要求输入密码。</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>有未保存的更改</translation>
    </message>
    <message>
        <source>You may not read or change options.ini: administrative access or membership of the velora-config group would allow it.</source>
        <translation>您不能读取或更改 options.ini：开启管理员权限或加入 velora-config 组后即可。</translation>
    </message>
    <message>
        <source>Nothing was saved: administrative access or membership of the velora-config group would allow it.</source>
        <translation>未保存任何内容：开启管理员权限或加入 velora-config 组后即可保存。</translation>
    </message>
    <message>
        <source>options.ini cannot be read: polkit, which decides who may read it, is not running.</source>
        <translation>无法读取 options.ini：决定谁可以读取它的 polkit 没有运行。</translation>
    </message>
    <message>
        <source>Nothing was saved: polkit, which decides who may save, is not running.</source>
        <translation>未保存任何内容：决定谁可以保存的 polkit 没有运行。</translation>
    </message>
    <message>
        <source>options.ini cannot be read: polkit did not answer the velora-properties service.</source>
        <translation>无法读取 options.ini：polkit 没有答复 velora-properties 服务。</translation>
    </message>
    <message>
        <source>Nothing was saved: polkit did not answer the velora-properties service.</source>
        <translation>未保存任何内容：polkit 没有答复 velora-properties 服务。</translation>
    </message>
    <message>
        <source>options.ini cannot be read: the velora-properties service is not installed or does not start.</source>
        <translation>无法读取 options.ini：velora-properties 服务未安装或无法启动。</translation>
    </message>
    <message>
        <source>Nothing was saved: the velora-properties service is not installed or does not start.</source>
        <translation>未保存任何内容：velora-properties 服务未安装或无法启动。</translation>
    </message>
    <message>
        <source>The velora-properties service gave no answer within %1 seconds.</source>
        <translation>velora-properties 服务在 %1 秒内没有答复。</translation>
    </message>
    <message>
        <source>The velora-properties service failed: %1</source>
        <translation>velora-properties 服务出错：%1</translation>
    </message>
    <message>
        <source>Nothing was saved: one save may carry at most %1 settings.</source>
        <translation>未保存任何内容：一次保存最多只能包含 %1 项设置。</translation>
    </message>
    <message>
        <source>Nothing was saved: %1 on the %2 tab holds a line break or a zero byte.</source>
        <translation>未保存任何内容：“%2”选项卡上的“%1”含有换行符或零字节。</translation>
    </message>
    <message>
        <source>Nothing was saved: %1 on the %2 tab is longer than one save may carry (%3 bytes).</source>
        <translation>未保存任何内容：“%2”选项卡上的“%1”超过了一次保存所能包含的长度（%3 字节）。</translation>
    </message>
    <message>
        <source>Nothing was saved: the changed fields together are longer than one save may carry (%1 bytes), from %2 on the %3 tab on.</source>
        <translation>未保存任何内容：更改的字段合计超过了一次保存所能包含的长度（%1 字节），从“%3”选项卡上的“%2”起超出。</translation>
    </message>
    <message>
        <source>%1 on the %2 tab holds one line: the pasted text has a line break and was not taken.</source>
        <translation>“%2”选项卡上的“%1”只能有一行：粘贴的文本含有换行符，未被采用。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>no display number</source>
        <translation>没有显示编号</translation>
    </message>
    <message>
        <source>XDG_RUNTIME_DIR is not set</source>
        <translation>未设置 XDG_RUNTIME_DIR</translation>
    </message>
    <message>
        <source>no card in /dev/dri</source>
        <translation>/dev/dri 中没有显卡</translation>
    </message>
    <message>
        <source>no display (the platform %1 needs a DRM card: %2)</source>
        <translation>没有显示器（平台 %1 需要 DRM 显卡：%2）</translation>
    </message>
    <message>
        <source>no display (the platform %1 needs the framebuffer %2)</source>
        <translation>没有显示器（平台 %1 需要帧缓冲 %2）</translation>
    </message>
    <message>
        <source>no display (the platform %1 needs a DRM card or a framebuffer: %2)</source>
        <translation>没有显示器（平台 %1 需要 DRM 显卡或帧缓冲：%2）</translation>
    </message>
    <message>
        <source>no display (DISPLAY is not set for the platform xcb)</source>
        <translation>没有显示器（未为平台 xcb 设置 DISPLAY）</translation>
    </message>
    <message>
        <source>no display (WAYLAND_DISPLAY is not set for the platform wayland)</source>
        <translation>没有显示器（未为平台 wayland 设置 WAYLAND_DISPLAY）</translation>
    </message>
    <message>
        <source>no display (DISPLAY and WAYLAND_DISPLAY are not set)</source>
        <translation>没有显示器（未设置 DISPLAY 和 WAYLAND_DISPLAY）</translation>
    </message>
    <message>
        <source>%1, nor at %2</source>
        <translation>%1，也不在 %2</translation>
    </message>
    <message>
        <source>no display server answers at %1</source>
        <translation>%1 上没有显示服务器应答</translation>
    </message>
    <message>
        <source>velora-properties: --file needs a path (velora-properties --help)</source>
        <translation>velora-properties：--file 需要一个路径（velora-properties --help）</translation>
    </message>
    <message>
        <source>velora-properties: %1; run it in a desktop session, or on a virtual one: xvfb-run -a velora-properties</source>
        <translation>velora-properties：%1；请在桌面会话中运行，或在虚拟会话中运行：xvfb-run -a velora-properties</translation>
    </message>
    <message>
        <source>Usage: velora-properties [options]
Edits the device settings in options.ini, the file beside the program
(in the package: /etc/velora-properties/options.ini). Save writes what was
changed on the tabs; Cancel or closing the window writes nothing (with
changes not saved, it asks first).
Members of the group velora-config may save the packaged file.
Exit status: 0 when the sheet was closed, 1 when there is no display,
2 for an option without its value.

Options:
  --file PATH    Edits PATH instead (a copy of a device&apos;s file, say): the
                 same reading and saving, the file edited in place and
                 never created, a symlink kept and followed by the same rules.
  -h, --help     Displays help on commandline options.
  -v, --version  Displays version information.
Any other argument is left to Qt (for example -platform NAME, -display DISPLAY).
</source>
        <translation>用法：velora-properties [选项]
编辑 options.ini 中的设备设置，即程序旁边的文件
（软件包中为：/etc/velora-properties/options.ini）。“保存”写入各标签页上
更改的内容；“取消”或关闭窗口不写入任何内容（若有未保存的更改，
会先询问）。
velora-config 组的成员可以保存软件包中的文件。
退出状态：关闭窗口后为 0，没有显示器时为 1，
选项缺少值时为 2。

选项：
  --file PATH    改为编辑 PATH（例如某台设备文件的副本）：读取和保存
                 方式相同，文件原地编辑且从不创建，符号链接保留并按
                 相同规则跟随。
  -h, --help     显示命令行选项的帮助。
  -v, --version  显示版本信息。
其他参数交给 Qt 处理（例如 -platform NAME、-display DISPLAY）。
</translation>
    </message>
</context>
<context>
    <name>ConfigApp</name>
    <message>
        <source>Velora Properties</source>
        <translation>Velora 属性</translation>
    </message>
</context>
<context>
    <name>DataPage</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>DialogTemplate</name>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Target Server</source>
        <translation>目标服务器</translation>
    </message>
    <message>
        <source>IP / domain_name:</source>
        <translation>IP / 域名：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Series:</source>
        <translation>序列号：</translation>
    </message>
    <message>
        <source>Token:</source>
        <translation>令牌：</translation>
    </message>
    <message>
        <source>Ethernet_1</source>
        <translation>以太网_1</translation>
    </message>
    <message>
        <source>Obtain an IP address automatically (DHCP)</source>
        <translation>自动获得 IP 地址（DHCP）</translation>
    </message>
    <message>
        <source>Use the following IP address (Static)</source>
        <translation>使用下面的 IP 地址（静态）</translation>
    </message>
    <message>
        <source>Enable following configuration</source>
        <translation>启用以下配置</translation>
    </message>
    <message>
        <source>IP address :</source>
        <translation>IP 地址：</translation>
    </message>
    <message>
        <source>Subnet mask:</source>
        <translation>子网掩码：</translation>
    </message>
    <message>
        <source>Default Gateway:</source>
        <translation>默认网关：</translation>
    </message>
    <message>
        <source>DNS server :</source>
        <translation>DNS 服务器：</translation>
    </message>
    <message>
        <source>Ethernet_2</source>
        <translation>以太网_2</translation>
    </message>
    <message>
        <source>Others</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Start up program</source>
        <translation>启动程序</translation>
    </message>
    <message>
        <source>Program0</source>
        <translation>程序0</translation>
    </message>
    <message>
        <source>Program1</source>
        <translation>程序1</translation>
    </message>
    <message>
        <source>Program2</source>
        <translation>程序2</translation>
    </message>
    <message>
        <source>Log level</source>
        <translation>日志级别</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>级别</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Browse Program0</source>
        <translation>浏览程序0</translation>
    </message>
    <message>
        <source>Browse Program1</source>
        <translation>浏览程序1</translation>
    </message>
    <message>
        <source>Browse Program2</source>
        <translation>浏览程序2</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Help:</source>
        <translation>帮助：</translation>
    </message>
    <message>
        <source>Save it and open it again to see if you haven&apos;t saved it</source>
        <translation>保存后重新打开，即可查看设置是否已经保存</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
</context>
<context>
    <name>FieldHints</name>
    <message>
        <source>Expected an IPv4 address: four numbers from 0 to 255 separated by dots, like 192.168.1.10.</source>
        <translation>应为 IPv4 地址：四个 0 到 255 之间的数字，用点分隔，例如 192.168.1.10。</translation>
    </message>
    <message>
        <source>Expected a subnet mask: an IPv4 address whose ones come first, like 255.255.255.0.</source>
        <translation>应为子网掩码：前面全为 1 的 IPv4 地址，例如 255.255.255.0。</translation>
    </message>
    <message>
        <source>Expected a port number from 1 to 65535.</source>
        <translation>应为 1 到 65535 之间的端口号。</translation>
    </message>
    <message>
        <source>Expected an IPv4 address like 192.168.1.10 or a host name like server.example.com.</source>
        <translation>应为 IPv4 地址（例如 192.168.1.10）或主机名（例如 server.example.com）。</translation>
    </message>
</context>
<context>
    <name>OptionsFile</name>
    <message>
        <source>No file name</source>
        <translation>缺少文件名</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>符号链接层数过多</translation>
    </message>
    <message>
        <source>A symbolic link on the way belongs to another user, in a folder that others may write</source>
        <translation>路径上的符号链接属于其他用户，且位于他人可写的文件夹中</translation>
    </message>
    <message>
        <source>A symbolic link on the way cannot be read</source>
        <translation>无法读取路径上的符号链接</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>Too large to read into memory</source>
        <translation>文件太大，无法读入内存</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Open ERROR</source>
        <translation>打开错误</translation>
    </message>
    <message>
        <source>Another save of this file has not ended</source>
        <translation>此文件的另一次保存尚未结束</translation>
    </message>
    <message>
        <source>The new text is in place but may not survive a power cut</source>
        <translation>新内容已写入，但断电后可能无法保留</translation>
    </message>
    <message>
        <source>Save ERROR</source>
        <translation>保存错误</translation>
    </message>
    <message>
        <source>Write ERROR</source>
        <translation>写入错误</translation>
    </message>
    <message>
        <source>Another program kept changing the file during the save</source>
        <translation>保存期间其他程序不断更改此文件</translation>
    </message>
    <message>
        <source>No name or value</source>
        <translation>缺少名称或值</translation>
    </message>
    <message>
        <source>No name</source>
        <translation>缺少名称</translation>
    </message>
    <message>
        <source>The file is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>The value holds a line break or a zero byte</source>
        <translation>值中含有换行符或零字节</translation>
    </message>
    <message>
        <source>The value is the mask a secret is shown as, not the secret itself</source>
        <translation>该值是机密信息显示时所用的掩码，而不是机密信息本身</translation>
    </message>
    <message>
        <source>The section or key cannot be written as a name that reads back</source>
        <translation>节名或键名无法按原样写入</translation>
    </message>
    <message>
        <source>The file ends inside a section header that has no &quot;]&quot;</source>
        <translation>文件结尾处的节标题缺少“]”</translation>
    </message>
    <message>
        <source>The save was stopped before the replace</source>
        <translation>保存在替换文件之前被中止</translation>
    </message>
    <message>
        <source>No name for the copy of the old text</source>
        <translation>旧内容的副本没有名称</translation>
    </message>
    <message>
        <source>Saving needs the velora-properties service: %1</source>
        <translation>保存需要 velora-properties 服务：%1</translation>
    </message>
    <message>
        <source>No copy of the old text is kept through the velora-properties service</source>
        <translation>通过 velora-properties 服务保存时不保留旧内容的副本</translation>
    </message>
    <message>
        <source>Not one of the known keys</source>
        <translation>不是已知的键</translation>
    </message>
    <message>
        <source>The request is larger than 64 KiB</source>
        <translation>请求大于 64 KiB</translation>
    </message>
    <message>
        <source>Not authorized</source>
        <translation>未获授权</translation>
    </message>
    <message>
        <source>The file changed while it was read</source>
        <translation>读取期间文件发生了变化</translation>
    </message>
    <message>
        <source>A folder on the way belongs to another user, in a folder that others may write</source>
        <translation>路径上的文件夹属于其他用户，且位于他人可写的文件夹中</translation>
    </message>
    <message>
        <source>The file has other names</source>
        <translation>该文件还有其他名称</translation>
    </message>
    <message>
        <source>The new file did not get the whole text</source>
        <translation>新文件未获得完整的文本</translation>
    </message>
    <message>
        <source>Only root gives the packaged file a mode, an owner or a group</source>
        <translation>只有 root 可以设置软件包文件的模式、所有者或组</translation>
    </message>
    <message>
        <source>A step from what %1 owns to what %2 owns is refused: %3</source>
        <translation>拒绝从 %1 所有的对象跨到 %2 所有的对象：%3</translation>
    </message>
    <message>
        <source>The lock file of this file can be opened by users who may not save it</source>
        <translation>此文件的锁文件可被无权保存它的用户打开</translation>
    </message>
    <message>
        <source>The folder of root&apos;s locks may be written by others than root</source>
        <translation>root 的锁文件夹可被 root 以外的用户写入</translation>
    </message>
    <message>
        <source>The request holds more settings than there are known keys</source>
        <translation>请求中的设置多于已知键的数量</translation>
    </message>
    <message>
        <source>The request names a key twice</source>
        <translation>请求中同一个键出现了两次</translation>
    </message>
</context>
<context>
    <name>SettingsBlocks</name>
    <message>
        <source>更改N_NETWORK_IP_0错误</source>
        <translation>更改N_NETWORK_IP_0错误</translation>
    </message>
    <message>
        <source>更改N_NETWORK_MASK_0错误</source>
        <translation>更改N_NETWORK_MASK_0错误</translation>
    </message>
    <message>
        <source>更改N_NETWORK_GATEWAY_0错误</source>
        <translation>更改N_NETWORK_GATEWAY_0错误</translation>
    </message>
    <message>
        <source>更改N_NETWORK_DNS_0错误</source>
        <translation>更改N_NETWORK_DNS_0错误</translation>
    </message>
    <message>
        <source>更改START_UP_PROGRAM0错误</source>
        <translation>更改START_UP_PROGRAM0错误</translation>
    </message>
    <message>
        <source>更改START_UP_PROGRAM1错误</source>
        <translation>更改START_UP_PROGRAM1错误</translation>
    </message>
    <message>
        <source>更改START_UP_PROGRAM2错误</source>
        <translation>更改START_UP_PROGRAM2错误</translation>
    </message>
    <message>
        <source>更改dhcp错误</source>
        <translation>更改dhcp错误</translation>
    </message>
    <message>
        <source>更改static错误</source>
        <translation>更改static错误</translation>
    </message>
</context>
<context>
    <name>VProperties</name>
    <message>
        <source>General error</source>
        <translation>常规页错误</translation>
    </message>
    <message>
        <source>Ethernet_1 error</source>
        <translation>以太网_1 错误</translation>
    </message>
    <message>
        <source>Ethernet_2 error</source>
        <translation>以太网_2 错误</translation>
    </message>
    <message>
        <source>Others error</source>
        <translation>其他页错误</translation>
    </message>
    <message>
        <source>options.ini was changed by another program.</source>
        <translation>options.ini 已被其他程序更改。</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>重新载入</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>the series</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>the token</source>
        <translation>令牌</translation>
    </message>
    <message>
        <source>the server&apos;s IP address or domain name</source>
        <translation>服务器的 IP 地址或域名</translation>
    </message>
    <message>
        <source>the port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>the choice &quot;Enable following configuration&quot;</source>
        <translation>“启用以下配置”的选择</translation>
    </message>
    <message>
        <source>the choice between DHCP and a static address</source>
        <translation>DHCP 与静态地址之间的选择</translation>
    </message>
    <message>
        <source>the IP address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>the subnet mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>the default gateway</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>the DNS server</source>
        <translation>DNS 服务器</translation>
    </message>
    <message>
        <source>the start-up program Program0</source>
        <translation>启动程序“程序0”</translation>
    </message>
    <message>
        <source>the start-up program Program1</source>
        <translation>启动程序“程序1”</translation>
    </message>
    <message>
        <source>the start-up program Program2</source>
        <translation>启动程序“程序2”</translation>
    </message>
    <message>
        <source>the log level</source>
        <translation>日志级别</translation>
    </message>
    <message>
        <source>%1: %2 was not saved.</source>
        <translation>%1：%2未保存。</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>Nothing to save</source>
        <translation>没有需要保存的内容</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Save as a user who may write the file and its folder, or ask an administrator for that right.</source>
        <translation>请以可以写入该文件及其文件夹的用户身份保存，或向管理员申请该权限。</translation>
    </message>
    <message>
        <source>Free some space on that file system, then press Save again.</source>
        <translation>请释放该文件系统上的一些空间，然后再次按“保存”。</translation>
    </message>
    <message>
        <source>Remount that file system read-write, or edit a copy elsewhere with --file.</source>
        <translation>请以读写方式重新挂载该文件系统，或用 --file 编辑放在别处的副本。</translation>
    </message>
    <message>
        <source>Check the path given with --file: the editor never creates the file.</source>
        <translation>请检查用 --file 给出的路径：编辑器从不创建该文件。</translation>
    </message>
    <message>
        <source>Install and start the service velora-propertiesd, then press Save again.</source>
        <translation>请安装并启动 velora-propertiesd 服务，然后再次按“保存”。</translation>
    </message>
    <message>
        <source>Ask an administrator to add you to the group velora-config, then log in again.</source>
        <translation>请让管理员把您加入 velora-config 组，然后重新登录。</translation>
    </message>
    <message>
        <source>Discard your changes?</source>
        <translation>放弃您的更改吗？</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>放弃</translation>
    </message>
    <message>
        <source>Keep editing</source>
        <translation>继续编辑</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2. Members of velora-config may edit it.</source>
        <translation>无法读取 %1：%2。velora-config 组的成员可以编辑它。</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
</context>
</TS>
