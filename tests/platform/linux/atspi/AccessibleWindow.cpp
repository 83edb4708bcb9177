// A small Qt Widgets window for the accessibility tests: a toolbar with one tool button above a
// scroll area, a list and a push button. It writes the global rectangle of each widget to the
// file named by its first argument whenever the window moves or is resized, one line each:
// "NAME X Y WIDTH HEIGHT", the window's own line first. The second and third arguments, when
// given, place the window's frame.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

class ReportingWindow : public QMainWindow {
  public:
    explicit ReportingWindow(QString reportPath) : reportPath_(std::move(reportPath)) {
        setWindowTitle("Accessible window");
        auto* toolBar = addToolBar("Tools");
        toolBar->setMovable(false);
        toolBar->addAction("Tool");
        widgets_.push_back({"toolbutton", toolBar->widgetForAction(toolBar->actions().first())});
        widgets_.push_back({"toolbar", toolBar});

        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        auto* scrollArea = new QScrollArea;
        auto* content = new QLabel("Content\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nEnd");
        content->setMinimumSize(800, 1200);
        scrollArea->setWidget(content);
        scrollArea->setMinimumHeight(180);
        layout->addWidget(scrollArea);
        auto* list = new QListWidget;
        for (int i = 0; i < 30; ++i) list->addItem(QString("Item %1").arg(i));
        list->setMinimumHeight(150);
        layout->addWidget(list);
        auto* button = new QPushButton("Press");
        button->setMinimumHeight(40);
        layout->addWidget(button);
        setCentralWidget(central);
        widgets_.push_back({"scrollarea", scrollArea});
        widgets_.push_back({"list", list});
        widgets_.push_back({"button", button});
    }

  protected:
    bool event(QEvent* event) override {
        bool handled = QMainWindow::event(event);
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show || event->type() == QEvent::Expose) {
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return handled;
    }

  private:
    void report() {
        QSaveFile file(reportPath_);
        if (!file.open(QIODevice::WriteOnly)) return;
        QTextStream out(&file);
        writeLine(out, "window", this);
        for (const auto& [name, widget] : widgets_) writeLine(out, name, widget);
        out.flush();
        file.commit();
    }
    static void writeLine(QTextStream& out, const QString& name, const QWidget* widget) {
        QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        out << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << widget->width() << ' '
            << widget->height() << '\n';
    }

    QString reportPath_;
    std::vector<std::pair<QString, QWidget*>> widgets_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    ReportingWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(600, 560);
    window.move(argc > 3 ? std::atoi(argv[2]) : 120, argc > 3 ? std::atoi(argv[3]) : 80);
    window.show();
    return QApplication::exec();
}
