#include <algorithm>

#include "log/MivuLog.h"
#include "model/DigitizerConfigCoding.h"
#include "model/Tapora.h"
#include "platform/Services.h"

namespace mivu {

namespace {

constexpr const char* kDigitizerConfigs = "digitizerConfigs";

using Screens = std::vector<std::shared_ptr<PXMScreen>>;

std::shared_ptr<PXMScreen> firstScreen(const Screens& screens, auto matches) {
    auto found = std::find_if(screens.begin(), screens.end(),
                              [&](const auto& screen) { return matches(*screen); });
    return found == screens.end() ? nullptr : *found;
}

// Two monitors of one model without serial numbers share a UUID; the stored connector picks the
// one on that port. Without a display that matches both, the first with the UUID is taken.
std::shared_ptr<PXMScreen> firstScreenWithUUID(const Screens& screens,
                                               const DigitizerConfig& config) {
    if (config.screenConnector) {
        auto onConnector = firstScreen(screens, [&](const PXMScreen& screen) {
            return screen.uuid == config.screenUUID &&
                   screen.connectorName == config.screenConnector;
        });
        if (onConnector) return onConnector;
    }
    return firstScreen(screens,
                       [&](const PXMScreen& screen) { return screen.uuid == config.screenUUID; });
}

void storeScreen(DigitizerConfig& config, const PXMScreen& screen) {
    config.screenID = screen.id;
    config.screenUUID = screen.uuid;
    config.screenConnector = screen.connectorName;
}

}  // namespace

std::shared_ptr<PXMScreen> Tapora::newestScreen() const {
    const Screens& screens = connectedScreens.get();
    if (idOfLastAddedScreen) {
        auto newest = firstScreen(
            screens, [&](const PXMScreen& screen) { return screen.id == *idOfLastAddedScreen; });
        if (newest) return newest;
    }
    return screens.empty() ? nullptr : screens.back();
}

ResolvedMapping Tapora::resolvedMapping(LocationID locationID) const {
    const Screens& screens = connectedScreens.get();
    const auto& configs = digitizerConfigs.get();
    if (auto entry = configs.find(locationID); entry != configs.end()) {
        const DigitizerConfig& config = entry->second;
        if (config.screenUUID) {
            if (auto byUUID = firstScreenWithUUID(screens, config)) {
                return {byUUID, ScreenMatch::exact};
            }
        }
        if (config.screenID) {
            auto byID = firstScreen(
                screens, [&](const PXMScreen& screen) { return screen.id == *config.screenID; });
            if (byID) return {byID, ScreenMatch::idFallback};
        }
    }
    if (auto newest = newestScreen()) return {newest, ScreenMatch::implicit};
    return {nullptr, ScreenMatch::unmapped};
}

void Tapora::assignScreen(const std::shared_ptr<PXMScreen>& screen, LocationID locationID) {
    const auto& configs = digitizerConfigs.get();
    auto entry = configs.find(locationID);
    if (entry == configs.end()) return;
    DigitizerConfig config;
    if (screen) storeScreen(config, *screen);
    config.additionalRotation = entry->second.additionalRotation;
    setDigitizerConfig(locationID, config);
    persistMapping(locationID);
}

void Tapora::setRotation(double rotation, LocationID locationID) {
    const auto& configs = digitizerConfigs.get();
    auto entry = configs.find(locationID);
    if (entry == configs.end()) return;
    DigitizerConfig config = entry->second;
    config.additionalRotation = rotation;
    setDigitizerConfig(locationID, config);
    persistMapping(locationID);
}

void Tapora::persistMapping(LocationID locationID) {
    const auto& configs = digitizerConfigs.get();
    auto entry = configs.find(locationID);
    if (entry == configs.end()) return;
    storeMapping(locationID, entry->second);
}

void Tapora::persistAllDigitizerMappings() {
    std::vector<LocationID> locations;
    for (const auto& [locationID, config] : digitizerConfigs.get()) locations.push_back(locationID);
    for (LocationID locationID : locations) {
        const auto& configs = digitizerConfigs.get();
        // A subscriber may have removed a working mapping in the meantime.
        if (auto entry = configs.find(locationID); entry != configs.end()) {
            storeMapping(locationID, entry->second);
        }
    }
}

// An implicit mapping becomes a stored one: without a stored display, the display the
// touchscreen resolves to now is stored for it.
void Tapora::storeMapping(LocationID locationID, DigitizerConfig config) {
    if (!config.screenUUID) {
        if (auto screen = resolvedMapping(locationID).screen) storeScreen(config, *screen);
    }
    setDigitizerConfig(locationID, config);
    persistedConfigs.insert_or_assign(locationID, config);
    saveDigitizerConfigs();
}

void Tapora::setDigitizerConfig(LocationID locationID, const DigitizerConfig& config) {
    DigitizerConfigs configs = digitizerConfigs.get();
    configs.insert_or_assign(locationID, config);
    digitizerConfigs = std::move(configs);
}

void Tapora::saveDigitizerConfigs() {
    leaveOutUnstorableConfigs();
    auto text = encodeDigitizerConfigs(persistedConfigs);
    if (!text) return;
    platform::services().settings->setObject(kDigitizerConfigs,
                                             platform::SettingsData(text->begin(), text->end()));
}

// The whole table is written at once, so one mapping that cannot be written would keep every
// other one from being stored. It is left out (and so out of what counts as stored) and logged
// once (every save tries it again while it is the working mapping); the working mapping keeps
// it.
void Tapora::leaveOutUnstorableConfigs() {
    for (auto entry = persistedConfigs.begin(); entry != persistedConfigs.end();) {
        auto reason = unstorableReason(entry->second);
        if (!reason) {
            unstorableLogged_.erase(entry->first);
            ++entry;
            continue;
        }
        if (unstorableLogged_.insert(entry->first).second) {
            mivuLog("koppeling van " + Digitizer(entry->first, std::nullopt).locationIDString() +
                    " niet opgeslagen: " + *reason);
        }
        entry = persistedConfigs.erase(entry);
    }
}

void Tapora::loadDigitizerConfigs() {
    auto data = platform::services().settings->dataForKey(kDigitizerConfigs);
    if (!data) return;
    std::string text(data->begin(), data->end());
    if (auto configs = decodeDigitizerConfigs(text)) persistedConfigs = std::move(*configs);
}

void Tapora::screenParametersDidChange() {
    Screens old = connectedScreens.get();
    connectedScreens = PXMScreen::allScreens();
    const Screens& current = connectedScreens.get();
    if (current.size() > old.size()) {
        auto added = firstScreen(current, [&](const PXMScreen& screen) {
            return std::none_of(old.begin(), old.end(),
                                [&](const auto& before) { return before->id == screen.id; });
        });
        if (added) idOfLastAddedScreen = added->id;
    }
    updateConnectionState();
}

}  // namespace mivu
