#include "ui/SettingControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <variant>

#include "model/Tapora.h"
#include "ui/ExplanationLabel.h"

namespace mivu::ui {

namespace {

void nameForAccessibility(QWidget* control, const SettingLabels& labels) {
    control->setAccessibleName(qText(labels.title));
    control->setAccessibleDescription(qText(labels.description));
}

QCheckBox* boundCheckBox(Published<bool>& property, Bindings& bindings, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    QObject::connect(box, &QCheckBox::toggled, box, [&property](bool on) { property = on; });
    bindings.subscriptions.push_back(property.subscribe([box](bool on) {
        QSignalBlocker quiet(box);
        box->setChecked(on);
    }));
    return box;
}

// Sliders move in whole steps: one arrow key press or one page is one step.
QSlider* stepSlider(const SliderRange& range, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, sliderStepCount(range));
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setFocusPolicy(Qt::StrongFocus);
    return slider;
}

template <class T, class Write>
QWidget* boundSliderRow(Published<T>& property, const SettingLabels& labels,
                        const SliderRange& range, Bindings& bindings, QWidget* parent,
                        Write write) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ExplanationLabel(labels.title, labels.description, row));
    QSlider* slider = stepSlider(range, row);
    nameForAccessibility(slider, labels);
    layout->addWidget(slider);
    QObject::connect(slider, &QSlider::valueChanged, slider, [&property, range, write](int index) {
        write(property, sliderValue(index, range));
    });
    bindings.subscriptions.push_back(property.subscribe([slider, range](const T& value) {
        QSignalBlocker quiet(slider);
        slider->setValue(sliderIndex(static_cast<double>(value), range));
    }));
    return row;
}

}  // namespace

int sliderStepCount(const SliderRange& range) {
    if (!(range.step > 0)) return 0;
    return static_cast<int>(std::lround((range.maximum - range.minimum) / range.step));
}

int sliderIndex(double value, const SliderRange& range) {
    if (!(range.step > 0) || !std::isfinite(value)) return 0;
    long index = std::lround((value - range.minimum) / range.step);
    return static_cast<int>(std::clamp<long>(index, 0, sliderStepCount(range)));
}

double sliderValue(int index, const SliderRange& range) {
    // Multiplying the step (not adding it up) keeps 0.02 x 3 at the decimal it stands for, as
    // nearly as a double can.
    return range.minimum + index * range.step;
}

QWidget* switchRow(Published<bool>& property, const SettingLabels& labels, Bindings& bindings,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ExplanationLabel(labels.title, labels.description, row), 1);
    QCheckBox* box = boundCheckBox(property, bindings, row);
    nameForAccessibility(box, labels);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

QCheckBox* plainSwitch(Published<bool>& property, const SettingLabels& labels, Bindings& bindings,
                       QWidget* parent) {
    QCheckBox* box = boundCheckBox(property, bindings, parent);
    box->setText(qText(labels.title));
    box->setAccessibleName(qText(labels.title));
    return box;
}

QWidget* sliderRow(Published<double>& property, const SettingLabels& labels,
                   const SliderRange& range, Bindings& bindings, QWidget* parent) {
    return boundSliderRow(property, labels, range, bindings, parent,
                          [](Published<double>& target, double value) { target = value; });
}

QWidget* sliderRow(Published<int64_t>& property, const SettingLabels& labels,
                   const SliderRange& range, Bindings& bindings, QWidget* parent) {
    return boundSliderRow(property, labels, range, bindings, parent,
                          [](Published<int64_t>& target, double value) {
                              target = static_cast<int64_t>(std::trunc(value));
                          });
}

QWidget* settingRow(Tapora& model, const SettingRow& row, Bindings& bindings, QWidget* parent) {
    SettingLabels labels = settingsWindowLabels(row);
    return std::visit(
        [&](const auto& binding) -> QWidget* {
            auto& property = model.*(binding.member);
            using Value = std::decay_t<decltype(property.get())>;
            if constexpr (std::is_same_v<Value, bool>) {
                return switchRow(property, labels, bindings, parent);
            } else {
                return sliderRow(property, labels, row.slider.value_or(SliderRange{}), bindings,
                                 parent);
            }
        },
        row.binding);
}

}  // namespace mivu::ui
