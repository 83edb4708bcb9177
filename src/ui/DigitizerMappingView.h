#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "model/Tapora.h"
#include "ui/DisplayNumbers.h"
#include "ui/SettingControls.h"

class QVBoxLayout;

namespace mivu::ui {

// The connected touchscreens, one block each: its location, "Test", its product name, the
// rotation pop-up (when the setting shows it or the rotation is not 0) and the display pop-up,
// whose items name each display with its number, size, place and whether it is the primary one.
// Above the blocks, "Identify" shows each display's number on it. A block lights up while its
// touchscreen is touched, so that touching a screen tells which block is its own. Choices go to
// the model at once; the blocks are rebuilt after every change of the touchscreens, the
// displays, the mappings or the rotation setting.
class DigitizerMappingView final : public QWidget {
  public:
    using TestAction =
        std::function<void(std::shared_ptr<PXMScreen> screen, std::optional<LocationID> digitizer)>;

    DigitizerMappingView(Tapora& model, TestAction test, QWidget* parent = nullptr);

    // Builds the blocks from the model now (normally queued after a change).
    void rebuild();

    static QString displayPickerName(LocationID locationID);
    static QString rotationPickerName(LocationID locationID);
    static QString testButtonName(LocationID locationID);
    static QString blockName(LocationID locationID);
    static QString identifyButtonName();
    // The item data role of a display item's whole description, which the open list shows.
    static constexpr int kDisplayDescriptionRole = Qt::UserRole + 1;
    // "2. DELL U2415 (DP-2)": the display's number in the list, its name and its port when the
    // name is not that; what the closed display picker shows.
    static QString displayItemName(int number, const PXMScreen& screen);
    // "2. DELL U2415 (DP-2) — 1920 × 1200 at 1920, 0, primary": the name, then the display's
    // size and top-left corner in global points (none when it has no picture of its own) and
    // whether it is the primary one; what the open list shows.
    static QString displayItemText(int number, const PXMScreen& screen);

    // Whether the touchscreen's block is lit, as it is while the touchscreen is touched.
    bool isBlockLit(LocationID locationID) const;
    const DisplayNumbers& displayNumbers() const { return displayNumbers_; }

  private:
    void scheduleRebuild();
    QWidget* makePlaceholder();
    QWidget* makeIdentifyRow();
    QWidget* makeBlock(const Digitizer& digitizer);
    QWidget* makeDisplayPicker(const Digitizer& digitizer, QWidget* parent);
    QWidget* makeRotationPicker(const Digitizer& digitizer, QWidget* parent);
    bool showsRotationPicker(LocationID locationID) const;
    double rotationOf(LocationID locationID) const;
    void test(LocationID locationID);
    void lightTouchedBlocks(const std::vector<std::shared_ptr<PXMTouch>>& touches);

    Tapora& model_;
    TestAction test_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool rebuildQueued_ = false;
    std::map<LocationID, QWidget*> blocks_;
    DisplayNumbers displayNumbers_;
    Bindings bindings_;
};

}  // namespace mivu::ui
