/*
 * Builds the dialer's window in code: a status bar, groups for entries and numbers, statistics,
 * traffic and the state log, plus the tray menu. Every signal is routed to a handler through
 * app::guard. The dialling sequence itself lives in Road, which reaches back into the window and
 * into VelRasCon through TRoadHost. Choosing an entry loads its dial parameters, its stored
 * numbers, its saved password and its time counters; the previous entry's numbers are written
 * first. While a line is up, a one-second timer reads the traffic counters, advances the time
 * counters and notices when the line is gone. FormDestroy stores the state once, and destroyed_
 * guards it.
 */
#include "dialer/window/inetdial.h"

#include "common/dialmsg.h"
#include "common/strs.h"
#include "dialer/controls/nprop.h"
#include "dialer/controls/orvctrls.h"
#include "dialer/controls/orvwave.h"
#include "dialer/phones.h"
#include "dialer/ras/velrascon.h"
#include "dialer/ras/velrasper.h"
#include "dialer/service.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/ui/desktop.h"
#include "platform/ui/trayhost.h"
#include "platform/ui/widgets.h"
#include "platform/userdirs.h"
#include "tray/trayshell.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>

namespace {

// u turns UTF-8 literals into Qt text, and cp turns the same literals into the program's code-page
// AnsiString. fromAnsi goes back from code-page bytes to Qt text.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
AnsiString cp(const char* utf8) { return codepage::fromUtf8(utf8); }
QString fromAnsi(std::string_view s) { return codepage::toUnicode(s); }

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression. The names matter: the traffic captions are found again later by name.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The text is given in UTF-8. By default it is aligned left and centred vertically.
QLabel* label(QWidget* parent, const char* name, const char* text, QRect place,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = named(new QLabel(u(text), parent), name);
    l->setGeometry(place);
    l->setAlignment(align);
    return l;
}

// A flat button that shows its frame only under the mouse, with a hint.
QToolButton* toolButton(QWidget* parent, const char* name, const char* hint, QRect place)
{
    auto* b = named(new QToolButton(parent), name);
    b->setGeometry(place);
    b->setToolTip(u(hint));
    b->setAutoRaise(true);
    return b;
}

// Form geometry (client co-ordinates, pixels). The window is as wide as the
// design, or wider where the font needs it (the traffic group and the status
// bar hold their widest texts).
constexpr int kClientWidth = 332;
constexpr int kTopHeight = 164;     // gbEntries and gbPhones
constexpr int kEntriesWidth = 176;  // gbEntries; gbPhones takes the rest
constexpr int kLineTop = 36;        // bLine in gbStat
// Two traffic rows at y 16 and y 38, each 16 high, plus a margin: 38 + 16 + 8 = 62.
constexpr int kTraficHeight = 62;
constexpr int kStatusHeight = 130;  // gbStatus
constexpr int kBarHeight = 20;      // slStatus

// The columns of a traffic row, left to right (pixels): its caption, the
// total, the unit "B", the rate, the unit "CPS" and the graph; 2 pixels
// between the total and "B", the rate and "CPS", "CPS" and the graph. Each
// is the design's width, or wider to hold its widest text: both captions;
// for the rate, the largest the counters give; for a total, twelve digits
// (a connection's traffic stays below a terabyte).
struct TTrafficColumns {
    // With these design widths, GroupWidth is 8+70+72+2+12+52+2+26+2+70+8 = 324. Adding 8 gives
    // exactly kClientWidth, 332.
    int Caption = 70, Total = 72, Bytes = 12, Speed = 52, Cps = 26, Graph = 70;
    // 8 pixels of margin on each side, plus the three 2-pixel gaps named above.
    int GroupWidth() const { return 8 + Caption + Total + 2 + Bytes + Speed + 2 + Cps + 2 + Graph + 8; }
};

TTrafficColumns trafficColumns(const QFontMetrics& fm)
{
    // Keeps the design width unless one of the texts, plus 2 pixels, is wider. For example, a
    // caption measuring 75 pixels widens 70 to 77.
    auto fit = [&](int design, std::initializer_list<QString> texts) {
        int w = design;
        for (const QString& t : texts) w = std::max(w, fm.horizontalAdvance(t) + 2);
        return w;
    };
    // The rate column must hold the largest 32-bit count, grouped the same way the timer shows
    // rates.
    const AnsiString widestRate = GroupedNumber(std::numeric_limits<uint32_t>::max());
    const AnsiString widestTotal = " 888" + GroupedNumber(888888888);
    TTrafficColumns c;
    c.Caption = fit(c.Caption, {u("Получено:"), u("Отправлено:")});
    c.Total = fit(c.Total, {fromAnsi(widestTotal)});
    c.Bytes = fit(c.Bytes, {u("B")});
    // The graph column is not fitted here: the graph takes whatever width is left in its row.
    c.Speed = fit(c.Speed, {fromAnsi(widestRate)});
    c.Cps = fit(c.Cps, {u("CPS")});
    return c;
}

// The status bar's panels (speed, client address, number dialled, time on
// line): the design's widths, or wider to hold their widest usual texts with
// 8 pixels to spare: a six-digit speed, a full IPv4 address, an eleven-digit
// (long-distance) number, the longest time on line.
std::array<int, 4> panelWidths(const QFontMetrics& fm)
{
    // Same order as the panels: speed, address, number, time on line. SecsToStr(kDayWrap) stands
    // for the longest time on line the counter reaches.
    const QString widest[4] = {fromAnsi(SpeedText(999999)), u("255.255.255.255"), u("88888888888"),
                               fromAnsi(SecsToStr(kDayWrap))};
    std::array<int, 4> widths = {90, 90, 65, 65};
    // For example, a text measuring 100 pixels makes its panel 108 wide, while one measuring 50
    // keeps the design's 90.
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], fm.horizontalAdvance(widest[i]) + 8);
    return widths;
}

// Images of the menu's items.
enum { imDial = 5, imHangUp = 6, imExit = 7, imRestore = 8, imHide = 9, imEntries = 10, imOptions = 11 };

// Maps a menu image index to one of the style's standard icons. An index outside the enum gives an
// empty icon.
QIcon image(const QWidget* w, int index)
{
    QStyle::StandardPixmap p = QStyle::SP_CustomBase;
    switch (index) {
    case imDial: p = QStyle::SP_MediaPlay; break;
    case imHangUp: p = QStyle::SP_MediaStop; break;
    case imExit: p = QStyle::SP_DialogCloseButton; break;
    case imRestore: p = QStyle::SP_TitleBarNormalButton; break;
    case imHide: p = QStyle::SP_TitleBarMinButton; break;
    case imEntries: p = QStyle::SP_DirIcon; break;
    case imOptions: p = QStyle::SP_FileDialogDetailedView; break;
    default: return {};
    }
    return w->style()->standardIcon(p);
}

}  // namespace

// ---- creation ----------------------------------------------------------------

// What the road asks of the window and of the service.
class TIDial::TRoadHost final : public TDialRoadHost {
public:
    // Holds a reference to the window that owns it through roadHost_, so it never outlives the
    // window.
    explicit TRoadHost(TIDial& Dial) : d(Dial) {}

    // One flag per row of the number list, top to bottom, as Road sees the order of dialling.
    std::vector<bool> CheckedNumbers() const override
    {
        std::vector<bool> checked;
        for (int i = 0; i < d.lbNumbers->count(); ++i) checked.push_back(d.NumberChecked(i));
        return checked;
    }
    int SelectedNumber() const override { return d.SelectedNumber(); }
    void SelectNumber(int Row) override
    {
        // The buttons follow the new selection, as they do after a click.
        d.SelectNumber(Row);
        d.EDNumbers();
    }
    // Dialling needs both an entry chosen in the box and a name read for it; CurrentEntry stays
    // empty until cbEntriesChange succeeds once.
    bool EntryReady() const override { return d.cbEntries->currentIndex() >= 0 && !d.CurrentEntry.empty(); }

    void Pause(int Ms) override { d.Sleep(Ms); }
    int StartAttempt(ras::HRASCONN& Handle) override
    {
        // The number is cut to 255 bytes, then shown in the dialled-number panel before the
        // attempt starts.
        const AnsiString number = LeftStr(d.NumberText(d.SelectedNumber()), 255);
        d.slPanels[2]->setText(fromAnsi(number));
        d.AddLog(cp("Подготовка к соединению с ") + d.CurrentEntry);
        d.DialEnabled(false);
        // Login and password are read from the fields at each attempt, so edits made since the
        // entry was loaded are used.
        d.VelRasCon->UserName = codepage::fromUnicode(d.eLogin->text());
        d.VelRasCon->Password = codepage::fromUnicode(d.ePassword->text());
        // The prefix chooses tone or pulse dialling from the option, so 123 dialled with tone on
        // becomes "T123".
        d.VelRasCon->PhoneNumber = (DialerOptions.Tone ? "T" : "P") + number;
        return d.VelRasCon->Dial(Handle);
    }
    // Hang-up becomes available only once Dial has produced an attempt.
    void AttemptStarted() override
    {
        d.sbHangUp->setEnabled(true);
        d.mPHangUp->setEnabled(true);
    }
    // After a refused attempt, the service's status text is logged and dialling is enabled again.
    void AttemptRefused() override
    {
        d.AddLog(d.VelRasCon->StatusText);
        d.Beep();
        d.DialEnabled(true);
    }
    void HangUp(ras::HRASCONN Handle) override { d.VelRasCon->HangUp(Handle); }
    void HangUpWait(ras::HRASCONN Handle, bool StateEvents) override
    {
        // Waits at most 3000 ms for the hang-up to complete.
        d.VelRasCon->HangUpWait(Handle, 0, StateEvents, 3000);
    }

    void ShowState(uint16_t State) override
    {
        // The tray hint always follows the state, even when its text is empty; only non-empty
        // texts reach the log.
        const AnsiString t = ConnectedStatus(State);
        d.icTray->SetHint(t);
        if (!t.empty()) d.AddLog(t);
    }
    void LogError() override { d.AddLog(d.VelRasCon->StatusText); }
    void ReadLine(ras::HRASCONN Handle) override
    {
        // A zero result means the projection was read, and only then is the client address shown
        // in its panel.
        if (d.VelRasCon->ReadProjection(Handle) == 0) d.slPanels[1]->setText(fromAnsi(d.VelRasCon->ClientIP));
        // The traffic is counted from here, also when the projection could not
        // be read: the first sample is taken once the connection is known to
        // the statistics.
        d.VelRasPer->ResetStats();
        if (SystemLevel == 2) d.VelRasPer->SetConnHandle(1, Handle);
        d.VelRasPer->ReadStats();
        // These bases make the first timer tick measure a rate from this moment, not from the
        // start of the counters.
        d.XmitBase = d.VelRasPer->GetXmitBytes(0);
        d.RecvBase = d.VelRasPer->GetRecvBytes(0);
        d.TickBase = sysclock::tickCount();
    }
    void LineUp() override
    {
        // Image 1 is the connected picture, the second one added to the tray's icons.
        d.IconTray(1);
        d.PlayWav("Connect");
        if (DialerOptions.HideOnConnect) trayhost::hideToTray(&d);
        d.tTimeOnLine->SetEnabled(true);
        // Runs one tick at once, so the panels fill without waiting a second for the timer.
        d.tTimeOnLineTimer();
    }
    void LineDown(bool WasOnline) override { d.DisconnInfo(WasOnline); }
    void HangUpStarted() override
    {
        d.sbHangUp->setEnabled(false);
        d.mPHangUp->setEnabled(false);
        d.DialEnabled(true);
    }
    void RedialTimer(bool On) override { d.tReDial->SetEnabled(On); }
    bool RedialOption() const override { return DialerOptions.ReDial; }
    int RedialCount() const override { return DialerOptions.RedialCount; }

    // Handles used for the messages exchanged with the pager; ZelvoWindow is read from wherever
    // ReadZelvoHandle keeps it.
    winmsg::HWND OwnWindow() const override { return app::applicationWindow().handle(); }
    winmsg::HWND ZelvoWindow() const override { return ReadZelvoHandle(); }
    // The message goes out with an lParam of 0.
    void Post(winmsg::HWND To, uint32_t Msg, uint32_t WParam) override { winmsg::postMessage(To, Msg, WParam, 0); }

private:
    TIDial& d;
};

// Road is bound to *roadHost_. Members are initialised in declaration order, so roadHost_ has to
// be declared before Road in the class.
TIDial::TIDial(QWidget* Parent)
    : TTrayForm(Parent), roadHost_(std::make_unique<TRoadHost>(*this)), Road(*roadHost_)
{
    setObjectName("IDial");
    setWindowTitle(u(DialerTitle));
    // A single border with the system menu and the minimise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont small = font();
    // The font is capped at 8 points and never enlarged. The layout's pixel constants are sized
    // for it, and the metrics in createControls are taken from it.
    small.setPointSizeF(std::min<qreal>(small.pointSizeF(), 8.0));
    setFont(small);
    // The window hides to the tray, so closing or hiding it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // The number dialog, the beep and the pause are function members that can be replaced.
    // Cancelling the dialog gives nullopt.
    ShowNumberDialog = [this](const QString& caption, const AnsiString& text) -> std::optional<AnsiString> {
        TNumberProp dialog(this);
        dialog.setWindowTitle(caption);
        dialog.SetNumber(text);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Number();
    };
    Beep = [] { QApplication::beep(); };
    // Blocks the calling thread for the whole pause.
    Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    // Controls must exist before the signals are bound to them, and both before FormCreate fills
    // them.
    createControls();
    bindEvents();
    app::guard([this] { FormCreate(); });
}

TIDial::~TIDial()
{
    // The pager's messages are detached first, so none reaches a window that is being torn down.
    app::applicationWindow().onMessage = nullptr;
    // closeEvent may already have stored the state; destroyed_ keeps FormDestroy to a single run.
    if (!destroyed_) FormDestroy();
    VelRasCon->OnStateChanged = nullptr;
}

void TIDial::createControls()
{
    client = named(new QWidget(this), "client");
    setCentralWidget(client);
    // Measured with the small font the constructor set, so every fitted width below matches the
    // text that is drawn.
    const QFontMetrics metrics(font());

    // The status bar: four centred panels.
    slStatus = named(new QStatusBar(this), "slStatus");
    slStatus->setSizeGripEnabled(false);
    slStatus->setFixedHeight(kBarHeight);
    setStatusBar(slStatus);
    const std::array<int, 4> widths = panelWidths(metrics);
    for (int i = 0; i < 4; ++i) {
        slPanels[i] = new QLabel(slStatus);
        slPanels[i]->setObjectName(QString::fromLatin1("slPanel%1").arg(i));
        slPanels[i]->setAlignment(Qt::AlignCenter);
        slPanels[i]->setFixedWidth(widths[static_cast<size_t>(i)]);
        slPanels[i]->setFrameShape(QFrame::Panel);
        slPanels[i]->setFrameShadow(QFrame::Sunken);
        slStatus->addWidget(slPanels[i]);
    }

    const TTrafficColumns traffic = trafficColumns(metrics);
    // The client is as wide as the widest of three things: the design, the traffic group plus its
    // 8-pixel frame, and the status bar with its fitted panels.
    const int clientWidth = std::max({kClientWidth, traffic.GroupWidth() + 8, slStatus->minimumSizeHint().width()});
    const int groupWidth = clientWidth - 8;

    // Connection.
    gbEntries = named(new QGroupBox(u("Соединение"), client), "gbEntries");
    gbEntries->setGeometry(4, 2, kEntriesWidth, kTopHeight);
    // 176 - 16 = 160 pixels inside the entries group.
    const int inner = gbEntries->width() - 16;
    cbEntries = named(new QComboBox(gbEntries), "cbEntries");
    cbEntries->setGeometry(8, 18, inner, 22);
    lLogin = label(gbEntries, "lLogin", "Логин:", {8, 42, inner, 14});
    eLogin = named(new QLineEdit(gbEntries), "eLogin");
    eLogin->setGeometry(8, 56, inner, 21);
    lPassw = label(gbEntries, "lPassw", "Пароль:", {8, 78, inner, 14});
    ePassword = named(new QLineEdit(gbEntries), "ePassword");
    ePassword->setGeometry(8, 92, inner, 21);
    widgets::maskWithStars(ePassword);
    cbSavePassword = named(new QCheckBox(u("Сохранить пароль"), gbEntries), "cbSavePassword");
    cbSavePassword->setGeometry(8, 115, inner, 18);
    cbSavePassword->setToolTip(u("Сохраняет пароль, для последующего \nиспользования. Для защиты от шпионов\n"
                                 "пароль хранится в другом месте."));
    tbDial = named(new QFrame(gbEntries), "tbDial");
    tbDial->setGeometry(8, 134, inner, 24);
    // The dial button takes 160/2 - 4 = 76 pixels. Hang-up starts at 76 and takes 160 - 80 + 4 =
    // 84.
    sbDial = toolButton(tbDial, "sbDial", "Установить соединение", {0, 0, inner / 2 - 4, 24});
    sbDial->setText(u("Звонить"));
    sbDial->setIcon(image(this, imDial));
    sbDial->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sbHangUp = toolButton(tbDial, "sbHangUp", "Разорвать соединение", {inner / 2 - 4, 0, inner - inner / 2 + 4, 24});
    sbHangUp->setText(u("Разорвать"));
    sbHangUp->setIcon(image(this, imHangUp));
    sbHangUp->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Stays disabled until an attempt has started (AttemptStarted).
    sbHangUp->setEnabled(false);

    // Telephones.
    gbPhones = named(new QGroupBox(u("Телефоны"), client), "gbPhones");
    // The numbers group starts 4 pixels after the entries group and fills the rest. With a
    // 332-pixel client, that is x 184 and width 144, ending 4 pixels from the edge.
    gbPhones->setGeometry(gbEntries->x() + gbEntries->width() + 4, 2, clientWidth - kEntriesWidth - 12, kTopHeight);
    lbNumbers = named(new QListWidget(gbPhones), "lbNumbers");
    lbNumbers->setGeometry(8, 18, gbPhones->width() - 16, 112);
    lbNumbers->setSelectionMode(QAbstractItemView::SingleSelection);
    tbEdit = named(new QFrame(gbPhones), "tbEdit");
    // The edit bar's place is set again in FormCreate, just under the number list.
    tbEdit->setGeometry(8, 134, lbNumbers->width(), 24);
    sbAdd = toolButton(tbEdit, "sbAdd", "Добавить номер", {0, 0, 22, 24});
    sbAdd->setText(u("+"));
    sbDel = toolButton(tbEdit, "sbDel", "Удалить номер", {22, 0, 22, 24});
    sbDel->setText(u("−"));
    sbEdit = toolButton(tbEdit, "sbEdit", "Изменить номер", {44, 0, 22, 24});
    sbEdit->setText(u("…"));
    auto* separator = named(new QFrame(tbEdit), "tbEditSeparator");
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(68, 3, 4, 18);
    sbUp = toolButton(tbEdit, "sbUp", "Переместить вверх", {74, 0, 22, 24});
    sbUp->setArrowType(Qt::UpArrow);
    sbDn = toolButton(tbEdit, "sbDn", "Переместить вниз", {96, 0, 22, 24});
    sbDn->setArrowType(Qt::DownArrow);

    // Statistics: all entries above the line, the selected entry below it.
    gbStat = named(new QGroupBox(u("Статистика"), client), "gbStat");
    // Twice the line's height, enough for both halves. ShowEntryStatistics cuts it to the upper
    // half when entry statistics are hidden.
    gbStat->setGeometry(4, kTopHeight + 3, groupWidth, 2 * kLineTop);
    const int half = (groupWidth - 16) / 2;
    lMonth = label(gbStat, "lMonth", "В этом месяце:", {8, 17, 90, 14});
    stMonth = label(gbStat, "stMonth", "", {100, 17, half - 92, 14});
    lDay = label(gbStat, "lDay", "Сегодня:", {8 + half + 8, 17, 56, 14});
    stDay = label(gbStat, "stDay", "", {8 + half + 66, 17, half - 66, 14});
    bLine = named(new QFrame(gbStat), "bLine");
    bLine->setFrameShape(QFrame::HLine);
    bLine->setFrameShadow(QFrame::Sunken);
    bLine->setGeometry(8, kLineTop, groupWidth - 16, 2);
    lCaptionEntry = label(gbStat, "lCaptionEntry", "Текущего соединения", {8, kLineTop + 2, groupWidth - 16, 14},
                          Qt::AlignCenter);
    lMonthEntry = label(gbStat, "lMonthEntry", "В этом месяце:", {8, kLineTop + 17, 90, 14});
    stMonthEntry = label(gbStat, "stMonthEntry", "", {100, kLineTop + 17, half - 92, 14});
    lDayEntry = label(gbStat, "lDayEntry", "Сегодня:", {8 + half + 8, kLineTop + 17, 56, 14});
    stDayEntry = label(gbStat, "stDayEntry", "", {8 + half + 66, kLineTop + 17, half - 66, 14});

    // Traffic.
    gbTrafic = named(new QGroupBox(u("Трафик"), client), "gbTrafic");
    // y 0 is provisional: ShowEntryStatistics stacks this group and the log under the statistics.
    gbTrafic->setGeometry(4, 0, groupWidth, kTraficHeight);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    auto trafficRow = [&](int y, const char* names[5], const char* caption, const char* hints[3], QLabel*& total,
                          QLabel*& bytes, QLabel*& speed, QLabel*& cps, TOrvPerf*& graph) {
        int x = 8;
        // Returns the current cell and moves x past it and its gap, so each column starts where
        // the previous one ended.
        auto next = [&](int width, int gap = 0) {
            const QRect place(x, y, width, 16);
            x += width + gap;
            return place;
        };
        label(gbTrafic, names[0], caption, next(traffic.Caption));
        total = label(gbTrafic, names[1], "", next(traffic.Total, 2), right);
        total->setToolTip(u(hints[0]));
        bytes = label(gbTrafic, names[2], "B", next(traffic.Bytes));
        bytes->setToolTip(u("Байт"));
        speed = label(gbTrafic, names[3], "", next(traffic.Speed, 2), right);
        speed->setToolTip(u(hints[1]));
        cps = label(gbTrafic, names[4], "CPS", next(traffic.Cps, 2));
        cps->setToolTip(u("Символов в секунду"));
        graph = new TOrvPerf(gbTrafic);
        // The graph starts 2 pixels above the row, is 20 high, and reaches to 8 pixels from the
        // group's right edge.
        graph->setGeometry(x, y - 2, groupWidth - 8 - x, 20);
        graph->setToolTip(u(hints[2]));
        graph->LineColor = QColor(0, 128, 128);
    };
    const char* recvNames[5] = {"lRecv", "stRecv", "lRecvBytes", "stSpeedRecv", "lRecvCps"};
    const char* recvHints[3] = {"Получено байтов", "Скорость получения байтов", "График скорости получения байтов"};
    trafficRow(16, recvNames, "Получено:", recvHints, stRecv, lRecvBytes, stSpeedRecv, lRecvCps, PerfRecv);
    // The row's caption label is not returned by trafficRow, so it is found again by the object
    // name given above.
    lRecv = gbTrafic->findChild<QLabel*>("lRecv");
    PerfRecv->setObjectName("PerfRecv");
    const char* xmitNames[5] = {"lXmit", "stXmit", "lXmitBytes", "stSpeedXmit", "lXmitCps"};
    const char* xmitHints[3] = {"Отправлено байтов", "Скорость отправки байтов", "График скорости отправки байтов"};
    trafficRow(38, xmitNames, "Отправлено:", xmitHints, stXmit, lXmitBytes, stSpeedXmit, lXmitCps, PerfXmit);
    lXmit = gbTrafic->findChild<QLabel*>("lXmit");
    PerfXmit->setObjectName("PerfXmit");

    // The state log.
    gbStatus = named(new QGroupBox(u("Состояние"), client), "gbStatus");
    gbStatus->setGeometry(4, 0, groupWidth, kStatusHeight);
    ConnLog = named(new QPlainTextEdit(gbStatus), "ConnLog");
    ConnLog->setGeometry(8, 17, groupWidth - 16, kStatusHeight - 25);
    ConnLog->setReadOnly(true);
    ConnLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ConnLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ConnLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    // The tray menu.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    mPShow = PopupMenu1->addAction(image(this, imRestore), u("Восстановить"));
    mPShow->setObjectName("mPShow");
    PopupMenu1->addSeparator()->setObjectName("N1");
    mPEntries = named(new QMenu(u("Соединения"), PopupMenu1), "mPEntries");
    mPEntries->setIcon(image(this, imEntries));
    PopupMenu1->addMenu(mPEntries);
    mPEntriesGroup = new QActionGroup(mPEntries);
    // At most one entry is checked, and none is allowed. cbEntriesChange relies on this when it
    // unchecks everything.
    mPEntriesGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // This separator is hidden together with the entries submenu.
    mPTire = PopupMenu1->addSeparator();
    mPTire->setObjectName("mPTire");
    mPDial = PopupMenu1->addAction(image(this, imDial), u("Звонить"));
    mPDial->setObjectName("mPDial");
    mPHangUp = PopupMenu1->addAction(image(this, imHangUp), u("Разорвать связь"));
    mPHangUp->setObjectName("mPHangUp");
    mPHangUp->setEnabled(false);
    PopupMenu1->addSeparator()->setObjectName("N2");
    mOptions = named(new QMenu(u("Настройка"), PopupMenu1), "mOptions");
    mOptions->setIcon(image(this, imOptions));
    PopupMenu1->addMenu(mOptions);
    auto option = [&](const char* name, const char* caption) {
        QAction* a = mOptions->addAction(u(caption));
        a->setObjectName(name);
        a->setCheckable(true);
        return a;
    };
    mPAutoRun = option("mPAutoRun", "Автозапуск с системой");
    mPAutoDial = option("mPAutoDial", "Автосоединение");
    mPHideOnRun = option("mPHideOnRun", "Свернуть при запуске");
    mPHideOnConnect = option("mPHideOnConnect", "Свернуть при соединении");
    mPTone = option("mPTone", "Тональный набор");
    PopupMenu1->addSeparator()->setObjectName("N4");
    mPExit = PopupMenu1->addAction(image(this, imExit), u("Выход"));
    mPExit->setObjectName("mPExit");

    icTray = named(new TOrvTrayIcon(this), "icTray");
    icTray->Icons()->AddResource(QString::fromLatin1(DialerOffLineIconResource));
    icTray->Icons()->AddResource(QString::fromLatin1(DialerConnectedIconResource));
    icTray->SetHint("Orvanta Dialer");
    icTray->SetPopupMenu(PopupMenu1);

    VelRasCon = named(new TVelRasCon(this), "VelRasCon");
    VelRasPer = named(new TVelRasPer(this), "VelRasPer");
    VelRasPer->KeyDUNConn = "ConnectSpeed";
    VelRasPer->KeyDUNXmit = "TotalBytesXmit";
    VelRasPer->KeyDUNRecv = "TotalBytesRecvd";
    // Ticks every second while a line is up. tReDial gets its interval from the options in
    // FormCreate.
    tTimeOnLine = named(new TTimer(this, [this] { tTimeOnLineTimer(); }), "tTimeOnLine");
    tTimeOnLine->SetInterval(1000);
    tReDial = named(new TTimer(this, [this] { tReDialTimer(); }), "tReDial");
    Wav = named(new TOrvWavePlayer(this), "Wav");
    Wav->SetAsync(true);
    Wav->SetLoop(false);
}

void TIDial::bindEvents()
{
    auto click = [this](auto* sender, auto signal, auto handler) {
        // Signal arguments are dropped: each handler reads the widget's state itself.
        connect(sender, signal, this, [this, handler] { app::guard([&] { (this->*handler)(); }); });
    };
    // activated fires only on the user's choice. Code that sets the index calls cbEntriesChange
    // itself, so a programmatic change never runs it twice.
    connect(cbEntries, &QComboBox::activated, this, [this] { app::guard([this] { cbEntriesChange(); }); });
    click(cbSavePassword, &QCheckBox::toggled, &TIDial::cbSavePasswordClick);
    // textChanged also fires when code sets the text, which happens when an entry is loaded.
    click(ePassword, &QLineEdit::textChanged, &TIDial::ePasswordChange);
    click(lbNumbers, &QListWidget::itemSelectionChanged, &TIDial::lbNumbersClick);
    click(sbAdd, &QToolButton::clicked, &TIDial::sbAddClick);
    click(sbDel, &QToolButton::clicked, &TIDial::sbDelClick);
    click(sbEdit, &QToolButton::clicked, &TIDial::sbEditClick);
    click(sbUp, &QToolButton::clicked, &TIDial::sbUpClick);
    click(sbDn, &QToolButton::clicked, &TIDial::sbDnClick);
    click(sbDial, &QToolButton::clicked, &TIDial::sbDialClick);
    click(sbHangUp, &QToolButton::clicked, &TIDial::sbHangUpClick);
    click(mPShow, &QAction::triggered, &TIDial::mPShowClick);
    click(mPDial, &QAction::triggered, &TIDial::sbDialClick);
    click(mPHangUp, &QAction::triggered, &TIDial::sbHangUpClick);
    click(mPAutoRun, &QAction::triggered, &TIDial::mPAutoRunClick);
    click(mPAutoDial, &QAction::triggered, &TIDial::mPAutoDialClick);
    click(mPHideOnRun, &QAction::triggered, &TIDial::mPHideOnRunClick);
    click(mPHideOnConnect, &QAction::triggered, &TIDial::mPHideOnConnectClick);
    click(mPTone, &QAction::triggered, &TIDial::mPToneClick);
    click(mPExit, &QAction::triggered, &TIDial::mPExitClick);
    connect(mPEntriesGroup, &QActionGroup::triggered, this,
            [this](QAction* item) { app::guard([&] { EntryClick(item); }); });

    icTray->OnDblClick = [this](TOrvTrayIcon*) { mPShowClick(); };
    VelRasCon->OnStateChanged = [this](TVelRasCon*) { VelRasConStateChanged(); };
    // Messages from the pager; the handled flag is not passed on.
    app::applicationWindow().onMessage = [this](const winmsg::Message& msg) {
        bool handled = false;
        app::guard([&] { aeMainMessage(msg, handled); });
    };
}

void TIDial::FormCreate()
{
    // A registry file that cannot be read is kept aside, once, and the
    // settings start afresh instead of being lost at the next save.
    const AnsiString kept = KeepUnreadableSettings();
    if (!kept.empty()) AddLog(cp("Не удалось прочитать настройки, файл сохранён как ") + kept);

    // 1. The tray shows the caption and the off-line picture.
    icTray->SetHint(DialerTitle);
    IconTray(0);
    icTray->Loaded();

    // 2. The two tool bars side by side, below the number list.
    tbEdit->move(lbNumbers->x(), lbNumbers->y() + lbNumbers->height() + 4);
    // Puts the dial bar at the same height as the edit bar.
    tbDial->move(tbDial->x(), tbEdit->y());

    // 3. The place of the frame's top-left corner; the window manager places
    // the window on a first run.
    int32_t left = -1, top = -1, height = -1, width = -1;
    ReadPosition("Main", left, top, height, width);
    // -1 means no position is stored yet.
    if (left != -1 && top != -1) move(left, top);

    // 4 to 10.
    LoadDialerOptions();
    // Index -1 means no entry has been loaded, so the first cbEntriesChange writes no previous
    // entry's numbers.
    PrevEntryIndex = -1;
    HasSavedPassword = false;
    SavedPassword.clear();
    OnlineSecs = EntryMonthSecs = EntryDaySecs = 0;
    Road.Reset();
    stMonth->setText(fromAnsi(SecsToStr(DialerOptions.MonthSecs)));
    stDay->setText(fromAnsi(SecsToStr(DialerOptions.DaySecs)));
    // The option is in seconds, the timer interval in milliseconds.
    tReDial->SetInterval(DialerOptions.RedialDelay * 1000);
    mPAutoRun->setChecked(DialerOptions.AutoRun);
    mPAutoDial->setChecked(DialerOptions.ReDial);
    mPHideOnRun->setChecked(DialerOptions.HideOnRun);
    mPHideOnConnect->setChecked(DialerOptions.HideOnConnect);
    mPTone->setChecked(DialerOptions.Tone);

    // 11.
    if (VelRasCon->CheckRasApi()) {
        eLogin->clear();
        ePassword->clear();
        VelRasCon->ReadPhoneBookEntries();
        std::vector<AnsiString>& entries = VelRasCon->PhoneBookEntries;
        // Ordered by text comparison; names that compare equal keep the service's order. The item
        // data holds the name's raw code-page bytes, which EntryName returns.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const AnsiString& a, const AnsiString& b) { return codepage::compareText(a, b) < 0; });
        for (const AnsiString& e : entries) {
            cbEntries->addItem(fromAnsi(e), QByteArray(e.data(), static_cast<qsizetype>(e.size())));
        }
        const int count = static_cast<int>(entries.size());
        if (count > 0) {
            cbEntries->setCurrentIndex(EntryToSelect(DialerOptions.EntryIndex, count));
            // setCurrentIndex does not emit activated, so the entry is loaded here.
            cbEntriesChange();
        }
        // The menu is built after the first load. cbEntriesChange found no items to check then, so
        // the check comes from the Checked argument here.
        for (int i = 0; i < count; ++i) EntryMenuItem(i, entries[static_cast<size_t>(i)], i == cbEntries->currentIndex());
        // The per-entry half and the entries submenu are shown only when there is more than one
        // entry to choose from.
        ShowEntryStatistics(count > 1);
        TTapiLocationSummary summary;
        TTapiLocation location;
        TTapiCountry country;
        TTapiCard card;
        VelRasCon->ReadTranslateCaps(summary, location, country, card);
        // Starts the counters that the on-line timer reads.
        if (!VelRasPer->StartStats(true, true)) AddLog(cp("Статистика не доступна!"));
    } else {
        AddLog(cp("RAS не установлен!"));
        // Without the service, the entry statistics stay visible.
        ShowEntryStatistics(true);
    }

    // 12, 13: the pager finds this window from now on; without a runtime
    // folder it has no handle, and the log says why.
    EDNumbers();
    const AnsiString noRuntime = userdirs::runtimeDirFault();
    if (!noRuntime.empty()) AddLog(noRuntime);
    // Publishes this window's handle.
    SaveHandle(app::applicationWindow().handle());

    // 14.
    app::application().ShowMainForm = !DialerOptions.HideOnRun;
}

void TIDial::ShowEntryStatistics(bool Show)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lCaptionEntry, bLine, lMonthEntry, lDayEntry, stMonthEntry,
                                                      stDayEntry}) {
        w->setVisible(Show);
    }
    mPEntries->menuAction()->setVisible(Show);
    mPTire->setVisible(Show);
    // 72 pixels with the entry half, 36 without it.
    gbStat->resize(gbStat->width(), Show ? 2 * bLine->y() : bLine->y());
    // Stacks the traffic group 3 pixels under the statistics and the log 2 pixels under the
    // traffic.
    gbTrafic->move(gbTrafic->x(), gbStat->y() + gbStat->height() + 3);
    gbStatus->move(gbStatus->x(), gbTrafic->y() + gbTrafic->height() + 2);
    // The window is fixed to the groups' total. With everything shown: 164 + 72 + 130 + 62 + 20 +
    // 8 = 456 pixels high; without the entry half, 420.
    setFixedSize(gbStat->width() + 8,
                 gbPhones->height() + gbStat->height() + gbStatus->height() + gbTrafic->height() + kBarHeight + 8);
}

// ---- the log, the panels, the tray ------------------------------------------------

void TIDial::AddLog(const AnsiString& Text)
{
    // An empty text logs a blank line with no time, used to separate connections.
    const AnsiString line = Text.empty() ? AnsiString() : LogLine(sysclock::now().time(), Text);
    QTextCursor c(ConnLog->document());
    c.movePosition(QTextCursor::Start);
    // New lines go at the top. The first is inserted without a newline into the empty document;
    // every later one brings its own newline, which pushes the older lines down.
    c.insertText(logStarted_ ? fromAnsi(line) + QLatin1Char('\n') : fromAnsi(line));
    logStarted_ = true;
    // Keeps the newest line in view.
    ConnLog->moveCursor(QTextCursor::Start);
}

std::vector<AnsiString> TIDial::LogLines() const
{
    std::vector<AnsiString> out;
    // An empty document still has one block; without logStarted_ it would read as one blank line.
    if (!logStarted_) return out;
    // Top to bottom, so the newest line comes first.
    for (QTextBlock b = ConnLog->document()->begin(); b.isValid(); b = b.next())
        out.push_back(codepage::fromUnicode(b.text()));
    return out;
}

void TIDial::DialEnabled(bool On)
{
    sbDial->setEnabled(On);
    mPDial->setEnabled(On);
    // The entry can't be changed while an attempt or a line is in progress.
    cbEntries->setEnabled(On);
    mPEntries->menuAction()->setEnabled(On);
}

void TIDial::EDNumbers()
{
    const int row = SelectedNumber();
    // Delete and edit need at least one number; their handlers still check for a selection.
    sbDel->setEnabled(lbNumbers->count() > 0);
    sbEdit->setEnabled(sbDel->isEnabled());
    sbUp->setEnabled(row > 0);
    sbDn->setEnabled(row < lbNumbers->count() - 1);
}

// Index 0 is the off-line picture and 1 the connected one, in the order they were added.
void TIDial::IconTray(int N) { icTray->SetIcon(icTray->Icons()->GetIcon(N)); }

// ---- entries -----------------------------------------------------------------

AnsiString TIDial::EntryName(int Index) const
{
    // Out of range gives an empty name, as for PrevEntryIndex -1 after a failed first load.
    if (Index < 0 || Index >= cbEntries->count()) return {};
    return cbEntries->itemData(Index).toByteArray().toStdString();
}

void TIDial::EntryClick(QAction* Item)
{
    Item->setChecked(true);
    // The item's data is its index in the combo box, set by EntryMenuItem.
    cbEntries->setCurrentIndex(Item->data().toInt());
    cbEntriesChange();
}

void TIDial::EntryMenuItem(int Index, const AnsiString& Caption, bool Checked)
{
    QAction* item = mPEntries->addAction(fromAnsi(Caption));
    item->setCheckable(true);
    item->setChecked(Checked);
    item->setData(Index);
    mPEntriesGroup->addAction(item);
}

void TIDial::cbEntriesChange()
{
    const int index = cbEntries->currentIndex();
    // Choosing the entry that is already loaded does nothing, so its numbers are not re-read over
    // unsaved edits.
    if (index == PrevEntryIndex || index == -1) return;
    CurrentEntry = EntryName(index);
    VelRasCon->EntryName = CurrentEntry;
    int r = VelRasCon->ReadDialParams();
    // Properties are read only when the dial parameters were read.
    if (r == 0) r = VelRasCon->ReadEntryProperties();
    if (r != 0) {
        AddLog(VelRasCon->StatusText);
        Beep();
        // The loaded numbers still belong to the previous entry: its name and
        // its place in the list and the menu come back, so they are never
        // stored under the entry that could not be read.
        CurrentEntry = EntryName(PrevEntryIndex);
        VelRasCon->EntryName = CurrentEntry;
        cbEntries->setCurrentIndex(PrevEntryIndex);
        const QList<QAction*> items = mPEntries->actions();
        // Without a previous entry, any menu check is taken away instead.
        if (PrevEntryIndex >= 0 && PrevEntryIndex < items.size()) {
            items[PrevEntryIndex]->setChecked(true);
        } else if (QAction* checked = mPEntriesGroup->checkedAction()) {
            checked->setChecked(false);
        }
        return;
    }
    eLogin->setText(fromAnsi(VelRasCon->UserName));
    // The list still holds the previous entry's numbers, so they are written under its name before
    // being replaced.
    if (PrevEntryIndex != -1) WritePhones(EntryName(PrevEntryIndex));
    // Cleared so that an entry with no stored state does not inherit the previous entry's
    // password.
    HasSavedPassword = false;
    SavedPassword.clear();
    ReadPhones(CurrentEntry);
    const AnsiString password = DecodePassword(SavedPassword);
    // setText re-runs ePasswordChange, which encodes the shown password again. setChecked emits
    // toggled only when the box actually changes, and HasSavedPassword then follows the box.
    ePassword->setText(fromAnsi(password));
    cbSavePassword->setChecked(HasSavedPassword && !password.empty());
    stMonthEntry->setText(fromAnsi(SecsToStr(EntryMonthSecs)));
    stDayEntry->setText(fromAnsi(SecsToStr(EntryDaySecs)));
    // An entry with no stored numbers starts with its own number, checked.
    if (lbNumbers->count() == 0 && !VelRasCon->LocalPhoneNumber.empty()) AddNumber(VelRasCon->LocalPhoneNumber, true);
    PrevEntryIndex = index;
    // Remembered so the next start selects this entry.
    DialerOptions.EntryIndex = index;
    // Selects the first number; an empty list clears the selection instead.
    SelectNumber(0);
    EDNumbers();
    mPDial->setText(u("Звонить (") + fromAnsi(CurrentEntry) + u(")"));
    const QList<QAction*> items = mPEntries->actions();
    if (index < items.size()) items[index]->setChecked(true);
}

void TIDial::ReadPhones(const AnsiString& Entry)
{
    // The stored state replaces the list and this entry's password and counters; EntryState
    // gathers the same fields back.
    TEntryState state;
    ::ReadPhones(Entry, state);
    lbNumbers->clear();
    for (const TPhoneRow& row : state.Phones) AddNumber(row.Number, row.Checked);
    HasSavedPassword = state.HasSavedPassword;
    SavedPassword = state.SavedPassword;
    EntryMonthSecs = state.EntryMonthSecs;
    EntryDaySecs = state.EntryDaySecs;
}

void TIDial::WritePhones(const AnsiString& Entry) { ::WritePhones(Entry, EntryState()); }

TEntryState TIDial::EntryState() const
{
    TEntryState state;
    for (int i = 0; i < lbNumbers->count(); ++i) state.Phones.push_back({NumberText(i), NumberChecked(i)});
    state.HasSavedPassword = HasSavedPassword;
    state.SavedPassword = SavedPassword;
    state.EntryMonthSecs = EntryMonthSecs;
    state.EntryDaySecs = EntryDaySecs;
    return state;
}

// ---- login and password ------------------------------------------------------------

void TIDial::cbSavePasswordClick()
{
    HasSavedPassword = cbSavePassword->isChecked();
    ePasswordChange();
}

void TIDial::ePasswordChange()
{
    if (HasSavedPassword) {
        // Only a password that is to be saved is encoded, cut to 255 bytes first.
        SavedPassword = EncodePassword(LeftStr(codepage::fromUnicode(ePassword->text()), 255));
    } else {
        SavedPassword.clear();
    }
}

// ---- the numbers -------------------------------------------------------------

AnsiString TIDial::NumberText(int Row) const
{
    const QListWidgetItem* item = lbNumbers->item(Row);
    // The number comes from the item's stored bytes, not its displayed text, so its code-page
    // bytes round-trip. A row that doesn't exist gives an empty number.
    return item ? item->data(Qt::UserRole).toByteArray().toStdString() : AnsiString();
}

bool TIDial::NumberChecked(int Row) const
{
    const QListWidgetItem* item = lbNumbers->item(Row);
    return item && item->checkState() == Qt::Checked;
}

int TIDial::SelectedNumber() const
{
    const QListWidgetItem* item = lbNumbers->currentItem();
    // A current item can exist without being selected; only a selected one counts, otherwise the
    // result is -1.
    return item && item->isSelected() ? lbNumbers->row(item) : -1;
}

void TIDial::AddNumber(const AnsiString& Number, bool Checked)
{
    auto* item = new QListWidgetItem(fromAnsi(Number), lbNumbers);
    item->setData(Qt::UserRole, QByteArray(Number.data(), static_cast<qsizetype>(Number.size())));
    // The check box marks whether the number takes part in dialling.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TIDial::SelectNumber(int Row)
{
    // Any row outside the list, including -1, clears the current row.
    if (Row < 0 || Row >= lbNumbers->count()) {
        lbNumbers->setCurrentRow(-1);
        return;
    }
    lbNumbers->setCurrentRow(Row, QItemSelectionModel::ClearAndSelect);
}

void TIDial::SwapNumbers(int A, int B)
{
    // The rows' contents are swapped rather than the items themselves: text, stored bytes and
    // check. Both rows must exist, which the callers check.
    QListWidgetItem* a = lbNumbers->item(A);
    QListWidgetItem* b = lbNumbers->item(B);
    const QString text = a->text();
    const QVariant data = a->data(Qt::UserRole);
    const Qt::CheckState check = a->checkState();
    a->setText(b->text());
    a->setData(Qt::UserRole, b->data(Qt::UserRole));
    a->setCheckState(b->checkState());
    b->setText(text);
    b->setData(Qt::UserRole, data);
    b->setCheckState(check);
}

void TIDial::lbNumbersClick() { EDNumbers(); }

void TIDial::sbAddClick()
{
    const auto text = ShowNumberDialog(u("Добавить телефон"), AnsiString());
    if (!text) return;
    // A new number is always checked.
    AddNumber(AddedNumber(*text), true);
    EDNumbers();
}

void TIDial::sbEditClick()
{
    const int row = SelectedNumber();
    if (row < 0) return;
    const auto text = ShowNumberDialog(u("Изменить телефон"), NumberText(row));
    if (!text) return;
    const AnsiString number = EditedNumber(*text);
    QListWidgetItem* item = lbNumbers->item(row);
    item->setText(fromAnsi(number));
    item->setData(Qt::UserRole, QByteArray(number.data(), static_cast<qsizetype>(number.size())));
    EDNumbers();
}

void TIDial::sbDelClick()
{
    const int row = SelectedNumber();
    if (row < 0) return;
    delete lbNumbers->takeItem(row);
    // Selects the row that took the deleted one's place, or the new last row. Deleting row 2 of 3
    // selects row 1; an emptied list gives -1, which clears the selection.
    SelectNumber(std::min(row, lbNumbers->count() - 1));
    EDNumbers();
}

void TIDial::sbUpClick()
{
    const int row = SelectedNumber();
    if (row <= 0) return;
    SwapNumbers(row, row - 1);
    SelectNumber(row - 1);
    EDNumbers();
}

void TIDial::sbDnClick()
{
    const int row = SelectedNumber();
    if (row < 0 || row >= lbNumbers->count() - 1) return;
    SwapNumbers(row, row + 1);
    SelectNumber(row + 1);
    EDNumbers();
}

// ---- options -----------------------------------------------------------------

void TIDial::Toggle(bool& Flag, QAction* Item)
{
    // The item is set from the flag, so the menu and the option agree even though triggering a
    // checkable action has already flipped it.
    Flag = !Flag;
    Item->setChecked(Flag);
}

void TIDial::mPAutoRunClick() { Toggle(DialerOptions.AutoRun, mPAutoRun); }

void TIDial::mPAutoDialClick() { Toggle(DialerOptions.ReDial, mPAutoDial); }

void TIDial::mPHideOnRunClick() { Toggle(DialerOptions.HideOnRun, mPHideOnRun); }

void TIDial::mPHideOnConnectClick() { Toggle(DialerOptions.HideOnConnect, mPHideOnConnect); }

void TIDial::mPToneClick() { Toggle(DialerOptions.Tone, mPTone); }

// ---- showing and hiding --------------------------------------------------------

void TIDial::FormShow()
{
    mPShow->setText(u("Спрятать"));
    mPShow->setIcon(image(this, imHide));
    // The dial bar is sized to hold both buttons.
    tbDial->resize(sbDial->width() + sbHangUp->width(), tbDial->height());
    if (!StartingMinimized()) RestoreFromMinimized();
}

void TIDial::FormHide()
{
    mPShow->setText(u("Восстановить"));
    mPShow->setIcon(image(this, imRestore));
}

void TIDial::mPShowClick() { ShowHide(); }

void TIDial::contextMenuEvent(QContextMenuEvent* Event)
{
    if (trayhost::available()) {
        TTrayForm::contextMenuEvent(Event);
        return;
    }
    // Without a tray, the tray's menu opens over the window.
    PopupMenu1->popup(Event->globalPos());
    Event->accept();
}

// Goes through closeEvent, so it is refused while a line is up.
void TIDial::mPExitClick() { close(); }

// ---- closing -------------------------------------------------------------------

void TIDial::closeEvent(QCloseEvent* Event)
{
    // Refused while a connection is up, unless the program must end.
    if (!destroyed_ && Road.Online() && !terminating_) {
        Event->ignore();
        return;
    }
    Event->accept();
    if (!destroyed_) FormDestroy();
    // OnClosed runs after FormDestroy has stored the state.
    if (OnClosed) OnClosed();
}

void TIDial::Terminate()
{
    // Set before close, so a line that is up no longer blocks the close.
    terminating_ = true;
    // No box (the number's dialog, an error's report) waits for an answer now.
    widgets::closeDialogsWhileEnding(this);
    close();
}

void TIDial::FormDestroy()
{
    // Set first, so closeEvent and the destructor don't run this a second time.
    destroyed_ = true;
    tTimeOnLine->SetEnabled(false);
    // An attempt or a line of this program goes with it; a pager that waits
    // for an attempt is told none will come.
    app::guard([this] { Road.Destroy(); });
    app::guard([this] {
        const QPoint place = desktop::placeToStore(this);
        // Only the position is stored; the size is written as -1.
        WritePosition("Main", place.x(), place.y(), -1, -1, false);
    });
    app::guard([this] { WritePhones(CurrentEntry); });
    app::guard([] { SaveHandle(0); });
    app::guard([] { SaveDialerOptions(); });
}

// ---- dialling ------------------------------------------------------------------

void TIDial::sbDialClick() { Road.DialClick(); }

void TIDial::sbHangUpClick() { Road.HangUpClick(); }

void TIDial::VelRasConStateChanged() { Road.StateChanged(VelRasCon->ConnectState, VelRasCon->ConnectError); }

void TIDial::tReDialTimer() { Road.RedialTimerFired(); }

void TIDial::tTimeOnLineTimer()
{
    VelRasPer->ReadStats();
    const uint32_t now = sysclock::tickCount();
    // Unsigned subtraction survives the tick counter's wrap. With TickBase 0xFFFFFF00 and now
    // 0x100, elapsed is 0x200, which is 512 ms.
    const uint32_t elapsed = now - TickBase;
    const uint64_t xmit = VelRasPer->GetXmitBytes(0);
    const uint64_t recv = VelRasPer->GetRecvBytes(0);
    // Each rate covers the bytes since the previous tick over the time since then. Afterwards the
    // bases move on to this tick.
    const uint32_t xmitRate = TrafficRate(xmit, XmitBase, elapsed);
    const uint32_t recvRate = TrafficRate(recv, RecvBase, elapsed);
    XmitBase = xmit;
    RecvBase = recv;
    TickBase = now;

    const int32_t speed = VelRasPer->GetConnSpeed(0);
    slPanels[0]->setText(fromAnsi(SpeedText(speed)));
    stRecv->setText(fromAnsi(GroupedNumber(recv)));
    stSpeedRecv->setText(fromAnsi(GroupedNumber(recvRate)));
    PerfRecv->AddValue(recvRate);
    stXmit->setText(fromAnsi(GroupedNumber(xmit)));
    stSpeedXmit->setText(fromAnsi(GroupedNumber(xmitRate)));
    PerfXmit->AddValue(xmitRate);

    // Each counter gains one second per tick and wraps at its limit: a day for the time on line
    // and the daily counters, a month for the monthly ones.
    OnlineSecs = CountUp(OnlineSecs, kDayWrap);
    const AnsiString online = SecsToStr(OnlineSecs);
    slPanels[3]->setText(fromAnsi(online));
    DialerOptions.MonthSecs = CountUp(DialerOptions.MonthSecs, kMonthWrap);
    stMonth->setText(fromAnsi(SecsToStr(DialerOptions.MonthSecs)));
    DialerOptions.DaySecs = CountUp(DialerOptions.DaySecs, kDayWrap);
    stDay->setText(fromAnsi(SecsToStr(DialerOptions.DaySecs)));
    EntryMonthSecs = CountUp(EntryMonthSecs, kMonthWrap);
    stMonthEntry->setText(fromAnsi(SecsToStr(EntryMonthSecs)));
    EntryDaySecs = CountUp(EntryDaySecs, kDayWrap);
    stDayEntry->setText(fromAnsi(SecsToStr(EntryDaySecs)));
    icTray->SetHint(OnlineHint(speed, online));

    // A list that could not be read says nothing of the line: it stays.
    const int listed = VelRasCon->RefreshConnections();
    // Only a full read, or one cut short because the buffer was too small, tells anything about
    // the line.
    if (listed != 0 && listed != ras::ERROR_BUFFER_TOO_SMALL) return;
    if (VelRasCon->Connections.Count() > 0) return;
    // A readable list with no connections means the line is gone.
    Road.LineLost();
}

void TIDial::DisconnInfo(bool WasOnline)
{
    tTimeOnLine->SetEnabled(false);
    for (QLabel* panel : slPanels) panel->clear();
    stRecv->clear();
    stSpeedRecv->clear();
    stXmit->clear();
    stSpeedXmit->clear();
    PerfRecv->Clear();
    PerfXmit->Clear();
    OnlineSecs = 0;
    // The numbers and the options are stored after every disconnect, not only at exit.
    WritePhones(CurrentEntry);
    SaveDialerOptions();
    IconTray(0);
    // The disconnect sound plays only when the line had come up.
    if (WasOnline) PlayWav("Disconnect");
    icTray->SetHint(DialerTitle);
    sbHangUp->setEnabled(false);
    mPHangUp->setEnabled(false);
    DialEnabled(true);
    AddLog(cp("Соединение разорвано"));
    // A blank line separates this connection from the next in the log.
    AddLog(AnsiString());
}

void TIDial::PlayWav(const AnsiString& Name)
{
    Wav->Stop();
    // The file name is relative, with a backslash separator, as in "Sounds\Connect.wav".
    Wav->WaveFile = "Sounds\\" + Name + ".wav";
    Wav->Play();
}

// ---- messages of the pager -------------------------------------------------------

void TIDial::aeMainMessage(const winmsg::Message& Msg, bool& Handled)
{
    switch (Msg.msg) {
    case WM_DIAL_CONNECT:
        // The message's wParam goes to Road unchanged.
        Road.PagerConnect(Msg.wParam);
        Handled = true;
        break;
    case WM_DIAL_HANGUP:
        Road.PagerHangUp();
        Handled = true;
        break;
    case WM_DIAL_SHOW:
        show();
        RestoreFromMinimized();
        // Restores the window from the tray and brings it to the front when the pager asks for it.
        SwitchToWindow(this, true);
        Handled = true;
        break;
    // Any other message is left unhandled.
    default: break;
    }
}
