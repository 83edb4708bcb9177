#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "model/Published.h"
#include "model/SettingsTable.h"
#include "model/Subscription.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace mivu::ui {

// The slider position of `value` on a slider that can take only the steps of `range` (the
// nearest step, clamped to the range), and back.
int sliderIndex(double value, const SliderRange& range);
int sliderStepCount(const SliderRange& range);
double sliderValue(int index, const SliderRange& range);

// Controls bound both ways to a model property: a change of the control sets the property at
// once, a change of the property moves the control. The bindings live as long as the
// subscriptions they add to `bindings`, which must end before the control goes.
struct Bindings {
    std::vector<Subscription> subscriptions;
};

// A row with the setting's two-line label and a switch.
QWidget* switchRow(Published<bool>& property, const SettingLabels& labels, Bindings& bindings,
                   QWidget* parent);
// A plain switch titled with the label's title, without explanation line.
QCheckBox* plainSwitch(Published<bool>& property, const SettingLabels& labels, Bindings& bindings,
                       QWidget* parent);
// A row with the two-line label above a slider that takes only the steps of `range`.
QWidget* sliderRow(Published<double>& property, const SettingLabels& labels,
                   const SliderRange& range, Bindings& bindings, QWidget* parent);
// An integer shown through a double: the slider's value is written back truncated toward zero.
QWidget* sliderRow(Published<int64_t>& property, const SettingLabels& labels,
                   const SliderRange& range, Bindings& bindings, QWidget* parent);

// The slider or switch of `row` of the settings table, bound to the model's property.
QWidget* settingRow(Tapora& model, const SettingRow& row, Bindings& bindings, QWidget* parent);

}  // namespace mivu::ui
