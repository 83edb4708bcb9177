#include "mouse_interface/CursorVisibility.h"

#include <string>

#include "log/MivuLog.h"
#include "platform/Services.h"

namespace mivu {

bool CursorVisibility::done = false;

void CursorVisibility::allowInBackground() {
    if (done) return;
    done = true;
    using Outcome = platform::BackgroundHiding::Outcome;
    const platform::BackgroundHiding result =
        platform::services().cursor->allowHidingInBackground();
    switch (result.outcome) {
        case Outcome::NotAvailable:
            mivuLog("cursor verbergen: niet beschikbaar");
            return;
        case Outcome::Set:
            mivuLog("cursor verbergen op achtergrond: aan");
            return;
        case Outcome::Failed:
            mivuLog("cursor verbergen op achtergrond: fout " + std::to_string(result.error));
            return;
    }
}

void CursorVisibility::resetForTesting() {
    done = false;
}

}  // namespace mivu
