/*
 * Serves a bus object whose only effect is to keep the process running while its callers stay
 * connected. An incoming call records its sender in a set and puts that bus name under watch; when
 * the bus reports the name gone, the sender is dropped, and emptying the set quits the event loop.
 * Two timers cover what the watch cannot: nobody calling at all, and the connection itself being
 * lost.
 */
#include "installer/AutomationProxy.h"

#include "installer/FileTypeAccess.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <cstdio>

namespace
{
// A client that asked the bus to start Brevond calls it at once; one that never does, or
// a bus that goes away, leaves Brevond nothing to wait for.
constexpr int FirstCallWithinMs = 10000;
constexpr int BusCheckMs = 500;
} // namespace

CCGFileTypeDlgAutoProxy::CCGFileTypeDlgAutoProxy(const QDBusConnection& bus, QObject* parent)
    : QDBusVirtualObject(parent), m_Bus(bus)
{
    m_Watcher.setConnection(m_Bus);
    m_Watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_Watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CCGFileTypeDlgAutoProxy::Release);

    m_Unheld.setSingleShot(true);
    // The application object is a QCoreApplication here: no widgets are shown.
    connect(&m_Unheld, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    m_Unheld.start(FirstCallWithinMs);

    // Departures are reported through the bus itself, so a dropped connection is looked for by
    // polling.
    auto* busCheck = new QTimer(this);
    connect(busCheck, &QTimer::timeout, this,
            [this]
            {
                if (!m_Bus.isConnected()) QCoreApplication::quit();
            });
    busCheck->start(BusCheckMs);
}

QString CCGFileTypeDlgAutoProxy::introspect(const QString&) const
{
    return {};
}

bool CCGFileTypeDlgAutoProxy::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    const QString client = message.service();
    // Queued so that the blocking bus query in Hold, and a possible quit, run from the event loop
    // after this handler has returned.
    QMetaObject::invokeMethod(
        this, [this, client] { Hold(client); }, Qt::QueuedConnection);
    return false;
}

void CCGFileTypeDlgAutoProxy::Hold(const QString& client)
{
    if (client.isEmpty() || m_Clients.contains(client)) return;
    // Entered before the registration check below, because Release ignores a name that is not in
    // the set.
    m_Clients.insert(client);
    m_Watcher.addWatchedService(client);
    m_Unheld.stop();
    // A client that left before the watch began is not waited for.
    if (!m_Bus.interface()->isServiceRegistered(client).value()) Release(client);
}

void CCGFileTypeDlgAutoProxy::Release(const QString& client)
{
    // The watcher and the check in Hold can both report the same departure; the second finds
    // nothing to remove and does nothing.
    if (!m_Clients.remove(client)) return;
    m_Watcher.removeWatchedService(client);
    if (m_Clients.isEmpty()) QCoreApplication::quit();
}

int RunAutomationServer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
    {
        std::fprintf(stderr, "Brevond: no session bus to serve the automation object on: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The object is registered before the name, so a client that sees the name appear already
    // finds the object at its path.
    CCGFileTypeDlgAutoProxy proxy(bus);
    if (!bus.registerVirtualObject("/", &proxy, QDBusConnection::SingleNode) ||
        !bus.registerService(brevond::AutomationName))
    {
        std::fprintf(stderr, "Brevond: %s cannot be served: %s\n", brevond::AutomationName,
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    const int status = QCoreApplication::exec();
    bus.unregisterService(brevond::AutomationName);
    bus.unregisterObject("/");
    return status;
}
