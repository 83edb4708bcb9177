// A Qt Widgets window covering the screen's top-left 1920 x 1080 pixels with one scrollable view
// (a scroll area of tall content, or with "list" as the second argument a list view scrolled per
// pixel). It writes "value V pointer X Y" to the file named by its first argument whenever the
// view's vertical scroll position or the pointer over it changes: V in pixels, X and Y the
// pointer's global position. Qt handles pointer events in the order the server sent them, so a
// pointer position reported means every wheel click before it has been applied to V.
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>

#include <utility>

namespace {

class Reporter : public QObject {
  public:
    Reporter(QString path, QAbstractScrollArea* view) : path_(std::move(path)), view_(view) {
        // The pointer over any widget of the window: the viewport and the content it shows.
        view->viewport()->setMouseTracking(true);
        if (auto* area = qobject_cast<QScrollArea*>(view)) area->widget()->setMouseTracking(true);
        qApp->installEventFilter(this);
        QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                         [this] { report(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            pointer_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            report();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void report() {
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly)) return;
        QTextStream out(&file);
        out << "value " << view_->verticalScrollBar()->value() << " pointer " << pointer_.x() << ' '
            << pointer_.y() << '\n';
        out.flush();
        file.commit();
    }

    QString path_;
    QAbstractScrollArea* view_;
    QPoint pointer_{-1, -1};
};

QAbstractScrollArea* makeView(bool list) {
    if (list) {
        auto* view = new QListWidget;
        for (int i = 0; i < 2000; ++i) view->addItem(QString("Item %1").arg(i));
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        return view;
    }
    auto* area = new QScrollArea;
    auto* content = new QLabel("Top");
    content->setMinimumSize(1800, 40000);
    area->setWidget(content);
    return area;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    bool list = argc > 2 && QString(argv[2]) == "list";
    QAbstractScrollArea* view = makeView(list);
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    view->setGeometry(0, 0, 1920, 1080);
    Reporter reporter(QString::fromLocal8Bit(argv[1]), view);
    view->show();
    return app.exec();
}
