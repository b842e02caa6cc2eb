#pragma once
// The two languages of the main window: the captions that change with the
// language, the controls that take the face "Arial" whenever a language is
// applied, and the names that assistive tools read. All are data, applied in
// the order given.

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace qrw {

struct MainWindowControls;

// A control named by its array and index, as the form names it.
struct ControlRef {
    QStringView array;
    int index;
};

// One caption in both languages. A null text means "not set" in that
// language.
struct CaptionRow {
    ControlRef control;
    QStringView chinese;
    QStringView english;
};

// The caption table, in the order of application. The last row (Option1(0)
// "Chinese") has no Chinese text: the Chinese column never sets it, so once
// English has been chosen the button keeps the caption "Chinese".
extern const std::array<CaptionRow, 14> caption_table;

// The controls that take the face below in both languages, in order. Only
// the face changes; size, weight and style stay as the form made them.
extern const std::array<ControlRef, 27> font_list;
inline constexpr QStringView language_font_face = u"Arial";

// What assistive tools read for the controls that show no caption of their
// own, in both languages. Lamps and indicators read their name joined with
// their state (state_name).
enum class AccessiblePart : std::uint8_t { Whole, UpArrow, DownArrow };
struct AccessibleRow {
    QStringView control; // the form's name of the control
    AccessiblePart part; // the arrows are parts of the up-down
    QStringView chinese;
    QStringView english;
};
extern const std::array<AccessibleRow, 10> accessible_names;

// A lamp's or indicator's name with its state: "UP: on", "UP：开".
QString state_name(QStringView name, bool on, bool chinese);

// Sets the chosen column of the caption table, then the face of the font
// list, then the accessible names, then the toolkit's own texts
// (use_toolkit_texts). `chinese` chooses the column; the caller keeps
// `Language`.
void apply_language(MainWindowControls& controls, bool chinese);

// A text of the context menu and of the windows it opens, in both
// languages; in() picks the column the same way as the message rule does.
struct UiText {
    QStringView chinese;
    QStringView english;
    QString in(bool chinese_language) const
    {
        return (chinese_language ? chinese : english).toString();
    }
};

// The texts of the context menu and of the extra windows. "%1" marks where a
// value goes.
namespace ui_text {
// Context menu of the main window.
inline constexpr UiText menu_link_monitor{u"通讯监视…", u"Link monitor…"};
// The link monitor window.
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
inline constexpr UiText no_input_lit{u"无输入", u"no input on"};
// The tooltip of a live value that no accepted tick has renewed.
inline constexpr UiText stale_since{u"自 %1 起未更新：%2", u"Not updated since %1: %2"};
inline constexpr UiText coefficient_refused{u"寄存器 27 超出范围", u"register 27 out of range"};
inline constexpr UiText record_to_file{u"记录到文件…", u"Record to file…"};
inline constexpr UiText trend{u"趋势图", u"Trend"};
// Recording.
inline constexpr UiText record_file_title{u"记录到文件", u"Record to file"};
inline constexpr UiText csv_files{u"CSV 文件 (*.csv)", u"CSV files (*.csv)"};
inline constexpr UiText record_cannot_start{u"无法记录到 %1：\n%2", u"Cannot record to %1:\n%2"};
inline constexpr UiText record_stopped{u"记录已停止（%1）：\n%2\n\n轮询继续进行。",
                                       u"Recording to %1 stopped:\n%2\n\nPolling goes on."};
inline constexpr UiText file_removed{u"文件已被删除或改名", u"the file was removed or renamed"};
inline constexpr UiText file_read_only{u"文件已被设为只读", u"the file was made read-only"};
// The trend window.
inline constexpr UiText trend_title{u"QRW418 趋势图", u"QRW418 Trend"};
inline constexpr UiText span{u"时间范围", u"Span"};
inline constexpr UiText minutes{u"%1 分钟", u"%1 min"};
inline constexpr UiText save_image{u"保存图片…", u"Save image…"};
inline constexpr UiText save_data{u"保存数据…", u"Save data…"};
inline constexpr UiText png_files{u"PNG 图片 (*.png)", u"PNG images (*.png)"};
inline constexpr UiText cannot_save{u"无法保存 %1：\n%2", u"Cannot save %1:\n%2"};
inline constexpr UiText dc_input_axis{u"DC 输入 (V)", u"DC input (V)"};
} // namespace ui_text

// The toolkit's own texts (the standard buttons of message boxes and dialogs:
// OK, Cancel, Retry) in Chinese while `chinese`, from the toolkit's Chinese
// translation; its built-in English otherwise. Where the translation is not
// installed the texts stay English.
void use_toolkit_texts(bool chinese);

// Where the PC lacks the form's Windows fonts ("宋体", "Arial"), names faces
// that look and measure alike, so that the fixed layout still holds its texts.
// Runs by itself when the application object is created; calling it again is
// harmless.
void install_font_substitutes();

} // namespace qrw
