#pragma once
// Every text the program shows in both languages, in one table: the
// messages of the window, the words of the link monitor, the recorder and the
// trend window, the outcomes and frames of the link, the port states and the
// lines of the command-line tool. A new window adds its texts here.
//
// Each row holds the Chinese text and the English text side by side, byte
// for byte as they are shown (blanks and punctuation included). "%1", "%2"
// mark where values go. Texts that exist in one language only stay with the
// code that shows them.

#include "common/message.h"

#include <QString>
#include <QStringView>

namespace qrw {

// A text in both languages; in() picks the column by the message rule: the
// English text exactly when the language is not Chinese.
struct UiText {
    QStringView chinese;
    QStringView english;
    QString in(bool chinese_language) const
    {
        return (chinese_language ? chinese : english).toString();
    }
};

// A modal message in both languages.
struct UiMessage {
    UiText text;
    UiText title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Message in(bool chinese_language) const
    {
        return {text.in(chinese_language), title.in(chinese_language), icon, buttons};
    }
};

namespace ui_text {

// --- Messages of the window ------------------------------------------------
// A step that needs the open port finds it closed and cannot open it (the
// calibration's ticks, the progress dialog).
inline constexpr UiMessage com_open_failure{{u"COM口打开错误！       ", u"The COM can't open!"},
                                            {u"错误", u"Error"},
                                            Icon::Warning,
                                            Buttons::Ok};
// The port chosen in the list will not open; "%1" is its number (only the
// Chinese text names it).
inline constexpr UiMessage com_open_failure_numbered{
    {u"Com%1打开错误！       ", u"The COM can't open!"},
    {u"错误", u"Error"},
    Icon::Warning,
    Buttons::Ok};
// A command frame that got no proper echo: try again?
inline constexpr UiMessage com_error_question{{u"通讯失败！", u"The COM error!"},
                                              {u"写入错误", u"Error"},
                                              Icon::Warning,
                                              Buttons::RetryCancel};
// Closing the main window.
inline constexpr UiMessage exit_question{{u"你确信退出QRW418吗？", u"Are you sure to exit QRW418?"},
                                         {u"警  告", u"Warn"},
                                         Icon::Information,
                                         Buttons::OkCancel};

// A lamp's or indicator's state, after its name: "UP: on", "UP：开".
inline constexpr UiText state_on{u"：开", u": on"};
inline constexpr UiText state_off{u"：关", u": off"};

// --- Context menu of the main window -----------------------------------------
inline constexpr UiText menu_link_monitor{u"通讯监视…", u"Link monitor…"};
inline constexpr UiText record_to_file{u"记录到文件…", u"Record to file…"};
inline constexpr UiText trend{u"趋势图", u"Trend"};

// --- The link monitor window ---------------------------------------------------
inline constexpr UiText monitor_title{u"通讯监视 - QRW418", u"Link monitor - QRW418"};
inline constexpr UiText column_time{u"时间", u"Time"};
inline constexpr UiText column_direction{u"方向", u"Dir"};
inline constexpr UiText column_port{u"端口", u"Port"};
inline constexpr UiText column_address{u"地址", u"Addr"};
inline constexpr UiText column_function{u"功能", u"Func"};
inline constexpr UiText column_frame{u"帧 (十六进制)", u"Frame (hex)"};
inline constexpr UiText column_meaning{u"含义", u"Meaning"};
inline constexpr UiText column_reply_time{u"回复 (ms)", u"Reply (ms)"};
inline constexpr UiText column_outcome{u"结果", u"Outcome"};
inline constexpr UiText frame_sent{u"已发送", u"sent"};
inline constexpr UiText pause{u"暂停", u"Pause"};
inline constexpr UiText clear{u"清除", u"Clear"};
inline constexpr UiText copy{u"复制", u"Copy"};
inline constexpr UiText save{u"另存为…", u"Save as…"};
inline constexpr UiText save_title{u"保存通讯记录", u"Save the frames"};
inline constexpr UiText save_filter{u"文本文件 (*.txt)", u"Text files (*.txt)"};
inline constexpr UiText saved{u"已保存 %1 行到 %2", u"Saved %1 lines to %2"};
inline constexpr UiText save_failed{u"无法保存 %1：%2", u"Could not save %1: %2"};
inline constexpr UiText counts{u"请求 %1　接受 %2　CRC 错误 %3　长度错误 %4　超时 %5　不匹配 %6　"
                               u"异常回复 %7　端口关闭 %8　被接管 %9",
                               u"Requests %1   accepted %2   bad CRC %3   wrong length %4   "
                               u"time-out %5   mismatch %6   exception %7   port closed %8   "
                               u"taken over %9"};
inline constexpr UiText reply_times{u"回复时间 中位 %1 ms，最长 %2 ms",
                                    u"Reply time median %1 ms, worst %2 ms"};
inline constexpr UiText no_reply_times{u"回复时间 —", u"Reply time —"};
inline constexpr UiText last_failure{u"最近失败：%1 %2", u"Last failure: %1 at %2"};
inline constexpr UiText no_failure{u"没有失败", u"No failure"};
inline constexpr UiText dropped{u"较早的 %1 帧已丢弃（保留最近 %2 帧）",
                                u"%1 older frames dropped (the last %2 are kept)"};
inline constexpr UiText paused_frames{u"已暂停：%1 帧未显示", u"Paused: %1 frames not shown"};
inline constexpr UiText column_register{u"寄存器", u"Register"};
inline constexpr UiText column_raw{u"原始值", u"Raw value"};
inline constexpr UiText column_shown{u"显示", u"Shown as"};
inline constexpr UiText monitor_details{u"所选应答的寄存器", u"Registers of the selected reply"};
inline constexpr UiText no_input_lit{u"无输入", u"no input on"};
// The tooltip of a live value that no accepted tick has renewed.
inline constexpr UiText stale_since{u"自 %1 起未更新：%2", u"Not updated since %1: %2"};
inline constexpr UiText coefficient_refused{u"寄存器 27 超出范围", u"register 27 out of range"};
inline constexpr UiText poll_stopped_port{u"串口未能打开，已停止读取",
                                          u"the port did not open; polling stopped"};

// --- Recording -----------------------------------------------------------------
inline constexpr UiText record_file_title{u"记录到文件", u"Record to file"};
inline constexpr UiText csv_files{u"CSV 文件 (*.csv)", u"CSV files (*.csv)"};
inline constexpr UiText record_cannot_start{u"无法记录到 %1：\n%2", u"Cannot record to %1:\n%2"};
inline constexpr UiText record_stopped{u"记录已停止（%1）：\n%2\n\n轮询继续进行。",
                                       u"Recording to %1 stopped:\n%2\n\nPolling goes on."};
inline constexpr UiText file_removed{u"文件已被删除或改名", u"the file was removed or renamed"};
inline constexpr UiText file_read_only{u"文件已被设为只读", u"the file was made read-only"};

// --- The trend window ----------------------------------------------------------
inline constexpr UiText trend_title{u"QRW418 趋势图", u"QRW418 Trend"};
inline constexpr UiText span{u"时间范围", u"Span"};
inline constexpr UiText minutes{u"%1 分钟", u"%1 min"};
inline constexpr UiText save_image{u"保存图片…", u"Save image…"};
inline constexpr UiText save_data{u"保存数据…", u"Save data…"};
inline constexpr UiText png_files{u"PNG 图片 (*.png)", u"PNG images (*.png)"};
inline constexpr UiText cannot_save{u"无法保存 %1：\n%2", u"Cannot save %1:\n%2"};
inline constexpr UiText dc_input_axis{u"DC 输入 (V)", u"DC input (V)"};
// The trend window's library (and with it the chart toolkit) could not be
// loaded: where it was looked for first, and why.
inline constexpr UiText trend_unavailable{
    u"无法打开趋势图：其程序库 %1 未找到或无法加载。\n%2",
    u"The trend window cannot be opened: its library %1 is missing or cannot be loaded.\n%2"};

// --- How an exchange with the module ended ----------------------------------------
inline constexpr UiText outcome_accepted{u"已接受", u"accepted"};
inline constexpr UiText outcome_bad_crc{u"CRC 错误", u"bad CRC"};
inline constexpr UiText outcome_wrong_length{u"长度错误：收到 %1 字节，应为 %2 字节",
                                             u"wrong length: got %1 of %2 bytes"};
inline constexpr UiText outcome_timeout_within{u"超时：%1 ms 内无应答",
                                               u"time-out: no reply within %1 ms"};
inline constexpr UiText outcome_timeout{u"超时：无应答", u"time-out: no reply"};
inline constexpr UiText outcome_mismatch{u"应答与请求不符", u"reply does not match its request"};
inline constexpr UiText outcome_exception{u"异常应答：代码 %1", u"exception reply: code %1"};
inline constexpr UiText outcome_port_closed{u"端口已关闭或已断开", u"port closed or gone"};
inline constexpr UiText outcome_refused{u"拒绝：另一次通讯正在进行",
                                        u"refused: another exchange is in progress"};
inline constexpr UiText outcome_bad_request{u"未发送：参数超出帧的范围",
                                            u"not sent: the arguments do not fit the frame"};
inline constexpr UiText outcome_taken_over{
    u"中止：读配置接管了通讯", u"ended: the configuration read-back took the link over"};

// --- What a frame means ------------------------------------------------------------
inline constexpr UiText frame_no_reply{u"无应答", u"no reply"};
inline constexpr UiText frame_one_byte{u"1 字节", u"1 byte"};
inline constexpr UiText frame_bytes{u"%1 字节", u"%1 bytes"};
// "%1" is the exception code, "%2" the function it answers.
inline constexpr UiText frame_exception{u"功能 %2 的异常 %1", u"exception %1 to function %2"};
inline constexpr UiText frame_read_reply{u"应答 %1 个数据字节", u"reply %1 data bytes"};
// "%1" is the number of registers, "%2" the first.
inline constexpr UiText frame_read_request{u"读 %1 个寄存器，自 %2 起",
                                           u"read %1 registers from %2"};
// "%1" is the command, "%2" the start field in hexadecimal.
inline constexpr UiText frame_command{u"命令 %1 至 %2", u"command %1 to %2"};
inline constexpr UiText frame_block{u"%1 字节数据块", u"block of %1 bytes"};
inline constexpr UiText frame_echo{u"回送：%1", u"echo of %1"};

// --- What stands in the way of a port ------------------------------------------------
inline constexpr UiText port_free{u"空闲", u"free"};
inline constexpr UiText port_held{u"被占用", u"held"};
inline constexpr UiText port_permission_denied{u"无权限", u"permission denied"};
inline constexpr UiText port_missing{u"不存在", u"missing"};
inline constexpr UiText port_not_serial{u"不是串口设备", u"not a serial device"};
inline constexpr UiText port_failed{u"无法打开", u"failed"};

// --- The command-line tool -------------------------------------------------------------
inline constexpr UiText cli_line_settings_refused{u"设备不接受串口参数",
                                                  u"the device refused the line settings"};
inline constexpr UiText cli_port_closed{u"%1：端口已关闭", u"%1: the port is closed"};
inline constexpr UiText cli_no_first_reply{
    u"地址 %1 对寄存器 0-20 的读取没有有效应答：%2",
    u"no valid reply from address %1 to the read of registers 0-20: %2"};
inline constexpr UiText cli_no_second_reply{
    u"地址 %1 对寄存器 21-40 的读取没有有效应答：%2",
    u"no valid reply from address %1 to the read of registers 21-40: %2"};
inline constexpr UiText cli_coefficient_refused{
    u"地址 %1：寄存器 27 不是有效系数（32768 或以上）",
    u"address %1: register 27 holds no valid coefficient (32768 or more)"};
inline constexpr UiText cli_retrying{u"重发命令帧（还剩 %1 次）",
                                     u"retrying the command frame (%1 retries left)"};
inline constexpr UiText cli_on{u"亮", u"on"};
inline constexpr UiText cli_off{u"灭", u"off"};
// The captions beside the values in the window, grouped by their frame.
inline constexpr UiText cli_output{u"输出值", u"Output"};
inline constexpr UiText cli_calibration{u"输入电压校准", u"Calibration"};
inline constexpr UiText cli_potentiometer{u"输入电位器", u"Input Potentiometer"};
inline constexpr UiText cli_inputs{u"输入口状态", u"Input Status"};
inline constexpr UiText cli_version{u"模块版本", u"Module Version"};
inline constexpr UiText cli_coefficient{u"校准系数", u"Coefficient"};
inline constexpr UiText cli_first_registers{u"寄存器 0-20", u"Registers 0-20"};
inline constexpr UiText cli_second_registers{u"寄存器 21-40", u"Registers 21-40"};
inline constexpr UiText cli_scan_hit{u"地址 %1：版本 %2\n", u"address %1: version %2\n"};
inline constexpr UiText cli_scan_none{u"地址 %1 至 %2 没有模块应答",
                                      u"no module answered at addresses %1 to %2"};
inline constexpr UiText cli_broadcast{
    u"校准命令帧发往地址 0：%1 上的每个模块都会接收",
    u"the calibration frames go to address 0: every module on %1 receives them"};
inline constexpr UiText cli_bus_not_single{
    u"有多个模块应答（地址 %1）：未写入",
    u"more than one module answers (addresses %1): nothing written"};
inline constexpr UiText cli_coefficients{
    u"显示电压：%1 V\n原系数：%2\n新系数：%3\n",
    u"shown voltage: %1 V\nold coefficient: %2\nnew coefficient: %3\n"};
inline constexpr UiText cli_out_of_range{
    u"新系数不在 %1 至 %2 之间（不含两端）：未写入",
    u"the new coefficient is outside %1 to %2 (both excluded): nothing written"};
inline constexpr UiText cli_confirm_write{u"将系数 %1 写入 %2 上的每个模块？[y/N]",
                                          u"Write coefficient %1 to every module on %2? [y/N]"};
inline constexpr UiText cli_write_failed{u"写入过程失败", u"the write sequence failed"};
inline constexpr UiText cli_verify_failed{
    u"校验失败：5 秒内模块没有报告系数 %1 且读数接近 %2 V",
    u"verification failed: the module did not report coefficient %1 with a reading near %2 V "
    u"within 5 s"};
inline constexpr UiText cli_before_after{
    u"校准前：%1 V，系数 %2\n校准后：%3 V，系数 %4\n",
    u"before: %1 V, coefficient %2\nafter: %3 V, coefficient %4\n"};

} // namespace ui_text

} // namespace qrw
