#include "platform/qt/QtShell.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <utility>
#include <vector>

namespace mivu::platform::qt {

namespace {

QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}

class QtMenuItem final : public MenuItem {
  public:
    explicit QtMenuItem(QAction* action) : action_(action) {}
    void setTitle(const std::string& title) override {
        if (action_) action_->setText(qtText(title));
    }
    // An item becomes checkable with its first state, so items without one show no box.
    void setState(bool on) override {
        if (!action_) return;
        action_->setCheckable(true);
        action_->setChecked(on);
    }

  private:
    QPointer<QAction> action_;
};

class QtMenu final : public Menu {
  public:
    QtMenu() : menu_(std::make_unique<QMenu>()) {}

    std::shared_ptr<MenuItem> addItem(const std::string& title, const std::string& keyEquivalent,
                                      Action action) override {
        QAction* item = menu_->addAction(qtText(title));
        if (!keyEquivalent.empty()) {
            item->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + qtText(keyEquivalent)));
            item->setShortcutVisibleInContextMenu(true);
        }
        // The check mark is the item's state, not something a click toggles by itself.
        QObject::connect(item, &QAction::triggered, item, [item, action = std::move(action)] {
            if (item->isCheckable()) item->setChecked(!item->isChecked());
            if (action) action();
        });
        return std::make_shared<QtMenuItem>(item);
    }
    void addSeparator() override { menu_->addSeparator(); }
    void setWillOpen(Action willOpen) override {
        QObject::disconnect(willOpenConnection_);
        willOpenConnection_ = QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(),
                                               [willOpen = std::move(willOpen)] {
                                                   if (willOpen) willOpen();
                                               });
    }

    QMenu* qmenu() const { return menu_.get(); }

  private:
    std::unique_ptr<QMenu> menu_;
    QMetaObject::Connection willOpenConnection_;
};

class QtStatusItem final : public StatusItem {
  public:
    explicit QtStatusItem(QString iconDirectory) : iconDirectory_(std::move(iconDirectory)) {
        icon_.setToolTip(QStringLiteral("Mivu Touch"));
        // Any click opens the menu, as on a menu bar (a second click soon after the first
        // comes as a double click); the context menu covers the other buttons.
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             bool click = reason == QSystemTrayIcon::Trigger ||
                                          reason == QSystemTrayIcon::DoubleClick;
                             if (click && menu_ && !menu_->qmenu()->isVisible()) {
                                 menu_->qmenu()->popup(QCursor::pos());
                             }
                         });
    }

    void setMenu(std::shared_ptr<Menu> menu) override {
        menu_ = std::dynamic_pointer_cast<QtMenu>(menu);
        icon_.setContextMenu(menu_ ? menu_->qmenu() : nullptr);
    }

    // Qt shows nothing for an icon that does not load, as a platform without the symbol would.
    void setImage(const std::string& systemSymbolName, bool isTemplate) override {
        (void)isTemplate;  // the icons are drawn to read on light and dark panels alike
        QIcon icon(iconDirectory_ + QLatin1Char('/') + qtText(systemSymbolName) +
                   QStringLiteral(".svg"));
        icon_.setIcon(icon);
        icon_.setToolTip(QStringLiteral("Mivu Touch"));
        icon_.show();
    }

  private:
    QString iconDirectory_;
    QSystemTrayIcon icon_;
    std::shared_ptr<QtMenu> menu_;
};

}  // namespace

QtShellFacility::QtShellFacility(std::shared_ptr<RunLoop> runLoop,
                                 std::map<std::string, std::string> bundleInfo,
                                 std::string iconDirectory)
    : runLoop_(std::move(runLoop)),
      bundleInfo_(std::move(bundleInfo)),
      iconDirectory_(std::move(iconDirectory)) {}

QtShellFacility::~QtShellFacility() {
    *alive_ = false;
}

std::shared_ptr<Menu> QtShellFacility::createMenu() {
    return std::make_shared<QtMenu>();
}

std::shared_ptr<StatusItem> QtShellFacility::createStatusItem() {
    return std::make_shared<QtStatusItem>(qtText(iconDirectory_));
}

bool QtShellFacility::isStatusAreaAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Without windows of its own the application must not end when a window it opened closes.
void QtShellFacility::setAccessoryActivationPolicy() {
    QApplication::setQuitOnLastWindowClosed(false);
}

int QtShellFacility::runModal(const Alert& alert) {
    QMessageBox box;
    box.setText(qtText(alert.messageText));
    box.setInformativeText(qtText(alert.informativeText));
    std::vector<QPushButton*> buttons;
    std::vector<std::string> titles =
        alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    for (const auto& title : titles) {
        buttons.push_back(box.addButton(qtText(title), QMessageBox::AcceptRole));
    }
    box.setDefaultButton(buttons.front());
    // An alert comes to the front, above the always-on-top settings window too: otherwise it can
    // open behind it, where the window it blocks looks frozen.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    return 0;
}

std::optional<std::string> QtShellFacility::bundleInfoString(const std::string& key) const {
    auto found = bundleInfo_.find(key);
    if (found == bundleInfo_.end()) return std::nullopt;
    return found->second;
}

// Queued, so that a stop asked for before the loop runs still ends it.
void QtShellFacility::stopEventLoop() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtShellFacility::setTerminationRequestHandler(std::function<void()> handler) {
    terminationRequestHandler_ = std::move(handler);
}

void QtShellFacility::requestTermination() {
    std::weak_ptr<bool> alive = alive_;
    runLoop_->post([this, alive] {
        if (alive.lock() && terminationRequestHandler_) terminationRequestHandler_();
    });
}

}  // namespace mivu::platform::qt
