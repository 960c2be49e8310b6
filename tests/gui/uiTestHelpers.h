#pragma once
// Helpers of the user-interface tests: the real main window on a fake
// endpoint, settings store and HTTP client, datagrams of emulated
// interfaces, firmware files in a temporary folder, and a watcher that acts
// on the next modal window (a test must never hang in a modal loop).

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "link/defines.h"
#include "link/deviceLink.h"
#include "platform/qt/qtLogFile.h"
#include "platform/qt/taskTimer.h"
#include "store/firmwareManager.h"
#include "store/serverAddress.h"
#include "tests/support/fakeHttpClient.h"
#include "tests/support/fakeSettingsStore.h"
#include "tests/support/fakeUdpEndpoint.h"
#include "tests/support/globalState.h"
#include "texts/language.h"
#include "ui/frMain.h"
#include "ui/frameKorvaneDevice.h"
#include "ui/uiDialogs.h"

namespace uitest {

inline TIdBytes Bytes(const QByteArray& a)
{
    return TIdBytes(a.begin(), a.end());
}

inline QByteArray QBytes(const TIdBytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

inline QByteArray Id(int a, int b, int c, int d)
{
    QByteArray id;
    for (int x : {a, b, c, d}) {
        id.append(static_cast<char>(x));
    }
    return id;
}

// "KORVANEZRN", ID, opcode, payload length (big-endian), payload.
inline QByteArray Datagram(const QByteArray& id, int opcode, const QByteArray& payload)
{
    QByteArray a("KORVANEZRN");
    a.append(id);
    a.append(static_cast<char>(opcode));
    a.append(static_cast<char>((payload.size() >> 8) & 0xFF));
    a.append(static_cast<char>(payload.size() & 0xFF));
    a.append(payload);
    return a;
}

inline QByteArray PingReply(const QByteArray& id, int model, const char version[3])
{
    return Datagram(id, 1, QByteArray() + static_cast<char>(model) + version[0] + version[1] + '\0');
}

inline QByteArray LockReply(const QByteArray& id)
{
    return Datagram(id, 3, {});
}

inline QByteArray LineReply(const QByteArray& id)
{
    return Datagram(id, 5, QByteArray(1, '\0'));
}

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The child of owner named name (a widget or timer of a window, panel or
// dialog); the test fails at once when there is none of that class.
template <class T>
T* Child(const QObject* owner, const char* name)
{
    T* child = owner->findChild<T*>(QLatin1String(name));
    if (child == nullptr) {
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    }
    return child;
}

// Runs action on the next visible modal window of class T once ready(T*)
// holds. Gives up after timeoutMs: then it closes whatever modal window is
// open (so the test cannot hang) and *failed tells the test.
template <class T>
class TModalWatcher {
public:
    TModalWatcher(std::function<void(T*)> action, std::function<bool(T*)> ready = {}, int timeoutMs = 30000)
    {
        auto state = FState;
        state->timer = new QTimer;
        state->timer->setInterval(10);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [state, action, ready, clock, timeoutMs] {
            if (state->done) {
                return;
            }
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (window && window->isVisible() && (!ready || ready(window))) {
                state->done = true;
                state->seen = true;
                state->timer->stop();
                action(window);
                return;
            }
            if (clock.elapsed() > timeoutMs) {
                state->done = true;
                state->timer->stop();
                if (QWidget* open = QApplication::activeModalWidget()) {
                    open->close();
                    if (auto* dialog = qobject_cast<QDialog*>(open)) {
                        dialog->done(0);
                    }
                }
            }
        });
        state->timer->start();
    }
    ~TModalWatcher()
    {
        FState->timer->stop();
        FState->timer->deleteLater();
    }
    TModalWatcher(const TModalWatcher&) = delete;
    TModalWatcher& operator=(const TModalWatcher&) = delete;

    // True once the action has run.
    bool Seen() const { return FState->seen; }

private:
    struct TState {
        QTimer* timer = nullptr;
        bool done = false;
        bool seen = false;
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// The main window on fakes, with the firmware folder in a temporary folder.
// The start timer is stopped unless asked for, so tests drive the task cycle
// themselves through Tasks().
class TMainFixture {
public:
    TGlobalStateReset globals; // first: the language, the IP reset flag, the firmware folder
    QTemporaryDir dir;
    TFakeUdpEndpoint endpoint;
    TFakeSettingsStore settings;
    TFakeHttpClient http;
    TFirmwareServer server;
    TTaskTimer tasks;
    TDeviceLink link{endpoint};
    TFleetCore core{link};           // the window's fleet and batch runner over link
    TQtLogFile logFile;              // opened by Build when a path is given
    THeldLocks* heldLocks = nullptr; // the window's file of held locks; none unless a test sets one
    std::unique_ptr<TfrmMain> frm;

    explicit TMainFixture(const char* language = "en")
    {
        if (language) {
            settings.texts["lang"] = language;
        }
        FirmwarePath = QDir(dir.path()).filePath(QStringLiteral("firmware/")).toStdString();
        // A window of its own: dialogs open again after an earlier test's end.
        ReopenDialogs();
    }

    ~TMainFixture()
    {
        frm.reset();
        ReopenDialogs();
    }

    TfrmMain& Build(bool keepStartTimer = false, const QString& logFilePath = {})
    {
        if (!logFilePath.isEmpty() && !logFile.Open(logFilePath)) {
            qWarning("the log file cannot be opened");
        }
        frm = std::make_unique<TfrmMain>(Services(endpoint, link));
        if (!keepStartTimer) {
            Child<QTimer>(frm.get(), "tmrVerify")->stop();
        }
        frm->show();
        if (!QTest::qWaitForWindowExposed(frm.get())) {
            qWarning("the main window was not exposed");
        }
        return *frm;
    }

    // The fixture's services, with an endpoint and a device link of the
    // test's own where the test needs another endpoint.
    TMainServices Services(TUdpEndpoint& udp, TDeviceLink& deviceLink) { return Services(udp, deviceLink, core); }
    TMainServices Services(TUdpEndpoint& udp, TDeviceLink& deviceLink, TFleetCore& fleetCore)
    {
        TMainServices services{udp,        settings,  http,   tasks,
                               deviceLink, fleetCore, server, [this](const std::string& line) { logFile.Write(line); }};
        services.heldLocks = heldLocks;
        return services;
    }

    // Writes a firmware file into the firmware folder.
    void AddFirmware(const QString& name, const QByteArray& content = "line 1\nline 2\nline 3\n")
    {
        QDir().mkpath(Q(FirmwarePath));
        QFile f(Q(FirmwarePath) + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // An interface answers the discovery.
    TKorvaneDevice* Discover(const QByteArray& id, const std::string& ip, int model = 0, const char version[3] = "12")
    {
        endpoint.Receive(Bytes(PingReply(id, model, version)), ip);
        return Device(id, ip);
    }

    TKorvaneDevice* Device(const QByteArray& id, const std::string& ip) const
    {
        return frm->KorvaneDevices()->GetByIPID(ip, Bytes(id));
    }

    void Lock(const QByteArray& id, const std::string& ip) { endpoint.Receive(Bytes(LockReply(id)), ip); }

    // A device discovered and locked, with its panel drawn in the ready look.
    TKorvaneDevice* DiscoverLocked(const QByteArray& id, const std::string& ip)
    {
        TKorvaneDevice* device = Discover(id, ip);
        frm->Tasks();
        Lock(id, ip);
        frm->Tasks();
        return device;
    }

    TfraKorvaneDevice* PanelOf(const TKorvaneDevice* device) const
    {
        for (TfraKorvaneDevice* panel : frm->Panels()) {
            if (panel->KorvaneDevice() == device) {
                return panel;
            }
        }
        return nullptr;
    }

    QStringList LogLines() const
    {
        const QString text = Child<QPlainTextEdit>(frm.get(), "memLog")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // Datagrams sent to one host with one opcode.
    int SentTo(const std::string& host, int opcode) const
    {
        int n = 0;
        for (const auto& s : endpoint.sent) {
            if (s.host == host && s.data.size() > 14 && s.data[14] == opcode) {
                ++n;
            }
        }
        return n;
    }
};

} // namespace uitest
