#include "app/AppDelegate.h"

#include <string>

#include "log/MivuLog.h"
#include "platform/Services.h"

namespace mivu {

namespace {
constexpr const char* kLoginItemSetUpKey = "loginItemSetUp";
constexpr const char* kCheckForUpdatesTitle = "Zoek naar updates";

std::string installTitle(const UpdateInfo& update) {
    return "Installeer update (" + shownFeedText(update.version) + ")\u2026";
}

const char* text(bool value) {
    return value ? "true" : "false";
}

const char* inputMonitoringText(platform::HIDAccess access) {
    switch (access) {
        case platform::HIDAccess::Granted:
            return "ja";
        case platform::HIDAccess::Denied:
            return "geweigerd";
        default:
            return "onbekend";
    }
}

platform::Services& os() {
    return platform::services();
}

// The seizer passes the interface's location as the platform reads it; the model keys its
// touchscreens by the 32-bit LocationID.
LocationID truncatedLocation(int64_t location) {
    return static_cast<LocationID>(static_cast<uint64_t>(location) & 0xFFFFFFFFu);
}
}  // namespace

AppDelegate::AppDelegate(LaunchOptions options)
    : model(std::make_unique<Tapora>()),
      updater(std::make_unique<Updater>(
          builtInUpdaterConfiguration(os().shell->bundleInfoString("CFBundleVersion")))),
      pointerSeizer(std::make_shared<PointerSeizer>()),
      eventFilter(std::make_shared<NativeEventFilter>()),
      options_(std::move(options)) {}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    observers.clear();
}

void AppDelegate::applicationDidFinishLaunching() {
    buildStatusMenu();
    createStatusItem();
    observeConnectionState();
    subscribeCursorReturnForPointerSeizer();
    givePointerSeizerRotationSource();
    observeActivation();
    platform::HIDAccess inputMonitoring = os().hid->checkAccess();
    writeStartLine(inputMonitoring);
    if (inputMonitoring != platform::HIDAccess::Granted) requestInputMonitoring();
    model->touchManager->start();
    startEventFilter();
    handEventFilterToPointerSeizer();
    givePointerSeizerScreenSource();
    subscribePointerSeizerSettings();
    if (options_.shellSteps) {
        setUpLoginItemOnce();
        startUpdater();
    }
    if (needsSettingsWindowAtLaunch()) showPreferences();
}

void AppDelegate::applicationWillTerminate() {
    model->persistAllDigitizerMappings();
    model->touchManager->stop();
}

// The actions hold the delegate through its token: a menu may outlive it on some platforms.
void AppDelegate::buildStatusMenu() {
    std::weak_ptr<bool> alive = alive_;
    auto action = [this, alive](void (AppDelegate::*operation)()) {
        return [this, alive, operation] {
            if (alive.lock()) (this->*operation)();
        };
    };
    statusMenu = os().shell->createMenu();
    statusMenu->setWillOpen(action(&AppDelegate::menuWillOpen));
    activationMenuItem =
        statusMenu->addItem("Touch aan", "", action(&AppDelegate::toggleActivationMenu));
    statusMenu->addSeparator();
    statusMenu->addItem("Instellingen\u2026", ",", action(&AppDelegate::showPreferences));
    loginMenuItem =
        statusMenu->addItem("Start bij inloggen", "", action(&AppDelegate::toggleLoginItem));
    updateMenuItem =
        statusMenu->addItem(kCheckForUpdatesTitle, "", action(&AppDelegate::updateMenuClicked));
    statusMenu->addSeparator();
    statusMenu->addItem("Stop Mivu Touch", "q", [terminate = options_.terminate] {
        if (terminate) terminate();
    });
}

void AppDelegate::createStatusItem() {
    statusItem = os().shell->createStatusItem();
    statusItem->setMenu(statusMenu);
    if (!os().shell->isStatusAreaAvailable()) {
        mivuLog(
            "geen systeemvak: het menu verschijnt zodra er een is; tot dan opent het "
            "instellingenvenster");
    }
}

void AppDelegate::observeConnectionState() {
    std::weak_ptr<bool> alive = alive_;
    observers.push_back(
        model->connectionState.subscribeOnMainQueue([this, alive](ConnectionState state) {
            os().runLoop->post([this, alive, state] {
                if (!alive.lock()) return;
                SymbolImage symbol = image(state);
                statusItem->setImage(std::string(symbol.systemSymbolName), symbol.isTemplate);
            });
        }));
}

void AppDelegate::observeActivation() {
    observers.push_back(model->isPublishingMouseEventsEnabled.subscribeOnMainQueue(
        [this](bool enabled) { activationMenuItem->setState(enabled); }));
}

void AppDelegate::writeStartLine(platform::HIDAccess inputMonitoring) {
    std::string version = os().shell->bundleInfoString("CFBundleShortVersionString").value_or("?");
    bool trusted = os().accessibility->isProcessTrusted(false);
    mivuLog("start v" + version + ", toegankelijkheid=" + text(trusted) +
            ", invoermonitoring=" + inputMonitoringText(inputMonitoring) +
            ", exclusief=" + text(model->isExclusiveAccessEnabled.get()));
}

void AppDelegate::requestInputMonitoring() {
    bool granted = os().hid->requestAccess();
    mivuLog(std::string("invoermonitoring gevraagd: ") + text(granted));
    std::string advice = os().hid->accessAdvice();
    if (!granted && !advice.empty()) mivuLog(advice);
}

// The flag is set only once the login item is there: a registration that failed is logged and
// tried again at the next launch, and one that the user made meanwhile is left as it is.
void AppDelegate::setUpLoginItemOnce() {
    auto& settings = *os().settings;
    if (settings.boolForKey(kLoginItemSetUpKey)) return;
    auto& loginItem = *os().loginItem;
    if (loginItem.status() != platform::LoginItemStatus::enabled) {
        if (auto error = loginItem.registerAndReturnError()) {
            mivuLog("start bij inloggen: " + *error + "; volgende start opnieuw");
            return;
        }
    }
    settings.setBool(kLoginItemSetUpKey, true);
}

// Without a status area the settings window is the only way in.
bool AppDelegate::needsSettingsWindowAtLaunch() const {
    return !model->isAccessibilityAccessGranted.get() || !os().shell->isStatusAreaAvailable();
}

void AppDelegate::menuWillOpen() {
    loginMenuItem->setState(os().loginItem->status() == platform::LoginItemStatus::enabled);
    checkForUpdatesSoon();
}

// The item's state follows through the model's observer, not from here.
void AppDelegate::toggleActivationMenu() {
    model->isPublishingMouseEventsEnabled = !model->isPublishingMouseEventsEnabled.get();
}

// The item's state is refreshed the next time the menu opens.
void AppDelegate::toggleLoginItem() {
    auto& loginItem = *os().loginItem;
    std::optional<std::string> error = loginItem.status() == platform::LoginItemStatus::enabled
                                           ? loginItem.unregisterAndReturnError()
                                           : loginItem.registerAndReturnError();
    if (error) mivuLog("start bij inloggen: " + *error);
}

void AppDelegate::showPreferences() {
    if (options_.userInterface) options_.userInterface->showSettingsWindow(*model);
}

void AppDelegate::showDebugOverlay(std::shared_ptr<PXMScreen> on,
                                   std::optional<LocationID> digitizer) {
    if (options_.userInterface) {
        options_.userInterface->showDebugOverlay(*model, std::move(on), digitizer);
    }
}

// The seizer's subscriptions, sources and filter. Each holds the delegate through its token and
// does nothing once the delegate is gone.
template <class T, class Apply>
void AppDelegate::feedPointerSeizer(Published<T>& property, Apply apply) {
    std::weak_ptr<bool> alive = alive_;
    observers.push_back(property.subscribeOnMainQueue([this, alive, apply](const T& value) {
        if (alive.lock()) apply(*pointerSeizer, value);
    }));
}

void AppDelegate::subscribeCursorReturnForPointerSeizer() {
    feedPointerSeizer(model->isCursorReturnEnabled, [](PointerSeizer& seizer, bool enabled) {
        seizer.isCursorReturnEnabled = enabled;
    });
}

void AppDelegate::givePointerSeizerRotationSource() {
    std::weak_ptr<bool> alive = alive_;
    pointerSeizer->extraRotationForLocation = [this, alive](int64_t location) {
        if (!alive.lock()) return 0.0;
        const DigitizerConfigs& configs = model->digitizerConfigs.get();
        auto config = configs.find(truncatedLocation(location));
        return config == configs.end() ? 0.0 : config->second.additionalRotation;
    };
}

void AppDelegate::startEventFilter() {
    eventFilter->start();
}

void AppDelegate::handEventFilterToPointerSeizer() {
    pointerSeizer->setEventFilter(eventFilter);
}

void AppDelegate::givePointerSeizerScreenSource() {
    std::weak_ptr<bool> alive = alive_;
    pointerSeizer->screenForLocation = [this,
                                        alive](int64_t location) -> std::shared_ptr<PXMScreen> {
        if (!alive.lock()) return nullptr;
        return model->resolvedMapping(truncatedLocation(location)).screen;
    };
}

// The exclusive-access switch comes last, so that a seizer it starts has the other settings.
void AppDelegate::subscribePointerSeizerSettings() {
    feedPointerSeizer(
        model->isPublishingMouseEventsEnabled,
        [](PointerSeizer& seizer, bool enabled) { seizer.setTranslationEnabled(enabled); });
    feedPointerSeizer(
        model->isScrollingWithOneFingerEnabled,
        [](PointerSeizer& seizer, bool enabled) { seizer.isScrollEnabled = enabled; });
    feedPointerSeizer(model->holdDuration,
                      [](PointerSeizer& seizer, double seconds) { seizer.holdDuration = seconds; });
    feedPointerSeizer(model->isExclusiveAccessEnabled,
                      [](PointerSeizer& seizer, bool enabled) { seizer.setActive(enabled); });
}

// The updater: launch step that connects it to the update item and starts its checks, the
// check when the menu opens, and the update item's action. While an installation runs the item
// keeps its download title; every later answer retitles it once the installation has ended.
void AppDelegate::startUpdater() {
    std::weak_ptr<bool> alive = alive_;
    updater->onAvailable = [this, alive](const UpdateInfo&) {
        if (alive.lock() && !updater->isInstalling()) showUpdateOffer();
    };
    updater->onWithdrawn = [this, alive] {
        if (alive.lock() && !updater->isInstalling()) showUpdateOffer();
    };
    updater->start();
}

void AppDelegate::showUpdateOffer() {
    updateMenuItem->setTitle(updater->available ? installTitle(*updater->available)
                                                : kCheckForUpdatesTitle);
}

void AppDelegate::checkForUpdatesSoon() {
    updater->checkSoon();
}

void AppDelegate::updateMenuClicked() {
    if (updater->isInstalling()) return;
    if (updater->available) {
        installUpdate();
    } else {
        checkForUpdatesNow();
    }
}

// The item comes back when the installation fails, or once the installer it opened has exited
// (installed, or cancelled by the user).
void AppDelegate::installUpdate() {
    updateMenuItem->setTitle("Update downloaden\u2026");
    std::weak_ptr<bool> alive = alive_;
    updater->install([this, alive](std::optional<std::string> error) {
        if (!alive.lock()) return;
        if (!error) {
            showUpdateOffer();
            return;
        }
        updateMenuItem->setTitle("Installeer update\u2026");
        os().shell->runModal({"Update lukte niet", *error, {}});
    });
}

// The alert waits for the check's own answer, which comes at the latest at the check's deadline:
// a find has retitled the item through onAvailable; a failure says why.
void AppDelegate::checkForUpdatesNow() {
    std::weak_ptr<bool> alive = alive_;
    updater->check([this, alive](std::optional<std::string> failure) {
        if (!alive.lock() || updater->available) return;
        if (failure) {
            os().shell->runModal(
                {"Zoeken naar updates lukte niet", "Reden: " + *failure + ".", {}});
            return;
        }
        std::string version =
            os().shell->bundleInfoString("CFBundleShortVersionString").value_or("");
        os().shell->runModal(
            {"Mivu Touch is up-to-date", "Je hebt de nieuwste versie (" + version + ").", {}});
    });
}

}  // namespace mivu
