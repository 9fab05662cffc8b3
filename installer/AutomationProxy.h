#pragma once
// Brevond's automation object on the session bus: the name "CGFileType.Application",
// started by D-Bus activation ("brevond -Automation"). It offers no methods of its own; it
// only keeps Brevond running while a client that called it is connected, and Brevond
// ends when the last such client has left the bus.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QSet>
#include <QTimer>

class CCGFileTypeDlgAutoProxy : public QDBusVirtualObject
{
    Q_OBJECT
  public:
    explicit CCGFileTypeDlgAutoProxy(const QDBusConnection& bus, QObject* parent = nullptr);

    // No interfaces of its own: introspection shows only the bus's standard ones.
    QString introspect(const QString& path) const override;
    // Every call tells who holds the object; the call itself is left to the bus library,
    // which answers introspection and refuses any other method.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void Hold(const QString& client);
    void Release(const QString& client);

    QDBusConnection m_Bus;
    QDBusServiceWatcher m_Watcher;
    QSet<QString> m_Clients;
    QTimer m_Unheld;
};

// Serves the automation object until nobody holds it; returns the exit status.
int RunAutomationServer();
