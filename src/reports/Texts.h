#pragma once

#include <QString>
#include <QStringList>

// Captions and messages of the reports.
namespace reports {

inline const QString kSummaryCaption = QStringLiteral("生成简况表");
inline const QString kSummaryButton = QStringLiteral("生成简况表  ");
// In the order of a summary row's cells. The window reads this list and kSummaryWidths by the same
// column index, so both need summary::kColumns entries.
inline const QStringList kSummaryHeadings = {QStringLiteral("县区编码"),   QStringLiteral("学校编码"),
                                             QStringLiteral("起始流水号"), QStringLiteral("结束流水号"),
                                             QStringLiteral("实际考生数"), QStringLiteral("空号数")};
inline constexpr int kSummaryWidths[] = {60, 60, 80, 80, 80, 50};

// The conversion error that ends a build at a school.
inline QString notANumber(const QString& unitCode, const QString& last) {
    return QStringLiteral("县区学校编码“%1”的结束流水号“%2”不是整数，简况表生成到此为止，请仔细核对！")
        .arg(unitCode, last);
}
// A school code with blanks at an end: trimmed, it is no school's code, and its rows cannot be found.
inline QString schoolNotFound(const QString& unitCode) {
    return QStringLiteral("县区学校编码“%1”首尾含有空格（学业水平测试号有多余的空格），按此编码找不到该校的考生，"
                          "简况表生成到此为止，请仔细核对！")
        .arg(unitCode);
}
// Candidates without a TestNumber belong to no school.
inline QString withoutNumber(int count) {
    return QStringLiteral("有%1名学生的学业水平测试号为空，没有计入简况表，请仔细核对！").arg(count);
}

// Results of the command-line verbs.
inline QString csvNotWritten(const QString& file, const QString& reason) {
    return QStringLiteral("无法写入简况表文件“%1”：%2").arg(file, reason);
}
inline QString csvLeftAlone(const QString& file) {
    return QStringLiteral("简况表不完整，文件“%1”没有写入。").arg(file);
}
inline QString pdfWritten(const QString& file, int pages) {
    return QStringLiteral("存根表已写入“%1”，共%2页。").arg(file, QString::number(pages));
}

// The exam-room stub table.
inline QString sentToPrinter(const QString& printer, int pages) {
    return QStringLiteral("存根表已送往打印机“%1”，共%2页。").arg(printer, QString::number(pages));
}
inline QString noSuchPrinter(const QString& printer) {
    return QStringLiteral("找不到打印机“%1”：请检查打印机的名称（lpstat -p 列出本机的打印机）。").arg(printer);
}
inline const QString kNoDefaultPrinter =
    QStringLiteral("没有默认打印机：请用 --printer 给出打印机的名称，或在系统中设置默认打印机。");
inline QString printerCannotStart(const QString& printer) {
    return QStringLiteral("打印机“%1”无法开始打印。").arg(printer);
}
inline QString printerFailed(const QString& printer) {
    return QStringLiteral("打印作业未能交给打印机“%1”。").arg(printer);
}

// What CUPS says, in the operator's words whatever the locale (CUPS's own go to the system log).
// An IPP status of a refused request (ipp_status_t).
inline QString cupsStatus(int status) {
    switch (status) {
    case 0x401: // forbidden
    case 0x402: // not authenticated
    case 0x403: // not authorized
        return QStringLiteral("没有使用这台打印机的权限");
    case 0x406: // not found
    case 0x407: // gone
        return QStringLiteral("打印机不存在");
    case 0x40A: // document format not supported
    case 0x411: // document format error
        return QStringLiteral("打印机不能处理这种文件");
    case 0x408: // request entity too large
        return QStringLiteral("打印文件太大");
    case 0x405: // timeout
    case 0x502: // service unavailable
        return QStringLiteral("打印服务器没有响应");
    case 0x506: // not accepting jobs
    case 0x50A: // printer is deactivated
        return QStringLiteral("打印机不接受新的打印作业");
    case 0x507: // busy
    case 0x505: // temporary
        return QStringLiteral("打印机正忙，请稍后再试");
    case 0x50B: // too many jobs
    case 0x50C: // too many documents
        return QStringLiteral("打印队列已满，请稍后再试");
    case 0x504: // device
        return QStringLiteral("打印机设备出错");
    case 0x1000: // authentication canceled
    case 0x1002: // upgrade required
        return QStringLiteral("打印服务器要求登录或加密连接");
    default:
        return QStringLiteral("打印服务出错（IPP 状态 0x%1）").arg(status, 4, 16, QLatin1Char('0'));
    }
}
// A printer-state-reasons keyword, its -error, -warning or -report suffix taken off.
inline QString cupsReason(QString keyword) {
    for (const char* suffix : {"-error", "-warning", "-report"})
        if (keyword.endsWith(QLatin1String(suffix)))
            keyword.chop(qsizetype(qstrlen(suffix)));
    static const struct {
        const char* keyword;
        const char* text;
    } kReasons[] = {
        {"paused", "已被暂停"},
        {"media-empty", "缺纸"},
        {"media-needed", "缺纸"},
        {"media-low", "纸张不足"},
        {"media-jam", "卡纸"},
        {"input-tray-missing", "纸盒未装好"},
        {"toner-empty", "墨粉用完"},
        {"toner-low", "墨粉不足"},
        {"marker-supply-empty", "墨水或墨粉用完"},
        {"marker-supply-low", "墨水或墨粉不足"},
        {"door-open", "打印机的门开着"},
        {"cover-open", "打印机的盖子开着"},
        {"offline", "打印机脱机"},
        {"shutdown", "打印机已关闭"},
        {"timed-out", "打印机没有响应"},
        {"connecting-to-device", "正在连接打印机"},
        {"moving-to-paused", "正在暂停"},
        {"stopping", "正在停止"},
        {"stopped-partly", "部分功能停止"},
        {"spool-area-full", "打印服务器的磁盘已满"},
        {"cups-missing-filter", "缺少打印这种文件的过滤程序"},
        {"cups-insecure-filter", "打印过滤程序的权限不安全"},
        {"cups-waiting-for-job-completed", "正在等待上一个作业完成"},
        {"hold-new-jobs", "新作业被暂缓"},
        {"fuser-over-temp", "定影器过热"},
        {"fuser-under-temp", "定影器正在预热"},
    };
    for (const auto& r : kReasons)
        if (keyword == QLatin1String(r.keyword))
            return QString::fromUtf8(r.text);
    return QStringLiteral("其他原因");
}
inline QString cupsReasons(const QStringList& keywords) {
    QStringList texts;
    for (const QString& k : keywords)
        if (const QString t = cupsReason(k); !texts.contains(t))
            texts << t;
    return texts.join(QStringLiteral("、"));
}
inline QString printServerUnreachable(const QString& server) {
    return QStringLiteral("无法连接打印服务器“%1”：请检查打印服务（CUPS）是否在运行、网络是否连通，存根表没有打印。")
        .arg(server);
}
inline QString printerNotAccepting(const QString& printer, const QStringList& reasons) {
    return QStringLiteral(
               "打印机“%1”不接受新的打印作业%2，存根表没有打印。请让打印机重新接受作业（cupsaccept %1）后再打印。")
        .arg(printer,
             reasons.isEmpty() ? QString() : QStringLiteral("（") + cupsReasons(reasons) + QStringLiteral("）"));
}
// The sizes the queue has, the first few of them named.
inline QString printerWithoutA4(const QString& printer, const QStringList& sizes) {
    QString has;
    if (!sizes.isEmpty()) {
        has = QStringLiteral("（它的纸张有") + sizes.mid(0, 5).join(QStringLiteral("、"));
        if (sizes.size() > 5)
            has += QStringLiteral("等%1种").arg(sizes.size());
        has += QStringLiteral("）");
    }
    return QStringLiteral("打印机“%1”不能打印A4纸%2，存根表没有打印。请选择一台能打印A4纸的打印机。").arg(printer, has);
}
// The job went to a stopped queue: it waits there until the queue is enabled again.
inline QString printerStopped(const QString& printer, int job, const QStringList& reasons) {
    return QStringLiteral(
               "打印机“%1”已停止（%2），存根表（作业 %1-%3）在打印队列中等待，打印机恢复（cupsenable %1）后才会打印；"
               "不再需要时可用 cancel %1-%3 取消。")
        .arg(printer, reasons.isEmpty() ? QStringLiteral("原因不明") : cupsReasons(reasons), QString::number(job));
}
inline QString printerRefusedJob(const QString& printer, int status) {
    return QStringLiteral("打印作业未能交给打印机“%1”：%2。").arg(printer, cupsStatus(status));
}
inline const QString kStubCaption = QStringLiteral("打印准考证存根表");
inline const QString kStubTitle = QStringLiteral("青岚省普通高中2009年6月学业水平测试考场存根表");
inline QString stubHeader(const QString& areaName, const QString& areaCode, const QString& room) {
    return QStringLiteral("考区名称：%1，考区代码：%2，考场序号：%3").arg(areaName, areaCode, room);
}
inline const QString kNoPhoto = QStringLiteral("无照片");
// An offset that would push the print off the printable area, refused before printing.
inline const QString kAcross = QStringLiteral("横向偏移");
inline const QString kDown = QStringLiteral("纵向偏移");
inline QString offsetOff(const QString& which, int given, int least, int most) {
    return QStringLiteral(
               "%1%2毫米会使存根表超出打印机的可打印区域，没有打印。%1最大为%3毫米，最小为%4毫米，请修改后再打印。")
        .arg(which, QString::number(given), QString::number(most), QString::number(least));
}
// The parts of the page, as the warning names them.
inline const QString kPartTitle = QStringLiteral("标题");
inline const QString kPartHeader = QStringLiteral("考区考场一行");
inline const QString kPartLegend = QStringLiteral("左侧的栏目名");
inline const QString kPartStubs = QStringLiteral("存根");
inline const QString kEdgeTop = QStringLiteral("上边");
inline const QString kEdgeBottom = QStringLiteral("下边");
inline const QString kEdgeLeft = QStringLiteral("左边");
inline const QString kEdgeRight = QStringLiteral("右边");
inline QString outsideBy(const QString& edge, int mm) {
    return QStringLiteral("%1超出%2毫米").arg(edge, QString::number(mm));
}
// No offset keeps the table inside the printable area (a printer with wide margins): printed as
// it stands.
inline QString offsetsCannotFit(const QStringList& outside) {
    return QStringLiteral(
               "打印机的可打印区域放不下整张存根表，任何偏移都不能使它完整：%1。已照样打印，超出的部分可能印不出来。")
        .arg(outside.join(QStringLiteral("；")));
}
inline const QString kLegendPhoto = QStringLiteral("电子照片");
inline const QString kLegendSeat = QStringLiteral("座位序号");
inline const QString kLegendId = QStringLiteral("身份证号");
inline const QString kLegendName = QStringLiteral("姓名");
inline const QString kLegendNumber = QStringLiteral("准考证号");
inline const QString kFontSong = QStringLiteral("宋体");
inline const QString kFontHei = QStringLiteral("黑体");
inline const QString kFontLi = QStringLiteral("隶书");
inline QString stubTotal(int n) {
    return QStringLiteral("学生总数：%1").arg(n);
}
inline QString stubProgress(int done, int total) {
    return QStringLiteral("人数：%1/%2").arg(done).arg(total);
}
// A stored photo that is no picture prints as an empty box; the operator learns whose.
inline QString unreadablePhotos(const QStringList& subNumbers) {
    return QStringLiteral("以下%1名考生的照片无法读取，打印为“无照片”：%2")
        .arg(QString::number(subNumbers.size()), subNumbers.join(QStringLiteral("、")));
}

} // namespace reports
