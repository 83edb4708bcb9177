#include "ui/DisplayNumbers.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Services.h"
#include "ui/ExplanationLabel.h"

namespace mivu::ui {

namespace {

// The number's square takes this share of the display's shorter side.
constexpr double kShareOfShorterSide = 0.35;

QWidget* makeNumberWindow(const QString& numbers, const QString& names, QRect placement) {
    // Left alone by the window manager: placed exactly, never focused, above everything.
    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    window->setObjectName(QStringLiteral("display-number"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAccessibleName(QStringLiteral("Display ") + numbers);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(24, 24, 24));
    palette.setColor(QPalette::WindowText, Qt::white);
    window->setPalette(palette);

    auto* layout = new QVBoxLayout(window);
    auto* number = new QLabel(numbers, window);
    number->setObjectName(QStringLiteral("number"));
    number->setAlignment(Qt::AlignCenter);
    QFont large = number->font();
    large.setPixelSize(std::max(1, placement.height() / 2));
    large.setBold(true);
    number->setFont(large);
    auto* name = new QLabel(names, window);
    name->setObjectName(QStringLiteral("name"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    QFont small = name->font();
    small.setPixelSize(std::max(1, placement.height() / 14));
    name->setFont(small);
    layout->addWidget(number, 1);
    layout->addWidget(name);
    window->setGeometry(placement);
    return window;
}

}  // namespace

DisplayNumbers::~DisplayNumbers() {
    hide();
}

QRect DisplayNumbers::placement(const PXMScreen& screen) {
    const platform::Rect& frame = screen.frame;
    int side = static_cast<int>(
        std::lround(std::min(frame.size.width, frame.size.height) * kShareOfShorterSide));
    double centreX = frame.origin.x + frame.size.width / 2;
    double centreY = -frame.origin.y + frame.size.height / 2;
    return {static_cast<int>(std::lround(centreX - side / 2.0)),
            static_cast<int>(std::lround(centreY - side / 2.0)), side, side};
}

// A display that mirrors another shows the same picture: both numbers go into one window.
// A display without a place in the window system has nowhere to show its number.
void DisplayNumbers::show(const std::vector<std::shared_ptr<PXMScreen>>& screens) {
    hide();
    std::vector<QRect> places;
    std::vector<std::pair<QStringList, QStringList>> labels;
    for (size_t index = 0; index < screens.size(); ++index) {
        QRect place = placement(*screens[index]);
        if (place.isEmpty()) continue;
        auto found = std::find(places.begin(), places.end(), place);
        if (found == places.end()) {
            places.push_back(place);
            labels.emplace_back();
            found = places.end() - 1;
        }
        auto& [numbers, names] = labels[static_cast<size_t>(found - places.begin())];
        numbers << QString::number(index + 1);
        names << qText(screens[index]->name);
    }
    for (size_t index = 0; index < places.size(); ++index) {
        const auto& [numbers, names] = labels[index];
        windows_.emplace_back(makeNumberWindow(numbers.join(QStringLiteral(" = ")),
                                               names.join(QStringLiteral(" = ")), places[index]));
        windows_.back()->show();
    }
    hideTimer_ = platform::services().runLoop->after(kShowSeconds, [this] {
        hideTimer_ = {};
        windows_.clear();
    });
}

void DisplayNumbers::hide() {
    hideTimer_.cancel();
    windows_.clear();
}

}  // namespace mivu::ui
