#include "model/DigitizerConfig.h"

#include "model/Hashing.h"

size_t std::hash<mivu::DigitizerConfig>::operator()(const mivu::DigitizerConfig& config) const {
    size_t seed = 0;
    mivu::hashCombine(seed, config.screenID);
    mivu::hashCombine(seed, config.screenUUID);
    mivu::hashCombine(seed, config.screenConnector);
    // 0 and -0 are equal rotations and must hash alike.
    mivu::hashCombine(seed, config.additionalRotation == 0 ? 0.0 : config.additionalRotation);
    return seed;
}
