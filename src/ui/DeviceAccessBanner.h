#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace mivu::ui {

// Where the touchscreen's device nodes cannot be read (on Linux, the nodes udev made without
// the rule that gives the user at the seat access), a banner that says so and offers to install
// the rule with administrator rights. Hidden while access is granted or cannot be told.
class DeviceAccessBanner final : public QWidget {
  public:
    explicit DeviceAccessBanner(QWidget* parent = nullptr);

    // Asks the HID facility again and shows or hides the banner.
    void refresh();
    // Installs the rule through pkexec: a fixed script that writes the rule text it is handed as
    // its argument (never as part of the script) and reloads udev.
    void installRule();

    // Where a package or a local install puts the rule; the offer is left out when one has it.
    static std::vector<std::string> installedRulePaths();
    static std::string ruleText();
    // The program and argument vector that installRule() runs.
    static std::vector<std::string> installCommand();

  private:
    void showRuleState();

    QLabel* explanation_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* install_ = nullptr;
};

}  // namespace mivu::ui
