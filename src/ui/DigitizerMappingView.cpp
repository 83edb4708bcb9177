#include "ui/DigitizerMappingView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <set>

#include "ui/ElidedLabel.h"
#include "ui/ExplanationLabel.h"
#include "ui/Styles.h"

namespace mivu::ui {

namespace {

constexpr std::array kRotations{0.0, 90.0, 180.0, 270.0};

QString locationKey(LocationID locationID) {
    return QString::number(locationID, 16);
}

// The open list of the display picker shows each item's whole description; the closed box keeps
// to the name, so that the touchscreen's name beside it stays readable.
class DescriptionDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QVariant description = index.data(DigitizerMappingView::kDisplayDescriptionRole);
        if (description.isValid()) option->text = description.toString();
    }
};

void showDescriptionsInTheList(QComboBox* picker) {
    picker->setItemDelegate(new DescriptionDelegate(picker));
    QAbstractItemView* list = picker->view();
    int widest = list->sizeHintForColumn(0);
    if (widest > 0) list->setMinimumWidth(widest + 2 * list->frameWidth() + 24);
}

// Pop-ups keep their ideal size whatever the row's width.
void fixToIdealSize(QComboBox* picker) {
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace

DigitizerMappingView::DigitizerMappingView(Tapora& model, TestAction test, QWidget* parent)
    : QWidget(parent), model_(model), test_(std::move(test)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The receivers hear a new value before the model stores it; the rebuild reads the model
    // afterwards, once for any number of changes in one turn.
    auto later = [this](const auto&) { scheduleRebuild(); };
    bindings_.subscriptions.push_back(model_.connectedDigitizers.subscribe(later));
    bindings_.subscriptions.push_back(model_.connectedScreens.subscribe(later));
    bindings_.subscriptions.push_back(model_.digitizerConfigs.subscribe(later));
    bindings_.subscriptions.push_back(
        model_.areAdditionalDigitizerRotationSettingsVisible.subscribe(later));
    // Every frame of a touchscreen changes the touches: only the blocks' light follows them.
    bindings_.subscriptions.push_back(
        model_.touches.subscribe([this](const std::vector<std::shared_ptr<PXMTouch>>& touches) {
            lightTouchedBlocks(touches);
        }));
    rebuild();
}

QString DigitizerMappingView::displayPickerName(LocationID locationID) {
    return QStringLiteral("display-") + locationKey(locationID);
}

QString DigitizerMappingView::rotationPickerName(LocationID locationID) {
    return QStringLiteral("rotation-") + locationKey(locationID);
}

QString DigitizerMappingView::testButtonName(LocationID locationID) {
    return QStringLiteral("test-") + locationKey(locationID);
}

QString DigitizerMappingView::blockName(LocationID locationID) {
    return QStringLiteral("block-") + locationKey(locationID);
}

QString DigitizerMappingView::identifyButtonName() {
    return QStringLiteral("identify-displays");
}

QString DigitizerMappingView::displayItemName(int number, const PXMScreen& screen) {
    QString text = QString::number(number) + QStringLiteral(". ") + qText(screen.name);
    if (screen.connectorName && *screen.connectorName != screen.name) {
        text += QStringLiteral(" (") + qText(*screen.connectorName) + QStringLiteral(")");
    }
    return text;
}

QString DigitizerMappingView::displayItemText(int number, const PXMScreen& screen) {
    QString text = displayItemName(number, screen);
    const platform::Rect& frame = screen.frame;
    if (frame.size.width > 0 && frame.size.height > 0) {
        // The frame's origin y is the negative of the top edge in global points.
        text += QStringLiteral(" \u2014 %1 \u00D7 %2 at %3, %4")
                    .arg(std::lround(frame.size.width))
                    .arg(std::lround(frame.size.height))
                    .arg(std::lround(frame.origin.x))
                    .arg(std::lround(-frame.origin.y));
    }
    if (screen.isPrimary) text += QStringLiteral(", primary");
    return text;
}

bool DigitizerMappingView::isBlockLit(LocationID locationID) const {
    auto block = blocks_.find(locationID);
    return block != blocks_.end() && block->second->property("lit").toBool();
}

void DigitizerMappingView::scheduleRebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// A rebuilt control takes the keyboard focus back from its predecessor, so that choosing with
// the keyboard goes on where it was.
void DigitizerMappingView::rebuild() {
    rebuildQueued_ = false;
    QString focused;
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    blocks_.clear();
    auto* blocks = new QVBoxLayout(content_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(12);
    const auto& digitizers = model_.connectedDigitizers.get();
    if (digitizers.empty()) blocks->addWidget(makePlaceholder());
    // Made before the blocks, so that it comes first in the tab order as it does on the screen.
    if (!digitizers.empty() && !model_.connectedScreens.get().empty()) {
        blocks->addWidget(makeIdentifyRow());
    }
    // A touchscreen reported twice has one identity, and one block.
    for (const auto& digitizer : digitizers) {
        if (!blocks_.contains(digitizer.locationID)) {
            blocks_[digitizer.locationID] = makeBlock(digitizer);
            blocks->addWidget(blocks_[digitizer.locationID]);
        }
    }
    layout_->addWidget(content_);
    lightTouchedBlocks(model_.touches.get());
    if (!focused.isEmpty()) {
        if (auto* again = content_->findChild<QWidget*>(focused)) again->setFocus();
    }
}

QWidget* DigitizerMappingView::makePlaceholder() {
    auto* placeholder = new QWidget(content_);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(placeholder);
    auto* symbol = new QLabel(QStringLiteral("\u25AD\u20E0"), placeholder);
    symbol->setFont(scaledFont(*symbol, 2.4));
    symbol->setAccessibleName(QStringLiteral("rectangle.slash"));
    styleAsSecondary(symbol);
    auto* text = new QLabel(QStringLiteral("Upon connecting a touchscreen, it will appear here."),
                            placeholder);
    styleAsCaption(text);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return placeholder;
}

QWidget* DigitizerMappingView::makeIdentifyRow() {
    auto* row = new QWidget(content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(QStringLiteral("Displays are numbered as in the menus."), row);
    styleAsCaption(hint);
    layout->addWidget(hint);
    layout->addStretch(1);
    auto* identify = new QPushButton(QStringLiteral("Identify"), row);
    identify->setObjectName(identifyButtonName());
    identify->setAccessibleDescription(
        QStringLiteral("Shows each display's number on it for three seconds"));
    connect(identify, &QPushButton::clicked, this,
            [this] { displayNumbers_.show(model_.connectedScreens.get()); });
    layout->addWidget(identify);
    return row;
}

QWidget* DigitizerMappingView::makeBlock(const Digitizer& digitizer) {
    auto* block = new QWidget(content_);
    block->setObjectName(blockName(digitizer.locationID));
    auto* layout = new QVBoxLayout(block);
    // Room around the rows for the light of a touched block.
    layout->setContentsMargins(4, 2, 4, 2);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    auto* location = new QLabel(qText(digitizer.locationIDString()), block);
    styleAsCaption(location);
    first->addWidget(location);
    first->addStretch(1);
    auto* test = new QPushButton(QStringLiteral("\u2197 Test"), block);
    test->setObjectName(testButtonName(digitizer.locationID));
    test->setFlat(true);
    test->setFont(scaledFont(*test, 0.85));
    QPalette tinted = test->palette();
    tinted.setColor(QPalette::ButtonText, tinted.color(QPalette::Highlight));
    test->setPalette(tinted);
    test->setAccessibleName(QStringLiteral("Test ") + qText(digitizer.deviceName()));
    test->setAccessibleDescription(QStringLiteral("Shows the touches on the display"));
    LocationID locationID = digitizer.locationID;
    connect(test, &QPushButton::clicked, this, [this, locationID] { this->test(locationID); });
    first->addWidget(test);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    second->addWidget(new ElidedLabel(qText(digitizer.deviceName()), block), 1);
    if (showsRotationPicker(locationID)) second->addWidget(makeRotationPicker(digitizer, block));
    second->addSpacing(8);
    auto* arrow = new QLabel(QStringLiteral("\u2794"), block);
    styleAsSecondary(arrow);
    arrow->setAccessibleName(QStringLiteral("arrowshape.forward.fill"));
    second->addWidget(arrow);
    second->addSpacing(8);
    second->addWidget(makeDisplayPicker(digitizer, block));
    layout->addLayout(second);
    return block;
}

QWidget* DigitizerMappingView::makeDisplayPicker(const Digitizer& digitizer, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(displayPickerName(digitizer.locationID));
    picker->setAccessibleName(QStringLiteral("Display for ") + qText(digitizer.deviceName()));
    fixToIdealSize(picker);
    // Items carry the display's id: two displays of one model may share a UUID, and choosing the
    // second must not map the touchscreen to the first.
    const auto& screens = model_.connectedScreens.get();
    for (size_t index = 0; index < screens.size(); ++index) {
        int number = static_cast<int>(index + 1);
        picker->addItem(displayItemName(number, *screens[index]),
                        QVariant::fromValue<qulonglong>(screens[index]->id));
        picker->setItemData(picker->count() - 1, displayItemText(number, *screens[index]),
                            kDisplayDescriptionRole);
    }
    showDescriptionsInTheList(picker);
    auto resolved = model_.resolvedMapping(digitizer.locationID).screen;
    picker->setCurrentIndex(
        resolved ? picker->findData(QVariant::fromValue<qulonglong>(resolved->id)) : -1);
    LocationID locationID = digitizer.locationID;
    connect(picker, &QComboBox::activated, this, [this, picker, locationID](int index) {
        uint64_t id = picker->itemData(index).toULongLong();
        std::shared_ptr<PXMScreen> chosen;
        for (const auto& screen : model_.connectedScreens.get()) {
            if (screen->id == id) {
                chosen = screen;
                break;
            }
        }
        model_.assignScreen(chosen, locationID);
    });
    return picker;
}

QWidget* DigitizerMappingView::makeRotationPicker(const Digitizer& digitizer, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(rotationPickerName(digitizer.locationID));
    picker->setAccessibleName(QStringLiteral("Rotation for ") + qText(digitizer.deviceName()));
    fixToIdealSize(picker);
    for (double degrees : kRotations) {
        picker->addItem(QString::number(static_cast<int>(degrees)) + QStringLiteral("\u00B0"),
                        degrees);
    }
    // A stored rotation that is none of the four selects nothing.
    picker->setCurrentIndex(picker->findData(rotationOf(digitizer.locationID)));
    LocationID locationID = digitizer.locationID;
    connect(picker, &QComboBox::activated, this, [this, picker, locationID](int index) {
        model_.setRotation(picker->itemData(index).toDouble(), locationID);
    });
    return picker;
}

bool DigitizerMappingView::showsRotationPicker(LocationID locationID) const {
    return model_.areAdditionalDigitizerRotationSettingsVisible.get() ||
           rotationOf(locationID) != 0;
}

double DigitizerMappingView::rotationOf(LocationID locationID) const {
    const auto& configs = model_.digitizerConfigs.get();
    auto config = configs.find(locationID);
    return config == configs.end() ? 0 : config->second.additionalRotation;
}

void DigitizerMappingView::test(LocationID locationID) {
    if (test_) test_(model_.resolvedMapping(locationID).screen, locationID);
}

void DigitizerMappingView::lightTouchedBlocks(
    const std::vector<std::shared_ptr<PXMTouch>>& touches) {
    std::set<LocationID> touched;
    for (const auto& touch : touches) {
        if (touch->isActive()) touched.insert(touch->locationID);
    }
    for (auto& [locationID, block] : blocks_) {
        bool lit = touched.contains(locationID);
        if (block->property("lit").toBool() == lit) continue;
        block->setProperty("lit", lit);
        block->setAutoFillBackground(lit);
        if (lit) {
            QPalette palette = block->palette();
            QColor light = palette.color(QPalette::Highlight);
            light.setAlpha(70);
            palette.setColor(QPalette::Window, light);
            block->setPalette(palette);
        }
        block->update();
    }
}

}  // namespace mivu::ui
