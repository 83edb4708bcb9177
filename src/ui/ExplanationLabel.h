#pragma once

#include <QWidget>
#include <string_view>

namespace mivu::ui {

// A setting's two-line label: the title as plain text, the explanation below it in the secondary
// colour and a smaller font. An empty explanation shows the title alone.
class ExplanationLabel final : public QWidget {
  public:
    ExplanationLabel(std::string_view title, std::string_view description,
                     QWidget* parent = nullptr);
};

// QString from the UTF-8 texts of the model and the platform.
QString qText(std::string_view text);

}  // namespace mivu::ui
