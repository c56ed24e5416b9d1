#include "dialogframe.h"
#include "inputbox.h"
#include "msgbox.h"

#include "modalanswer.h"

#include <QDialog>
#include <QInputDialog>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// The toolkit's windows as Windows draws them, on Qt's windows platform (under Wine, on a
// virtual X server): the message box is the system's own, the editor's and the prompt's frames
// cannot be resized.
namespace {

// What a system message box shows, read through its controls.
struct SeenBox
{
    QString title;
    QString text;
    QList<int> buttons; // the command ids of its buttons: IDOK, IDYES, IDNO ...
    bool exclamation = false;
    int defaultButton = 0;
};

QString windowText(HWND window)
{
    wchar_t text[1024] {};
    GetWindowTextW(window, text, 1024);
    return QString::fromWCharArray(text);
}

// The first message box (a dialog of the system's class) of the thread's windows.
HWND findBox(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[32] {};
            GetClassNameW(window, name, 32);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<HWND *>(result) = window;
            return FALSE;
        },
        LPARAM(&found));
    return found;
}

SeenBox look(HWND box)
{
    SeenBox seen;
    seen.title = windowText(box);
    seen.text = windowText(GetDlgItem(box, 0xFFFF)); // the box's text control
    for (int id : { IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO }) {
        const HWND button = GetDlgItem(box, id);
        if (button && IsWindowVisible(button))
            seen.buttons << id;
    }
    const HICON exclamation = LoadIconW(nullptr, IDI_EXCLAMATION);
    std::pair<HICON, bool> icon(exclamation, false);
    EnumChildWindows(
        box,
        [](HWND child, LPARAM result) -> BOOL {
            auto *pair = reinterpret_cast<std::pair<HICON, bool> *>(result);
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON
                && IsWindowVisible(child)
                && HICON(SendMessageW(child, STM_GETICON, 0, 0)) == pair->first)
                pair->second = true;
            return TRUE;
        },
        LPARAM(&icon));
    seen.exclamation = icon.second;
    for (int id : seen.buttons) {
        if ((GetWindowLongW(GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            seen.defaultButton = id;
    }
    return seen;
}

// Answers the next system message box of this thread from another thread, as a person would:
// `act` gets the box and what it shows, and presses a key or a button. Waits up to 20 s.
class BoxAnswer
{
public:
    explicit BoxAnswer(std::function<void(HWND, const SeenBox &)> act)
        : m_thread([this, act, thread = GetCurrentThreadId()] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until) {
                if (HWND box = findBox(thread)) {
                    m_seen = look(box);
                    m_answered = true;
                    act(box, m_seen);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~BoxAnswer() { m_thread.join(); }

    bool answered() const { return m_answered; }
    const SeenBox &seen() const { return m_seen; }

private:
    SeenBox m_seen;
    std::atomic<bool> m_answered = false;
    std::thread m_thread;
};

// A key as the keyboard gives it, to the box's control that has the focus.
void press(HWND box, WPARAM key)
{
    GUITHREADINFO info {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info);
    const HWND target = info.hwndFocus ? info.hwndFocus : box;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, LPARAM(1 | (3U << 30)));
}

constexpr LONG_PTR kResizable = WS_THICKFRAME | WS_MAXIMIZEBOX;

// A fixed-size dialog that asks for its frame as the editor does.
class FixedDialog : public QDialog
{
public:
    FixedDialog()
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setFixedSize(557, 414);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        AskForFixedDialogFrame(this);
        QDialog::showEvent(event);
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestSystemWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBox_data();
    void messageBox();
    void editorFrame();
    void promptFrame();
};

void TestSystemWindows::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
}

void TestSystemWindows::messageBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<bool>("exclamation");
    QTest::addColumn<int>("defaultButton");

    QTest::newRow("0: OK") << 0 << true << QList<int> { IDOK } << false << IDOK;
    QTest::newRow("0 without a title") << 0 << false << QList<int> { IDOK } << false << IDOK;
    QTest::newRow("4: Yes and No") << 4 << true << QList<int> { IDYES, IDNO } << false << IDYES;
    QTest::newRow("48: OK and the exclamation")
        << 48 << true << QList<int> { IDOK } << true << IDOK;
    QTest::newRow("4 + 256: No default")
        << 4 + 256 << true << QList<int> { IDYES, IDNO } << false << IDNO;
}

// The box shows the text exactly (no markup), the title or the application's, the buttons, the
// icon and the default button the style asks for; Enter gives the default button's answer.
void TestSystemWindows::messageBox()
{
    QFETCH(int, style);
    QFETCH(bool, titled);
    QFETCH(QList<int>, buttons);
    QFETCH(bool, exclamation);
    QFETCH(int, defaultButton);
    const QString text = QStringLiteral("<b>Line 3:</b> Expected \"END SUB\" – ü €");
    const std::optional<QString> title = titled
        ? std::optional<QString>(QStringLiteral("The Tervale Classic Server"))
        : std::nullopt;

    int got = 0;
    {
        const BoxAnswer answer([](HWND box, const SeenBox &) { press(box, VK_RETURN); });
        got = MsgBox(text, style, title);
        QVERIFY(answer.answered());
        QCOMPARE(answer.seen().title, title.value_or(QStringLiteral("Project1")));
        QCOMPARE(answer.seen().text, text);
        QCOMPARE(answer.seen().buttons, buttons);
        QCOMPARE(answer.seen().exclamation, exclamation);
        QCOMPARE(answer.seen().defaultButton, defaultButton);
    }
    QCOMPARE(got, defaultButton); // IDOK, IDYES and IDNO are vbOK, vbYes and vbNo

    // The other button, clicked.
    const int other
        = buttons.size() > 1 && buttons.front() == defaultButton ? buttons.back() : buttons.front();
    {
        const BoxAnswer answer([other](HWND box, const SeenBox &) {
            PostMessageW(GetDlgItem(box, other), BM_CLICK, 0, 0);
        });
        got = MsgBox(text, style, title);
        QVERIFY(answer.answered());
    }
    QCOMPARE(got, other);
}

// The editor's frame: no border to resize it by, no maximise box, its size kept.
void TestSystemWindows::editorFrame()
{
    FixedDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto window = reinterpret_cast<HWND>(dialog.winId());
    QCOMPARE(GetWindowLongPtrW(window, GWL_STYLE) & kResizable, 0);
    RECT client {};
    GetClientRect(window, &client);
    QCOMPARE(QSize(client.right - client.left, client.bottom - client.top), QSize(557, 414));
    QCOMPARE(dialog.size(), QSize(557, 414));
}

void TestSystemWindows::promptFrame()
{
    LONG_PTR style = -1;
    const ModalAnswer answer("QInputDialog", [&style](QWidget *w) {
        style = GetWindowLongPtrW(reinterpret_cast<HWND>(w->winId()), GWL_STYLE);
        static_cast<QInputDialog *>(w)->reject();
    });
    QCOMPARE(InputBox(QStringLiteral("Script Name"), QStringLiteral("Script Name")), QString());
    QVERIFY(answer.answered());
    QVERIFY(style != -1);
    QCOMPARE(style & kResizable, 0);
}

QTEST_MAIN(TestSystemWindows)
#include "tst_systemwindows_win.moc"
