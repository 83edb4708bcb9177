#include "model/Digitizer.h"

#include <cstdio>

#include "model/Hashing.h"

namespace mivu {

Digitizer::Digitizer(LocationID location) : Digitizer(location, properties(location)) {}

Digitizer::Digitizer(LocationID location, const std::optional<RawProperties>& description)
    : locationID(location) {
    if (!description) return;
    name = description->name;
    vendorID = description->vendorID;
    productID = description->productID;
    bcdDevice = description->bcdDevice;
    serialNumber = description->serialNumber;
}

std::string Digitizer::deviceName() const {
    return name.value_or("Touch Digitizer");
}

std::string Digitizer::locationIDString() const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(locationID));
    return text;
}

}  // namespace mivu

size_t std::hash<mivu::Digitizer>::operator()(const mivu::Digitizer& digitizer) const {
    size_t seed = 0;
    mivu::hashCombine(seed, digitizer.locationID);
    mivu::hashCombine(seed, digitizer.name);
    mivu::hashCombine(seed, digitizer.vendorID);
    mivu::hashCombine(seed, digitizer.productID);
    mivu::hashCombine(seed, digitizer.bcdDevice);
    mivu::hashCombine(seed, digitizer.serialNumber);
    return seed;
}
