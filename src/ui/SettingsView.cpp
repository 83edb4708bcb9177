#include "ui/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

#include "platform/Services.h"
#include "platform/Shell.h"
#include "ui/DeviceAccessBanner.h"
#include "ui/DigitizerMappingView.h"
#include "ui/ExplanationLabel.h"
#include "ui/Section.h"
#include "ui/Styles.h"

// The vendor's web host the build is configured with (CMake's MIVU_VENDOR_HOST).
#ifndef MIVU_VENDOR_HOST
#define MIVU_VENDOR_HOST "mivutouch.example"
#endif

namespace mivu::ui {

namespace {

const char* kWelcomeTitle = "Welkom bij Mivu Touch";
const char* kWelcomeText =
    "Met Mivu Touch werkt het touchscreen van je Mivu-monitor op je computer: tikken, scrollen, "
    "slepen en rechtsklikken (lang vasthouden).\nGeef Mivu Touch hiervoor toegang via de knop "
    "hieronder (Systeeminstellingen \u203a Privacy en beveiliging \u203a Toegankelijkheid).";

const SettingRow& tableRow(std::string_view key) {
    return *findSetting(key);
}

}  // namespace

int fingerDragChoice(bool clickOnLift, bool scrollingWithOneFinger) {
    if (clickOnLift) return 2;
    return scrollingWithOneFinger ? 0 : 1;
}

void chooseFingerDrag(Tapora& model, int choice) {
    model.isScrollingWithOneFingerEnabled = choice == 0;
    model.isClickOnLiftEnabled = choice == 2;
}

SettingsView::SettingsView(Tapora& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setMinimumSize(400, 350);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(welcomeSection_ = makeWelcomeSection());
    layout->addWidget(deviceAccessBanner_ = new DeviceAccessBanner(this));
    layout->addWidget(makeTop());
    auto* touchscreens = new Section(QStringLiteral("Touchscreens"), this);
    touchscreens->addRow(mappingView_ = new DigitizerMappingView(model_, actions_.test, this));
    layout->addWidget(touchscreens);
    layout->addWidget(makeGestureSettings());
    layout->addWidget(makeParameterSettings());
    layout->addWidget(makeTroubleshootingSettings());
    layout->addStretch(1);
}

SettingsView::~SettingsView() = default;

void SettingsView::grantAccessibilityAccess() {
    model_.touchManager->triggerSystemAccessibilityAccessAlert();
    if (actions_.closeWindow) actions_.closeWindow();
    model_.isAccessibilityAccessGranted = true;
}

QWidget* SettingsView::makeWelcomeSection() {
    auto* section = new Section(QString(), this);
    auto* banner = new QWidget(section);
    auto* layout = new QVBoxLayout(banner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(QString::fromUtf8(kWelcomeTitle), banner);
    title->setFont(scaledFont(*title, 2.0, /*bold=*/true));
    layout->addWidget(title);
    auto* text = new QLabel(QString::fromUtf8(kWelcomeText), banner);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* grant = new QPushButton(QStringLiteral("Geef toegang"), banner);
    grant->setDefault(true);
    grant->setAccessibleName(QStringLiteral("Geef toegang"));
    connect(grant, &QPushButton::clicked, this, [this] { grantAccessibilityAccess(); });
    buttons->addWidget(grant);
    layout->addLayout(buttons);
    section->addRow(banner);
    bindings_.subscriptions.push_back(model_.isAccessibilityAccessGranted.subscribe(
        [section](bool granted) { section->setVisible(!granted); }));
    return section;
}

QWidget* SettingsView::makeTop() {
    auto* section = new Section(QString(), this);
    const SettingRow& row = tableRow("isPublishingMouseEventsEnabled");
    section->addRow(plainSwitch(model_.isPublishingMouseEventsEnabled, settingsWindowLabels(row),
                                bindings_, section));
    return section;
}

QWidget* SettingsView::makeDragPicker() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    SettingLabels labels{"On Finger Drag",
                         "Specify which action should occur when dragging one finger on the "
                         "touch screen."};
    layout->addWidget(new ExplanationLabel(labels.title, labels.description, row), 1);
    auto* picker = new QComboBox(row);
    picker->addItem(QStringLiteral("Scroll"), 0);
    picker->addItem(QStringLiteral("Move Cursor"), 1);
    picker->addItem(QStringLiteral("Point and Click"), 2);
    picker->setAccessibleName(qText(labels.title));
    picker->setAccessibleDescription(qText(labels.description));
    layout->addWidget(picker, 0, Qt::AlignVCenter);
    connect(picker, &QComboBox::activated, picker, [this, picker](int index) {
        chooseFingerDrag(model_, picker->itemData(index).toInt());
    });
    // Each receiver hears its own property's new value before the model stores it, so the other
    // one is read from the model.
    auto show = [picker](int choice) {
        QSignalBlocker quiet(picker);
        picker->setCurrentIndex(picker->findData(choice));
    };
    bindings_.subscriptions.push_back(model_.isClickOnLiftEnabled.subscribe([this, show](bool on) {
        show(fingerDragChoice(on, model_.isScrollingWithOneFingerEnabled.get()));
    }));
    bindings_.subscriptions.push_back(model_.isScrollingWithOneFingerEnabled.subscribe(
        [this, show](bool on) { show(fingerDragChoice(model_.isClickOnLiftEnabled.get(), on)); }));
    return row;
}

QWidget* SettingsView::makeGestureSettings() {
    auto* section = new Section(QStringLiteral("Gestures"), this);
    section->addRow(makeDragPicker());
    for (const char* key : {"isSecondaryClickEnabled", "isMagnificationEnabled",
                            "isClickWindowToFrontEnabled", "isCursorReturnEnabled"}) {
        section->addRow(settingRow(model_, tableRow(key), bindings_, section));
    }
    return section;
}

QWidget* SettingsView::makeParameterSettings() {
    auto* section = new Section(QStringLiteral("Parameters"), this);
    for (const char* key : {"holdDuration", "doubleClickDistance"}) {
        section->addRow(settingRow(model_, tableRow(key), bindings_, section));
    }
    return section;
}

QWidget* SettingsView::makeTroubleshootingSettings() {
    auto* section = new Section(QStringLiteral("Troubleshooting"), this);
    for (const char* key :
         {"errorResistance", "stationaryThreshold", "edgeDeadZone", "ignoreOriginTouches",
          "isExclusiveAccessEnabled", "areAdditionalDigitizerRotationSettingsVisible"}) {
        section->addRow(settingRow(model_, tableRow(key), bindings_, section));
    }
    section->setFooter(makeFooter());
    return section;
}

QWidget* SettingsView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 8, 0, 8);
    auto version = platform::services().shell->bundleInfoString("CFBundleShortVersionString");
    if (version) {
        auto* versionLabel = new QLabel(QStringLiteral("Mivu Touch v") + qText(*version), footer);
        versionLabel->setFont(scaledFont(*versionLabel, 1.3));
        versionLabel->setObjectName(QStringLiteral("version"));
        layout->addWidget(versionLabel, 0, Qt::AlignHCenter);
    }
    auto* attribution =
        new QLabel(QStringLiteral("Mivu Touch, for touchscreens on the X11 desktop"), footer);
    layout->addWidget(attribution, 0, Qt::AlignHCenter);
    const QString host = QStringLiteral(MIVU_VENDOR_HOST);
    auto* link =
        new QLabel(QStringLiteral("\u2197 <a href=\"https://%1/\">%1</a>").arg(host), footer);
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setAccessibleName(host);
    layout->addWidget(link, 0, Qt::AlignHCenter);
    for (auto* label : footer->findChildren<QLabel*>()) {
        if (label->objectName() != QStringLiteral("version")) {
            label->setFont(scaledFont(*label, 0.85));
        }
        styleAsSecondary(label);
    }
    return footer;
}

}  // namespace mivu::ui
