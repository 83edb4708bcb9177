#include "ui/DeviceAccessBanner.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/HID.h"
#include "platform/Processes.h"
#include "platform/Services.h"
#include "ui/Section.h"
#include "ui/Styles.h"

namespace mivu::ui {

namespace {

const char* kPkexec = "/usr/bin/pkexec";
const char* kRuleDestination = "/etc/udev/rules.d/70-mivutouch.rules";

// The rule text arrives as "$1", so nothing in it is ever read as shell syntax.
const char* kInstallScript =
    "umask 022 && printf '%s' \"$1\" > /etc/udev/rules.d/70-mivutouch.rules && "
    "udevadm control --reload-rules && "
    "udevadm trigger --subsystem-match=hidraw --subsystem-match=input";

bool ruleIsInstalled() {
    std::error_code error;
    for (const auto& path : DeviceAccessBanner::installedRulePaths()) {
        if (std::filesystem::exists(path, error)) return true;
    }
    return false;
}

}  // namespace

DeviceAccessBanner::DeviceAccessBanner(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new Section(QString(), this);
    outer->addWidget(section);
    auto* banner = new QWidget(section);
    auto* layout = new QVBoxLayout(banner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Geen toegang tot het touchscreen"), banner);
    title->setFont(scaledFont(*title, 1.6, /*bold=*/true));
    layout->addWidget(title);
    explanation_ = new QLabel(banner);
    explanation_->setWordWrap(true);
    layout->addWidget(explanation_);
    result_ = new QLabel(banner);
    result_->setWordWrap(true);
    styleAsCaption(result_);
    result_->hide();
    layout->addWidget(result_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    install_ = new QPushButton(QStringLiteral("Installeer de udev-regel\u2026"), banner);
    install_->setAccessibleName(QStringLiteral("Installeer de udev-regel"));
    connect(install_, &QPushButton::clicked, this, [this] { installRule(); });
    buttons->addWidget(install_);
    layout->addLayout(buttons);
    section->addRow(banner);
    refresh();
}

std::vector<std::string> DeviceAccessBanner::installedRulePaths() {
    return {"/usr/lib/udev/rules.d/70-mivutouch.rules", "/lib/udev/rules.d/70-mivutouch.rules",
            "/usr/local/lib/udev/rules.d/70-mivutouch.rules", kRuleDestination};
}

std::string DeviceAccessBanner::ruleText() {
    QFile rule(QStringLiteral(":/mivu/70-mivutouch.rules"));
    if (!rule.open(QIODevice::ReadOnly)) return {};
    return rule.readAll().toStdString();
}

std::vector<std::string> DeviceAccessBanner::installCommand() {
    return {kPkexec, "/bin/sh", "-c", kInstallScript, "sh", ruleText()};
}

void DeviceAccessBanner::refresh() {
    auto& os = platform::services();
    bool denied = os.hid && os.hid->checkAccess() == platform::HIDAccess::Denied;
    setVisible(denied);
    if (denied) showRuleState();
}

void DeviceAccessBanner::showRuleState() {
    bool installed = ruleIsInstalled();
    explanation_->setText(
        installed ? QStringLiteral("Mivu Touch kan de apparaatbestanden van het touchscreen niet "
                                   "lezen, hoewel de udev-regel geïnstalleerd is. Steek het "
                                   "touchscreen opnieuw in of meld je opnieuw aan.")
                  : QStringLiteral("Mivu Touch kan de apparaatbestanden van het touchscreen niet "
                                   "lezen, dus het touchscreen bedient de aanwijzer niet. De "
                                   "udev-regel geeft je gebruiker toegang; installeren vraagt om "
                                   "het wachtwoord van een beheerder."));
    install_->setVisible(!installed);
}

void DeviceAccessBanner::installRule() {
    auto& os = platform::services();
    if (!os.processes) return;
    std::vector<std::string> command = installCommand();
    std::string program = command.front();
    command.erase(command.begin());
    install_->setEnabled(false);
    QPointer<DeviceAccessBanner> self(this);
    os.processes->run(program, command, [self](std::optional<int> status) {
        if (!self) return;
        self->install_->setEnabled(true);
        self->result_->setText(
            status == 0 ? QStringLiteral("De regel is geïnstalleerd. Steek het touchscreen "
                                         "opnieuw in.")
                        : QStringLiteral("De regel is niet geïnstalleerd (afgebroken of "
                                         "geweigerd)."));
        self->result_->show();
        self->refresh();
    });
}

}  // namespace mivu::ui
