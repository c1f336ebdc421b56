// The watcher of a notification area that speaks the StatusNotifierItem
// protocol, as the panels of KDE and Xfce run it on the session bus: it owns
// the watcher's name, says that a host (the panel) is there, and keeps the
// items that register. Prints "ready" once it owns the name; each item that
// registers is printed on a line of its own, "<service><path>"; one whose
// connection leaves the bus leaves the list.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // An item names its service, or its object path on the caller's
    // connection.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        const QString item = service.startsWith('/') ? message.service() + service
                                                     : service + QStringLiteral("/StatusNotifierItem");
        if (items_.contains(item)) return;
        items_ << item;
        std::printf("%s\n", item.toUtf8().constData());
        std::fflush(stdout);
        emit StatusNotifierItemRegistered(item);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

    // An item whose connection has left the bus is gone.
    void OwnerChanged(const QString& name, const QString&, const QString& newOwner)
    {
        if (!newOwner.isEmpty()) return;
        for (qsizetype i = items_.size(); i-- > 0;) {
            if (!items_[i].startsWith(name + '/')) continue;
            const QString item = items_.takeAt(i);
            emit StatusNotifierItemUnregistered(item);
        }
    }

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties) ||
        !bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::fprintf(stderr, "sni_watcher: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    QObject::connect(bus.interface(), &QDBusConnectionInterface::serviceOwnerChanged, &watcher,
                     &Watcher::OwnerChanged);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_watcher.moc"
