#pragma once

#include <QWidget>
#include <memory>

#include "model/Tapora.h"
#include "ui/DigitizerMappingView.h"
#include "ui/SettingsView.h"

namespace mivu::ui {

// The program's one regular window: the settings form in a scroll area. Built once by the
// application's user interface and reused at every opening; closing it saves the settings.
class SettingsWindow final : public QWidget {
  public:
    // Builds the window for `model`; `test` is the mapping view's "Test".
    static std::unique_ptr<SettingsWindow> window(Tapora& model,
                                                  DigitizerMappingView::TestAction test);

    // Shows the window in front and activates it; centres it only when it was not shown.
    void makeVisible();

    Tapora* model() const { return model_; }
    SettingsView* view() const { return view_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    SettingsWindow(Tapora& model, DigitizerMappingView::TestAction test);
    void centreOnScreen();

    Tapora* model_ = nullptr;
    SettingsView* view_ = nullptr;
};

}  // namespace mivu::ui
