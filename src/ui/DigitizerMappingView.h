#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "model/Tapora.h"
#include "ui/SettingControls.h"

class QVBoxLayout;

namespace mivu::ui {

// The connected touchscreens, one block each: its location, "Test", its product name, the
// rotation pop-up (when the setting shows it or the rotation is not 0) and the display pop-up.
// Choices go to the model at once; the blocks are rebuilt after every change of the
// touchscreens, the displays, the mappings or the rotation setting.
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

  private:
    void scheduleRebuild();
    QWidget* makePlaceholder();
    QWidget* makeBlock(const Digitizer& digitizer);
    QWidget* makeDisplayPicker(const Digitizer& digitizer, QWidget* parent);
    QWidget* makeRotationPicker(const Digitizer& digitizer, QWidget* parent);
    bool showsRotationPicker(LocationID locationID) const;
    double rotationOf(LocationID locationID) const;
    void test(LocationID locationID);

    Tapora& model_;
    TestAction test_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool rebuildQueued_ = false;
    Bindings bindings_;
};

}  // namespace mivu::ui
