#pragma once

#include <QCoreApplication>
#include <memory>

namespace mivu::test {

// The application object Qt's facilities need, made when the test program has none yet. A
// QCoreApplication needs no display.
class QtApplication {
  public:
    QtApplication() {
        if (!QCoreApplication::instance()) {
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

  private:
    int argc_ = 1;
    char name_[16] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

}  // namespace mivu::test
