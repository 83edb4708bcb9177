#include "platform/sim/SimShell.h"

namespace mivu::platform::sim {

std::shared_ptr<MenuItem> SimMenu::addItem(const std::string& title,
                                           const std::string& keyEquivalent, Action action) {
    auto item = std::make_shared<SimMenuItem>(title, keyEquivalent, std::move(action));
    entries.push_back(item);
    return item;
}

void SimMenu::open() {
    ++openings;
    if (willOpen) willOpen();
}

bool SimMenu::choose(const std::string& title) {
    open();
    auto chosen = item(title);
    if (!chosen) return false;
    if (chosen->action) chosen->action();
    return true;
}

std::shared_ptr<SimMenuItem> SimMenu::item(const std::string& title) const {
    for (const auto& entry : entries) {
        if (entry && entry->title == title) return entry;
    }
    return nullptr;
}

std::vector<std::string> SimMenu::describe() const {
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        if (!entry) {
            lines.push_back("---");
            continue;
        }
        std::string line = entry->title;
        if (!entry->keyEquivalent.empty()) line += " [Ctrl+" + entry->keyEquivalent + "]";
        if (entry->isOn) line += " (on)";
        lines.push_back(line);
    }
    return lines;
}

void SimStatusItem::setImage(const std::string& systemSymbolName, bool isTemplate) {
    images.push_back(systemSymbolName);
    imageIsTemplate = isTemplate;
}

std::shared_ptr<Menu> SimShellFacility::createMenu() {
    auto menu = std::make_shared<SimMenu>();
    menus.push_back(menu);
    return menu;
}

std::shared_ptr<StatusItem> SimShellFacility::createStatusItem() {
    auto item = std::make_shared<SimStatusItem>();
    statusItems.push_back(item);
    return item;
}

int SimShellFacility::runModal(const Alert& alert) {
    alerts.push_back(alert);
    return alertAnswer;
}

std::optional<std::string> SimShellFacility::bundleInfoString(const std::string& key) const {
    auto found = bundleInfo.find(key);
    if (found == bundleInfo.end()) return std::nullopt;
    return found->second;
}

void SimShellFacility::requestTermination() {
    runLoop_->post([this] {
        if (terminationRequestHandler_) terminationRequestHandler_();
    });
}

std::shared_ptr<SimMenu> SimShellFacility::statusMenu() const {
    if (statusItems.empty()) return nullptr;
    return std::dynamic_pointer_cast<SimMenu>(statusItems.front()->menu);
}

}  // namespace mivu::platform::sim
