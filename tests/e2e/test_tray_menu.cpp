// The notification-area icons of both real programs where the panel speaks
// the StatusNotifierItem protocol (KDE, Xfce): a private session bus with a
// watcher that says a panel is there. The panel opens the menu an icon offers
// it and tells the program nothing of the right button, so each icon must
// offer the program's own menu: its Menu names a menu on the bus whose items
// are the program's, in their states, and choosing one runs the program's own
// handler.

#include "tests/e2e/desktop.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QProcess>

#include <vector>

namespace {

constexpr int kWait = 20000;

// One item of a menu as the bus shows it.
struct Item {
    int Id = 0;
    QVariantMap Props;
    std::vector<Item> Children;
    QString Label() const { return Props.value("label").toString(); }
    bool Separator() const { return Props.value("type").toString() == "separator"; }
    bool Enabled() const { return Props.value("enabled", true).toBool(); }
    bool Visible() const { return Props.value("visible", true).toBool(); }
    int ToggleState() const { return Props.value("toggle-state", -1).toInt(); }
};

Item readItem(const QDBusArgument& arg)
{
    Item item;
    arg.beginStructure();
    arg >> item.Id >> item.Props;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.Children.push_back(readItem(qvariant_cast<QDBusArgument>(child.variant())));
    }
    arg.endArray();
    arg.endStructure();
    return item;
}

const Item* find(const Item& menu, const QString& label)
{
    for (const Item& i : menu.Children) {
        if (i.Label() == label) return &i;
        if (const Item* inner = find(i, label)) return inner;
    }
    return nullptr;
}

// The labels of the items a menu shows at its top level, a separator as "-",
// each after a "|".
std::string labels(const Item& menu)
{
    QString out;
    for (const Item& i : menu.Children)
        if (i.Visible()) out += "|" + (i.Separator() ? QStringLiteral("-") : i.Label());
    return out.toStdString();
}

class TrayMenuOnTheBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (display.name().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        // A session bus of the test's own.
        // Its socket's name: "dbus-" and ten characters.
        const std::string folder = testenv::makeSocketDir("session-bus", 16);
        const std::string config = folder + "/session.conf";
        testenv::writeFile(config, "<busconfig><type>session</type><listen>unix:dir=" + folder +
                                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        bus.start("dbus-daemon", {"--nofork", "--nopidfile", "--print-address=1", "--config-file=" +
                                                                                       QString::fromStdString(config)});
        ASSERT_TRUE(bus.waitForReadyRead(kWait)) << "dbus-daemon did not start";
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The programs started from here find it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        watcher.start(SNI_WATCHER);
        ASSERT_TRUE(watcher.waitForReadyRead(kWait)) << "the watcher did not start";
        ASSERT_EQ(watcher.readLine().trimmed(), "ready");

        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("tray-menu-test")));
        ASSERT_TRUE(connection->isConnected());
    }

    void TearDown() override
    {
        for (QProcess* p : {&watcher, &bus}) {
            p->terminate();
            p->waitForFinished(5000);
        }
        if (connection) QDBusConnection::disconnectFromBus(QStringLiteral("tray-menu-test"));
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return connection->call(m, QDBus::Block, kWait);
    }

    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply =
            call(service, path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    }

    // The items registered with the watcher, "<service><path>" each.
    QStringList items()
    {
        return property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        "RegisteredStatusNotifierItems")
            .toStringList();
    }

    // The item of the program's icon, once it has one and only one: the icon
    // is put up afresh once the window is made (taken down and put up again).
    QString itemOf(const QProcess& program)
    {
        QString found;
        e2e::waitUntil(
            [&] {
                QStringList mine;
                for (const QString& i : items()) {
                    const QDBusMessage pid =
                        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", {i.left(i.indexOf('/'))});
                    if (pid.type() == QDBusMessage::ReplyMessage &&
                        pid.arguments().value(0).toLongLong() == program.processId())
                        mine << i;
                }
                found = mine.size() == 1 ? mine[0] : QString();
                return !found.isEmpty();
            },
            kWait);
        return found;
    }

    // The menu the item offers: its service, and the path its Menu names.
    struct Menu {
        QString Service;
        QString Path;
    };
    Menu menuOf(const QString& item)
    {
        const int slash = item.indexOf('/');
        const QString service = item.left(slash);
        const QVariant menu = property(service, item.mid(slash), "org.kde.StatusNotifierItem", "Menu");
        return {service, qvariant_cast<QDBusObjectPath>(menu).path()};
    }

    Item layout(const Menu& menu)
    {
        const QDBusMessage reply =
            call(menu.Service, menu.Path, "com.canonical.dbusmenu", "GetLayout", {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
        return readItem(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    }

    // What the panel does when the user chooses the item.
    void choose(const Menu& menu, const Item& item)
    {
        call(menu.Service, menu.Path, "com.canonical.dbusmenu", "AboutToShow", {0});
        call(menu.Service, menu.Path, "com.canonical.dbusmenu", "Event",
             {item.Id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
              static_cast<uint>(QDateTime::currentSecsSinceEpoch())});
    }

    e2e::Display display;
    QProcess bus;
    QProcess watcher;
    QString address;
    std::unique_ptr<QDBusConnection> connection;
};

TEST_F(TrayMenuOnTheBus, EachProgramsIconOffersItsOwnMenu)
{
    e2e::PagerInstall install("tray-menu-pager");
    auto pager = install.start(display);
    auto dialer = e2e::startProgram(display, QString::fromStdString(testenv::binDir() + "/OrvDialer"));
    ASSERT_TRUE(display.waitForWindow("Orvanta Pager 3.6", kWait));
    ASSERT_TRUE(display.waitForWindow("Orvanta Dialer 1.3", kWait));
    const QString pagerItem = itemOf(*pager);
    ASSERT_FALSE(pagerItem.isEmpty()) << "the pager's icon did not register";
    const QString dialerItem = itemOf(*dialer);
    ASSERT_FALSE(dialerItem.isEmpty()) << "the dialer's icon did not register";

    // The pager's menu, item for item.
    const Menu pagerMenu = menuOf(pagerItem);
    EXPECT_EQ(pagerMenu.Path.toStdString(), "/MenuBar");
    Item top = layout(pagerMenu);
    // The first one names what it will do with the window, which is shown.
    EXPECT_EQ(labels(top), "|Спрятать|-|Обновить базы...|Настройки...|-|Выход");

    // The dialer's, with its submenu of options; the entries' submenu is
    // hidden while there are none, "Разорвать связь" disabled off line.
    const Menu dialerMenu = menuOf(dialerItem);
    EXPECT_EQ(dialerMenu.Path.toStdString(), "/MenuBar");
    top = layout(dialerMenu);
    EXPECT_EQ(labels(top), "|Спрятать|-|Звонить|Разорвать связь|-|Настройка|-|Выход");
    const Item* hangUp = find(top, "Разорвать связь");
    ASSERT_NE(hangUp, nullptr);
    EXPECT_FALSE(hangUp->Enabled());
    const Item* options = find(top, "Настройка");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(labels(*options),
              "|Автозапуск с системой|Автосоединение|Свернуть при запуске|Свернуть при соединении|Тональный набор");

    // Choosing an option runs the dialer's handler: the check mark follows.
    const Item* tone = find(top, "Тональный набор");
    ASSERT_NE(tone, nullptr);
    const int before = tone->ToggleState();
    ASSERT_NE(before, -1);
    choose(dialerMenu, *tone);
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            const Item now = layout(dialerMenu);
            const Item* t = find(now, "Тональный набор");
            return t && t->ToggleState() == 1 - before;
        },
        kWait));

    // "Выход" ends each program, as it does from the menu on the screen.
    for (auto [menu, program] : {std::pair{pagerMenu, pager.get()}, std::pair{dialerMenu, dialer.get()}}) {
        const Item all = layout(menu);
        const Item* exit = find(all, "Выход");
        ASSERT_NE(exit, nullptr);
        choose(menu, *exit);
        EXPECT_EQ(e2e::waitForExit(*program, kWait), 0);
    }
}

}  // namespace
