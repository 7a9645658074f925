#pragma once

// Shared set-up of the widget tests: an offscreen QApplication with a pinned
// style, palette and font, grabbing a widget into an image, reading pixels as
// TColor, synthetic mouse events and typing, and the gallery PNGs for a person to look at.

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/color_utils.h"
#include "controls/paint_tools.h"

namespace quillan::controls::testing {

inline QApplication*& AppSlot() {
  static QApplication* app = nullptr;
  return app;
}

inline QApplication* App() {
  if (AppSlot()) return AppSlot();
  AppSlot() = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "controls-test";
    static char* argv[] = {arg0, nullptr};
    auto* a = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Button, QColor(240, 240, 240));
    pal.setColor(QPalette::ButtonText, Qt::black);
    pal.setColor(QPalette::Highlight, QColor(0, 120, 215));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(pal);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoAntialias);  // text pixels in exact colours
    QApplication::setFont(font);
    return a;
  }();
  return AppSlot();
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
  // Before static destruction, which is too late for Qt's devices.
  void TearDown() override {
    delete AppSlot();
    AppSlot() = nullptr;
  }
};
inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline TColor Pixel(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

inline int CountColor(const QImage& img, const QRect& r, TColor c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && Pixel(img, x, y) == ColorToRGB(c)) ++n;
  return n;
}

inline void SaveGallery(const QImage& img, const std::string& name) {
  const QString dir = QStringLiteral(QUILLAN_BIN_DIR "/../controls-gallery");
  QDir().mkpath(dir);
  img.save(dir + "/" + QString::fromStdString(name) + ".png");
}

// A shown, active top-level window the controls live in.
inline std::unique_ptr<QWidget> MakeWindow(int w = 300, int h = 200) {
  App();
  // Away from the pointer, so no control starts hot.
  QCursor::setPos(0, 0);
  auto win = std::make_unique<QWidget>();
  win->setGeometry(400, 400, w, h);
  win->show();
  win->activateWindow();
  (void)QTest::qWaitForWindowActive(win.get(), 2000);
  return win;
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(pt), QPointF(w->mapToGlobal(pt)), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint pt, Qt::MouseButton b = Qt::LeftButton) { SendMouse(w, QEvent::MouseButtonPress, pt, b); }
inline void Release(QWidget* w, QPoint pt, Qt::MouseButton b = Qt::LeftButton) { SendMouse(w, QEvent::MouseButtonRelease, pt, b); }
inline void Move(QWidget* w, QPoint pt) { SendMouse(w, QEvent::MouseMove, pt); }
inline void ClickAt(QWidget* w, QPoint pt) {
  Press(w, pt);
  Release(w, pt);
}
// Types Text into a combo box; true when the box took it as its text. A drop-down list takes
// no typing: it offers only its items.
inline bool TakesTyping(QComboBox* Box, const QString& Text) {
  if (Box->isEditable()) Box->clearEditText();
  QTest::keyClicks(Box, Text);
  return Box->currentText() == Text;
}
inline void Enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))));
  QApplication::sendEvent(w, &e);
}
inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

}  // namespace quillan::controls::testing
